#pragma once
// The directional combination of seismic results: the results of the
// directions of excitation combined into one, component by component.

#include <span>
#include <string>

#include "models/results/results.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

// The results of the directions combined by `rule` (SRSS or 100/30), under
// `name`; no results give an empty record of that name (a combination
// result, no entries, counts 0, not converged). Never fails.
[[nodiscard]] Results combine_seismic_directional(std::span<const Results> per_direction,
                                                  DirectionalCombination rule, std::string name);

}  // namespace keld::seismic_analysis
