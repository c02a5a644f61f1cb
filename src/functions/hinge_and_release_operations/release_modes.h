#pragma once
// Release modes of a member's end DOFs.
//
// Mode of one end DOF, from that end's hinge (none: every DOF held):
// - DOFs 0..5 (vx, vy, vz, mx, my, mz): a DOF that carries a curve takes the
//   curve's mode at the hinge end's current forces, with the hinge state's
//   memory (failure latch, secant in use) taking precedence; any other DOF
//   takes its release value: absent → held, k > 0 → spring k, any other value
//   (0, negative, NaN) → released.
// - warping: its release value only (curves do not act on warping).
// The translations and warping act along the member's local axes, the
// rotations about the hinge's release axes.


#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "functions/hinge_and_release_operations/release_axes.h"
#include "base/lookup.h"
#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "models/members/member.h"
#include "models/members/member_hinge.h"

namespace keld::hinge_and_release_operations {

// absent → Held; k > 0 → Spring(k); any other value → Released.
[[nodiscard]] AxisMode axis_mode_from_option(const std::optional<double>& value);

// The mode of hinge DOF `dof` (0..5): the curve's mode unless the DOF carries
// no curve, then its release value. `forces`: that hinge end's forces, or null.
[[nodiscard]] AxisMode resolve_axis_mode(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces,
                                         const HingeDofMemory& memory);

// The fourteen end modes of a member. Null hinges: no hinge at that end (all
// held). Null forces: none known yet (curves give their initial mode). The
// state, when given, is read for (member_id, end, DOF); without it every DOF
// has the empty memory.
[[nodiscard]] EndModes modes_from_single_ends_with_forces(const MemberHinge* start_hinge,
                                                          const MemberHinge* end_hinge,
                                                          const HingeForces* start_forces,
                                                          const HingeForces* end_forces,
                                                          std::optional<HingeStateRef> state,
                                                          std::uint32_t member_id);

// The same without forces and without a state.
[[nodiscard]] EndModes modes_from_single_ends(const MemberHinge* start_hinge, const MemberHinge* end_hinge);

// The hinge of `id` in a map from hinge id to MemberHinge (or to a pointer to
// one); null when there is no id or the map has no entry for it.
template <class HingeMap>
[[nodiscard]] const MemberHinge* find_hinge(const HingeMap& hinges, const std::optional<std::uint32_t>& id) {
  return id ? base::find_record(hinges, *id) : nullptr;
}

// The end modes of `member` with its hinges looked up in `hinges`. With a
// hinge-force map: the member's entry (none when it has no entry), the state
// and the member id; without one, no forces and no state.
template <class HingeMap>
[[nodiscard]] EndModes resolved_end_modes(const Member& member, const HingeMap& hinges,
                                          const HingeForceMap* hinge_forces, std::optional<HingeStateRef> state) {
  const MemberHinge* start = find_hinge(hinges, member.start_hinge);
  const MemberHinge* end = find_hinge(hinges, member.end_hinge);
  if (hinge_forces == nullptr) return modes_from_single_ends(start, end);
  const auto it = hinge_forces->find(member.id);
  const HingeForces* start_forces = it == hinge_forces->end() ? nullptr : &it->second[0];
  const HingeForces* end_forces = it == hinge_forces->end() ? nullptr : &it->second[1];
  return modes_from_single_ends_with_forces(start, end, start_forces, end_forces, state, member.id);
}

// The local 14 × 14 matrix of the translational hinge springs (local x, y, z
// at DOFs 0, 1, 2 of the start and 7, 8, 9 of the end): max(k, 0) on the
// diagonal where the mode is a spring of stiffness k (NaN gives 0), zero
// everywhere else. Rotational and warping modes are ignored.
[[nodiscard]] dofs::Matrix14 build_local_truss_translational_spring_k(const EndModes& modes);

}  // namespace keld::hinge_and_release_operations
