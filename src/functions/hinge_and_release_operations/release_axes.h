#pragma once
// Release frames of a member's end hinges.
//
// A hinge's rotational releases act about the axes its `rotation_axes` name
// (ReleaseAxes::frame gives them as three orthonormal global vectors). An end
// whose releases act about the member's local axes, or that has no hinge,
// gets no frame: there is nothing to rotate. A degenerate `User` frame also
// gives none, and the release logic then treats it like `Local`.

#include <optional>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "models/members/member_hinge.h"

namespace keld::hinge_and_release_operations {

// The optional release frame of each end of one member.
struct ReleaseFrames {
  std::optional<ReleaseFrame> start;
  std::optional<ReleaseFrame> end;

  bool operator==(const ReleaseFrames&) const = default;
};

// ReleaseAxes::frame of the `rotation_axes` of each present hinge (null: no
// hinge at that end) whose axes are not `Local`; none otherwise.
[[nodiscard]] ReleaseFrames release_frames(const MemberHinge* start_hinge, const MemberHinge* end_hinge);

// The frame as the 3 × 3 matrix that maps release components to global ones:
// columns e_x, e_y, e_z.
[[nodiscard]] Eigen::Matrix3d frame_matrix(const ReleaseFrame& frame);

// λ, the member's local rotation (rows = local axes in global components):
// the top-left 3 × 3 block of a member transformation T.
[[nodiscard]] Eigen::Matrix3d member_rotation(const dofs::Matrix14& t);

}  // namespace keld::hinge_and_release_operations
