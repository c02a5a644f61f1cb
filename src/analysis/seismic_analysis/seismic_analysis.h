#pragma once
// The seismic analysis of a document: the stiffness operator and the
// seismic mass, the lowest modes, mass-normalised, then the modal
// response-spectrum analysis as the settings ask, on the working copy in SI.
// Nothing outlives the call.

#include <expected>
#include <string>
#include <string_view>

#include "models/keld/keld.h"
#include "models/results/seismic_results.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

inline constexpr std::string_view kSeismicAnalysisName = "Seismic analysis";

// The seismic results, or the first error of the operator, the mass, the
// eigen solve (with the preload rewrites of the modal analysis, naming the
// seismic analysis) or the methods, as text. Runs on the rigid-member copy
// when rigid links would be eliminated, and then says so last among the
// warnings.
[[nodiscard]] std::expected<SeismicResults, std::string> solve_seismic(const KELD& model,
                                                                       const SeismicAnalysisSettings& settings);

}  // namespace keld::seismic_analysis
