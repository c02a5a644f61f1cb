#include "functions/hinge_and_release_operations/end_forces.h"

namespace keld::hinge_and_release_operations {

std::array<double, 6> end_forces_in_release_axes(const std::array<double, 6>& forces,
                                                 const std::optional<ReleaseFrame>& frame,
                                                 const Eigen::Matrix3d& lambda) {
  if (!frame) return forces;
  // Member axes to release axes: (λ F)ᵀ, F's columns being the frame's axes
  // in global components and λᵀ taking member components to global ones.
  const Eigen::Vector3d local(forces[3], forces[4], forces[5]);
  const Eigen::Vector3d turned = (lambda * frame_matrix(*frame)).transpose() * local;
  return {forces[0], forces[1], forces[2], turned[0], turned[1], turned[2]};
}

}  // namespace keld::hinge_and_release_operations
