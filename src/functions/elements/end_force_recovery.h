#pragma once
// Member end forces from local displacements when some end DOFs are released
// by hinges (free or through springs).
//
// The global solve sees only the node side of a released DOF; the member
// side is solved again here from the member's own stiffness, the span loads
// and the springs, and only then are the end forces formed. Element DOF
// order and axes: functions/dofs/element_dofs.h (local member axes).
//
// Sign convention of the result: K u_m − f0, the forces and moments the
// nodes exert on the member at its ends (f0 holds the equivalent nodal loads
// of the span loads, positive in the load's direction).

#include <string_view>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_condensation.h"

namespace keld::elements {

// The log target of recovery warnings (a host-installed sink picks them up by
// this name; they never become solver messages).
inline constexpr std::string_view kRecoveryLogTarget = "keld_calculations::functions::results";

// The recovery in whatever axes K, u, f0 and the modes are given in.
//
// Released DOFs (every mode but held) get a member-side value x from
//   (K_rr + diag(k)) x = k u_r − (K u_m)_r [+ f0_r when include_span_load],
// u_m being u with the released entries set to 0: at a released DOF the
// member's end force equals the spring force k (u_node − u_member), and a
// free release (k = 0) carries none. A spring counts with max(k, 0); a
// spring that is not finite counts as free, as the element condensation of
// the global solve counts it. The block is solved by LU with row pivoting;
// an exactly zero pivot logs a warning (target
// "keld_calculations::functions::results") and takes x = 0.
// Without released DOFs the result is K u − f0.
[[nodiscard]] dofs::Vector14 recover_in_release_axes(const dofs::Matrix14& k, const dofs::Vector14& u,
                                                     const dofs::Vector14& f0,
                                                     const hinge_and_release_operations::EndModes& modes,
                                                     bool include_span_load);

// The recovery in member axes for a member whose hinges may release about
// their own axes: with the release basis R of the frames (none when neither
// end has a frame) the problem is solved in release axes (Rᵀ K R, Rᵀ u,
// Rᵀ f0) and turned back (R x). `rotation` is the member's λ (rows = local
// axes in global components).
[[nodiscard]] dofs::Vector14 recover_member_end_forces_local(const dofs::Matrix14& k, const dofs::Vector14& u,
                                                             const dofs::Vector14& f0,
                                                             const hinge_and_release_operations::EndModes& modes,
                                                             bool include_span_load,
                                                             const hinge_and_release_operations::ReleaseFrames& frames,
                                                             const Eigen::Matrix3d& rotation);

}  // namespace keld::elements
