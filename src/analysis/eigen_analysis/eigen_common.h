#pragma once
// What the modal, buckling and seismic analyses share besides the solver:
// the rigid-member copy of the model they run on when rigid links would be
// eliminated, the clean solver state they start from, and the scaling and
// node-map of a mode vector.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include <Eigen/Core>

#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/nodes/node.h"
#include "models/results/node_results.h"
#include "models/results/solver_messages.h"

namespace keld::eigen_analysis {

// The eigen iteration's tolerance and iteration limit where the settings of
// a modal, buckling or seismic analysis give none.
inline constexpr double kDefaultTolerance = 1e-6;
inline constexpr std::uint32_t kDefaultMaxIterations = 100;

// A copy of the document whose analysis option `rigid_strategy` is
// `RigidMember`, when the model has a Rigid member and would otherwise
// eliminate rigid links (the eigen analyses have no counterpart of the
// elimination); none otherwise. Settings, model, analysis and runtime state
// are copied, results are not; the DOF layout cache is shared.
[[nodiscard]] std::optional<KELD> eigen_rigid_member_stand_in(const KELD& model);

// "eigen_rigid_links_as_members", for results computed on that copy.
[[nodiscard]] SolverMessage eigen_rigid_links_warning();

// Clears what earlier solves left in the solver state (hinge secants and
// hinge forces, lifted one-way supports, the self-weight factor): the eigen
// analyses linearise the structure as modelled, and what runs after them
// reads the state they leave.
void reset_runtime_state_for_eigen(solver_state::SolverState& state);

// `v` divided by its largest absolute nodal translation (over the nodes
// listed; NaN entries never win), rotations, warping and extra DOFs
// included; unchanged when that is 0. A node whose seven DOFs do not lie
// inside `v` (id 0, or beyond the vector) is passed over.
[[nodiscard]] Eigen::VectorXd normalize_mode_shape(std::span<const Node> nodes, const Eigen::VectorXd& v);

// Node id → the seven values of its block in `v`, for every listed node
// whose block lies inside `v` (others have no entry).
[[nodiscard]] std::map<std::uint32_t, NodeDisplacement> mode_shape_to_node_map(std::span<const Node> nodes,
                                                                               const Eigen::VectorXd& v);

}  // namespace keld::eigen_analysis
