/*
 * Emits the JSON record code for the project settings.
 */
#include "models/settings/settings_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(GeneralInfo);
KELD_JSON_INSTANTIATE_RECORD(Settings);

}  // namespace keld::json
