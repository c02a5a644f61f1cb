/*
 * Gathers the release frames of a member's two hinges and supplies frames and member rotations as
 * the 3 × 3 matrices from which a release basis is built.
 */
#include "functions/hinge_and_release_operations/release_axes.h"

namespace keld::hinge_and_release_operations {

namespace {

std::optional<ReleaseFrame> frame_of(const MemberHinge* hinge) {
  // The null test comes first, since an end without a hinge has no axes to ask.
  if (hinge == nullptr || hinge->rotation_axes.is_local()) return std::nullopt;
  return hinge->rotation_axes.frame();
}

}  // namespace

ReleaseFrames release_frames(const MemberHinge* start_hinge, const MemberHinge* end_hinge) {
  return {frame_of(start_hinge), frame_of(end_hinge)};
}

Eigen::Matrix3d frame_matrix(const ReleaseFrame& frame) {
  Eigen::Matrix3d m;
  for (int i = 0; i < 3; ++i) {
    m(i, 0) = frame.e_x[i];
    m(i, 1) = frame.e_y[i];
    m(i, 2) = frame.e_z[i];
  }
  return m;
}

Eigen::Matrix3d member_rotation(const dofs::Matrix14& t) { return t.topLeftCorner<3, 3>(); }

}  // namespace keld::hinge_and_release_operations
