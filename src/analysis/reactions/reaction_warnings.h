#pragma once
// Warnings about reactions that a model makes incomplete or lumped, although
// the solve itself succeeds. Both read the model only and never fail; each
// gives at most one message, which the pipeline adds to every result.

#include <optional>

#include "models/keld/model.h"
#include "models/results/solver_messages.h"

namespace keld::reactions {

// "rigid_supports_combined": supported nodes tied by rigid members. Their
// held reactions are reported at the group's master, except what its
// support cannot hold, which the group's other supports report (see
// reactions::share_rigid_group_reactions). Absent when no rigid group holds
// two supported nodes, or when the rigid graph cannot be built.
[[nodiscard]] std::optional<SolverMessage> rigid_supports_combined_warning(const Model& model);

// "truss_hinge_springs_grounded": translational hinge springs on Truss,
// Tension or Compression members at a node that is not grounded; such a
// spring acts from the node to the ground, so its force shows in no
// reaction.
[[nodiscard]] std::optional<SolverMessage> truss_hinge_springs_grounded_warning(const Model& model);

}  // namespace keld::reactions
