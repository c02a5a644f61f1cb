/*
 * Instantiates the JSON record code for LoadCase, declared extern in its JSON header.
 */
#include "models/loads/load_case_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(LoadCase);

}  // namespace keld::json
