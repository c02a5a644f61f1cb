#pragma once
// Warnings about reactions that a model makes incomplete or lumped, although
// the solve itself succeeds. Both read the model only and never fail; each
// gives at most one message, which the pipeline adds to every result.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/keld/model.h"
#include "models/results/results.h"
#include "models/results/solver_messages.h"

namespace keld::reactions {

// "rigid_supports_combined" for one result: supported nodes tied by rigid
// members whose held reactions in `result` statics does not share out.
// They are reported at the group's master, except what its support cannot
// hold, which the group's other supports report (see
// reactions::share_rigid_group_reactions); only a part that the group's
// held components leave open (reactions that balance each other, such as a
// force along a link held at both ends) is lumped by that rule. A group is
// named where the reported reactions carry such a part beyond 1e-9 of the
// result's largest reaction (moments taken over the group's size), so the
// warning says where combining the supports changed the result: a planar
// model held out of plane at every node, loaded in its plane, carries none.
// The groups are those of whole links: a link with a hinge joins none.
// Absent when no group is named, or when the rigid graph cannot be built.
// `SupportGroups::of` reads the model once for every result.
class SupportGroups {
 public:
  [[nodiscard]] static SupportGroups of(const Model& model);
  [[nodiscard]] std::optional<SolverMessage> rigid_supports_combined_warning(const Results& result) const;

 private:
  struct Group {
    std::uint32_t master = 0;
    std::vector<std::uint32_t> supported;            // ascending, the master among them
    std::vector<std::array<double, 3>> arms;         // from the master, per supported node
    std::vector<std::array<bool, 6>> held;           // the rigidly held components, per supported node
  };
  std::vector<Group> groups_;
};

// "truss_hinge_springs_grounded": translational hinge springs on Truss,
// Tension or Compression members at a node that is not grounded; such a
// spring acts from the node to the ground, so its force shows in no
// reaction.
[[nodiscard]] std::optional<SolverMessage> truss_hinge_springs_grounded_warning(const Model& model);

}  // namespace keld::reactions
