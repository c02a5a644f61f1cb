#include "models/results/node_results.h"

namespace keld {

NodeForces NodeForces::negated() const { return NodeForces{-fx, -fy, -fz, -mx, -my, -mz, -bw}; }

}  // namespace keld
