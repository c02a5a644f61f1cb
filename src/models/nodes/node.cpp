/*
 * Instantiates the JSON records of nodes and nodal masses.
 */
#include "models/nodes/node_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Node);
KELD_JSON_INSTANTIATE_RECORD(NodalMass);

}  // namespace keld::json
