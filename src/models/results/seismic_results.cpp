/*
 * Rescales the base shears of both seismic methods, row by row and mode by mode, and instantiates
 * the JSON records of the seismic results.
 */
#include "models/results/seismic_results_json.h"

namespace keld {

namespace {

// Divides in place, so each row must pass through once: at 1000 N per unit, 12000 becomes 12, and
// a second pass would give 0.012.
void denormalize_rows(std::vector<SeismicDirectionResult>& rows, double force_factor) {
  for (auto& row : rows) {
    row.base_shear /= force_factor;
    for (auto& mode : row.modes) mode.base_shear /= force_factor;
  }
}

}  // namespace

void SeismicResults::denormalize_base_shears(double force_factor) {
  if (modal_response_spectrum.has_value()) denormalize_rows(modal_response_spectrum->per_direction, force_factor);
  if (lateral_force.has_value()) denormalize_rows(lateral_force->per_direction, force_factor);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SeismicModeContribution);
KELD_JSON_INSTANTIATE_RECORD(SeismicDirectionResult);
KELD_JSON_INSTANTIATE_RECORD(MrsaResults);
KELD_JSON_INSTANTIATE_RECORD(LateralForceResults);
KELD_JSON_INSTANTIATE_RECORD(SeismicResults);

}  // namespace keld::json
