/*
 * Negates nodal forces and instantiates the node records' JSON code.
 */
#include "models/results/node_results_json.h"

namespace keld {

// Initialised by position, so this list must follow the member order.
NodeForces NodeForces::negated() const { return NodeForces{-fx, -fy, -fz, -mx, -my, -mz, -bw}; }

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(NodeDisplacement);
KELD_JSON_INSTANTIATE_RECORD(NodeForces);
KELD_JSON_INSTANTIATE_RECORD(NodeLocation);
KELD_JSON_INSTANTIATE_RECORD(ReactionNodeResult);

}  // namespace keld::json
