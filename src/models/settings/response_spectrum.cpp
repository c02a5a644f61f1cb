/*
 * Emits the JSON record code of the three spectrum alternatives.
 */
#include "models/settings/response_spectrum_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(EurocodeParametric);
KELD_JSON_INSTANTIATE_RECORD(DirectParameters);
KELD_JSON_INSTANTIATE_RECORD(CustomPoints);

}  // namespace keld::json
