/*
 * Instantiates the JSON record code that reads and writes `Analysis`.
 */
#include "models/keld/analysis_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Analysis);

}  // namespace keld::json
