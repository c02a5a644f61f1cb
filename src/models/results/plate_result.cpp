/*
 * Provides the instantiations for the records plate_result_json.h declares extern.
 */
#include "models/results/plate_result_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(PlateResultants);
KELD_JSON_INSTANTIATE_RECORD(PlateResult);

}  // namespace keld::json
