#pragma once
// Release modes of a member's end DOFs, and the element-to-global
// transformation of a local element matrix with its releases.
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
//
// Element to global: the local 14 × 14 matrix (local member axes, element DOF
// order 0..6 start UX, UY, UZ, RX, RY, RZ, warping, 7..13 the same at the
// end) is condensed for the releases, turned to global axes as Tᵀ K_c T and,
// for a member with rigid end offsets, moved from the work points to the
// nodes as Oᵀ K O. With an element displacement vector (14 entries in global
// components) T follows the displaced chord; the offsets stay those of the
// undeformed member.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include <Eigen/Core>

#include "functions/geometry/member_geometry.h"
#include "functions/geometry/release_axes.h"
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
  if (!id) return nullptr;
  const auto it = hinges.find(*id);
  if (it == hinges.end()) return nullptr;
  if constexpr (std::is_pointer_v<std::decay_t<decltype(it->second)>>) {
    return it->second;
  } else {
    return &it->second;
  }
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

}  // namespace keld::hinge_and_release_operations

namespace keld::geometry {

using Matrix14 = hinge_and_release_operations::Matrix14;
// An element displacement vector in global components (14 entries), or none.
using OptionalElementVector = std::optional<Eigen::Ref<const Eigen::VectorXd>>;

// The global matrix of a member whose (possibly displaced) work points are
// `start` and `end`: condensed, Tᵀ K_c T, then Oᵀ K O when the member has an
// offset. A condensation error comes back as "{error} [member {id}]".
[[nodiscard]] std::expected<Matrix14, std::string> local_to_global_from_positions(
    const Member& member, const Point3& start, const Point3& end, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames);

// Node-map forms: the map goes from node id to Node (or to a pointer to one);
// a missing node throws std::logic_error.

template <class NodeMap>
[[nodiscard]] std::expected<Matrix14, std::string> local_to_global_with_modes(
    const Member& member, const NodeMap& nodes, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames,
    const OptionalElementVector& u) {
  if (u) {
    const auto [start, end] = member::deformed_positions(member, nodes, *u);
    return local_to_global_from_positions(member, start, end, local_k, modes, frames);
  }
  return local_to_global_from_positions(member, member.work_point_start(nodes), member.work_point_end(nodes),
                                        local_k, modes, frames);
}

// Modes from the hinge records alone (curves at their initial mode).
template <class NodeMap, class HingeMap>
[[nodiscard]] std::expected<Matrix14, std::string> local_to_global_with_releases(
    const Member& member, const NodeMap& nodes, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const HingeMap& hinges, const OptionalElementVector& u) {
  namespace hro = hinge_and_release_operations;
  const MemberHinge* start = hro::find_hinge(hinges, member.start_hinge);
  const MemberHinge* end = hro::find_hinge(hinges, member.end_hinge);
  return local_to_global_with_modes(member, nodes, local_k, hro::modes_from_single_ends(start, end),
                                    hro::release_frames(start, end), u);
}

// Modes from the hinge records, the member's current hinge forces and the
// hinge state (curve secants and failure latches).
template <class NodeMap, class HingeMap>
[[nodiscard]] std::expected<Matrix14, std::string> local_to_global_with_releases_and_forces(
    const Member& member, const NodeMap& nodes, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const HingeMap& hinges, const OptionalElementVector& u, const HingeForceMap& hinge_forces,
    std::optional<HingeStateRef> state) {
  namespace hro = hinge_and_release_operations;
  const MemberHinge* start = hro::find_hinge(hinges, member.start_hinge);
  const MemberHinge* end = hro::find_hinge(hinges, member.end_hinge);
  const auto it = hinge_forces.find(member.id);
  const HingeForces* start_forces = it == hinge_forces.end() ? nullptr : &it->second[0];
  const HingeForces* end_forces = it == hinge_forces.end() ? nullptr : &it->second[1];
  const EndModes modes =
      hro::modes_from_single_ends_with_forces(start, end, start_forces, end_forces, state, member.id);
  return local_to_global_with_modes(member, nodes, local_k, modes, hro::release_frames(start, end), u);
}

}  // namespace keld::geometry
