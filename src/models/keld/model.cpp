/*
 * Instantiates the JSON record code for Model, which model_json.h declares extern.
 */
#include "models/keld/model_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Model);

}  // namespace keld::json
