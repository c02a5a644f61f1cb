#pragma once
// A member's local element matrix taken to global axes with its releases.
//
// The local 14 × 14 matrix (local member axes, at the work points) is
// condensed for the end releases, turned to global axes as Tᵀ K_c T and, for
// a member with rigid end offsets, moved from the work points to the nodes
// as Oᵀ K O. With an element displacement vector (14 entries in global
// components) T follows the displaced chord; the offsets stay those of the
// undeformed member.

#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "models/members/member.h"

namespace keld::geometry {

// An element displacement vector in global components (14 entries), or none.
using OptionalElementVector = std::optional<Eigen::Ref<const Eigen::VectorXd>>;

// The global matrix of a member whose (possibly displaced) work points are
// `start` and `end`: condensed, Tᵀ K_c T, then Oᵀ K O when the member has an
// offset. A condensation error comes back as "{error} [member {id}]".
[[nodiscard]] std::expected<dofs::Matrix14, std::string> local_to_global_from_positions(
    const Member& member, const Vec3& start, const Vec3& end, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const hinge_and_release_operations::EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames);

// Node-map forms: the map goes from node id to Node (or to a pointer to one);
// a missing node throws std::logic_error.

template <class NodeMap>
[[nodiscard]] std::expected<dofs::Matrix14, std::string> local_to_global_with_modes(
    const Member& member, const NodeMap& nodes, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const hinge_and_release_operations::EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames,
    const OptionalElementVector& u) {
  if (u) {
    const auto [start, end] = geometry::deformed_positions(member, nodes, *u);
    return local_to_global_from_positions(member, start, end, local_k, modes, frames);
  }
  return local_to_global_from_positions(member, member.work_point_start(nodes), member.work_point_end(nodes),
                                        local_k, modes, frames);
}

// Modes from the hinge records alone (curves at their initial mode).
template <class NodeMap, class HingeMap>
[[nodiscard]] std::expected<dofs::Matrix14, std::string> local_to_global_with_releases(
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
[[nodiscard]] std::expected<dofs::Matrix14, std::string> local_to_global_with_releases_and_forces(
    const Member& member, const NodeMap& nodes, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const HingeMap& hinges, const OptionalElementVector& u, const hinge_and_release_operations::HingeForceMap& hinge_forces,
    std::optional<hinge_and_release_operations::HingeStateRef> state) {
  namespace hro = hinge_and_release_operations;
  const MemberHinge* start = hro::find_hinge(hinges, member.start_hinge);
  const MemberHinge* end = hro::find_hinge(hinges, member.end_hinge);
  const auto it = hinge_forces.find(member.id);
  const hinge_and_release_operations::HingeForces* start_forces = it == hinge_forces.end() ? nullptr : &it->second[0];
  const hinge_and_release_operations::HingeForces* end_forces = it == hinge_forces.end() ? nullptr : &it->second[1];
  const hinge_and_release_operations::EndModes modes =
      hro::modes_from_single_ends_with_forces(start, end, start_forces, end_forces, state, member.id);
  return local_to_global_with_modes(member, nodes, local_k, modes, hro::release_frames(start, end), u);
}

}  // namespace keld::geometry
