#pragma once
// Equivalent end forces of a member line load.
//
// The frame solver takes loads only at nodes, so a line load along a span of
// a member is replaced by the consistent load vector of a member fixed at
// both ends: the load's work on the element's shape functions (linear along
// the axis, cubic Hermite across it). These are the load's actions on the
// nodes, not the reactions of a fixed beam: a uniform load along −Y on a
// member along +X gives −Y forces at both ends, a negative Z moment at the
// start and a positive Z moment at the end.
//
// Result order (14 entries, global axes, N and N·m):
//   0..2 start force, 3..5 start moment, 6 start warping,
//   7..9 end force, 10..12 end moment, 13 end warping.
// The warping entries are 0 unless a release condensation gives them a
// value.
//
// Axial-only members (Truss, Tension, Compression, Cable) take the forces
// only, transverse part included, and never a release condensation. Other
// members with end releases have the vector condensed with the same local
// stiffness, modes and frames that condense their stiffness, so the load and
// the element agree about what the hinge carries. A condensation that fails
// leaves the unreleased vector. Rigid end offsets then carry the vector from
// the work points to the nodes, adding o × F to the moment of each offset
// end.
//
// Fractions and direction are used as given: fractions are not clamped to
// 0..1 and the direction is not normalised (its length scales the result).

#include <optional>

#include <Eigen/Core>

#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "models/loads/distributed_load.h"
#include "models/members/member.h"

namespace keld::load_assembler {


// What the element code built for a member with end releases; held by
// reference, so it must outlive the call.
struct SpanRelease {
  const dofs::Matrix14& transformation;   // T, global -> local (λ on the 3 × 3 blocks, rows = local axes)
  const dofs::Matrix14& local_stiffness;  // K, local member axes at the work points
  const hinge_and_release_operations::EndModes& end_modes;
  const hinge_and_release_operations::ReleaseFrames& release_frames;
};

// The equivalent end forces of `load` on `member`. `axis`: the unit vector
// from the start to the end work point (or along the current chord);
// `length`: the matching length in metres. `release`: null for a member
// without end releases. None when the length is below 1e-12 or the loaded
// span (end_frac − start_frac) is not longer than 1e-12; callers add nothing
// for it.
[[nodiscard]] std::optional<dofs::Vector14> span_load_end_forces(const Member& member, const DistributedLoad& load,
                                                           const Eigen::Vector3d& axis, const SpanRelease* release,
                                                           double length);

}  // namespace keld::load_assembler
