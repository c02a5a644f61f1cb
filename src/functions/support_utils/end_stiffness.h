#pragma once
// Which global components a beam end gives stiffness to, for the detection
// of DOFs that nothing holds (zero-energy DOFs).
//
// A beam end stiffens every component of its node unless its hinge releases
// some of them. A released local component stops stiffening a global
// component only when no held local component still has a share in it (a
// projection above 1e-9). A held translation at an offset work point also
// restrains the node's rotation about r × e (r the offset, e the held axis).

#include <array>
#include <cstdint>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "models/members/member.h"
#include "models/members/member_hinge.h"
#include "models/nodes/node.h"

namespace keld::support_utils {

// Flags for the global components UX, UY, UZ, RX, RY, RZ, warping.
using ComponentFlags = std::array<bool, 7>;

// The components of `member`'s start end (`at_end` false) or end end that
// the member stiffens. Fully stiffened: no hinge at that end (or an id the
// map lacks), a hinge with any stiffness or moment-rotation curve, no
// released component, a node missing from `nodes`, or coincident work points.
[[nodiscard]] ComponentFlags end_stiffened_global_dofs(const Member& member, bool at_end,
                                                       const dof_layout::RecordMap<MemberHinge>& hinges,
                                                       const dof_layout::RecordMap<Node>& nodes);

struct EndStiffness {
  ComponentFlags components{};
  // Σ a aᵀ over the unit axes about which the end turns its node with
  // stiffness: the identity where the end stiffens every rotation, zero
  // where it stiffens none.
  Eigen::Matrix3d rotation_span = Eigen::Matrix3d::Zero();
};

// Both the components and the rotation span of the end, on the same rules.
[[nodiscard]] EndStiffness end_stiffness(const Member& member, bool at_end,
                                         const dof_layout::RecordMap<MemberHinge>& hinges,
                                         const dof_layout::RecordMap<Node>& nodes);

}  // namespace keld::support_utils
