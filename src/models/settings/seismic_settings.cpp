/*
 * Names directions and selects their spectra.
 */
#include "models/settings/seismic_settings_json.h"

namespace keld {

// Indexes by enumerator value, so `names` must keep the enum's order.
std::string_view to_string(SeismicDirection d) {
  return json::Enum<SeismicDirection>::names[static_cast<std::size_t>(d)];
}

// The result refers into this object and must not outlive it.
const ResponseSpectrum& SeismicAnalysisSettings::spectrum_for(SeismicDirection d) const {
  switch (d) {
    case SeismicDirection::X: return spectrum_x;
    case SeismicDirection::Y: return spectrum_y ? *spectrum_y : spectrum_x;
    case SeismicDirection::Z: return spectrum_z ? *spectrum_z : spectrum_x;
  }
  // Reached only by values outside the enum.
  return spectrum_x;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SeismicMassSource);
KELD_JSON_INSTANTIATE_RECORD(SeismicAnalysisSettings);

}  // namespace keld::json
