#pragma once
// Member end forces as the hinge at that end carries them.

#include <array>
#include <optional>

#include <Eigen/Core>

#include "functions/hinge_and_release_operations/release_axes.h"

namespace keld::hinge_and_release_operations {

// The forces of one member end (N, Vy, Vz, Mx, My, Mz in member axes) in the
// axes of its hinge: the moment triple turned into the release frame
// (`lambda` is the member's λ, rows = member axes in global components);
// unchanged without a frame. The force triple stays in member axes, since
// the hinge's translational components (and so the axial force N that its
// curves may be driven by) act along the member's own axes whatever its
// rotation axes.
[[nodiscard]] std::array<double, 6> end_forces_in_release_axes(const std::array<double, 6>& forces,
                                                                const std::optional<ReleaseFrame>& frame,
                                                                const Eigen::Matrix3d& lambda);

}  // namespace keld::hinge_and_release_operations
