#pragma once
// The directions of excitation a seismic analysis runs.

#include <array>
#include <vector>

#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

// The directions of the settings, each once, in the order first named (a
// direction named twice would otherwise be combined with itself, ×√2 under
// SRSS). Without a list: the two global axes across gravity, in axis order —
// every axis but the one most aligned with `gravity_direction` (the later
// axis on a tie, so no gravity at all gives X and Y).
[[nodiscard]] std::vector<SeismicDirection> analysed_directions(const SeismicAnalysisSettings& settings,
                                                                const std::array<double, 3>& gravity_direction);

}  // namespace keld::seismic_analysis
