/*
 * Emits the JSON record code that the included header declares extern.
 */
#include "models/settings/modal_buckling_settings_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ModalAnalysisSettings);
KELD_JSON_INSTANTIATE_RECORD(BucklingAnalysisSettings);

}  // namespace keld::json
