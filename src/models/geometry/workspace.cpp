/*
 * Instantiates the JSON code for the records that workspace_json.h declares extern.
 */
#include "models/geometry/workspace_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(WorkAxis);
KELD_JSON_INSTANTIATE_RECORD(WorkPlane);
KELD_JSON_INSTANTIATE_RECORD(EntityGroup);
KELD_JSON_INSTANTIATE_RECORD(Workspace);

}  // namespace keld::json
