/*
 * Instantiates the JSON code for nodal loads and nodal moments.
 */
#include "models/loads/nodal_load_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(NodalLoad);
KELD_JSON_INSTANTIATE_RECORD(NodalMoment);

}  // namespace keld::json
