#pragma once
// Geometric stiffness of a member under an axial force N, in local member
// axes: the change of the member's stiffness against transverse and
// torsional deformation that N causes.
//
// Element DOF order and signs: functions/dofs/element_dofs.h (dv/dx = +RZ,
// dw/dx = −RY, so the x–z terms coupling a translation with a rotation have
// the opposite sign of the x–y ones).
//
// N in N, tension positive (a compressive N gives negative diagonal terms);
// L in m, the distance of the work points; the torsion coefficient c in m²
// (the section's `wagner_coeff`, 0 when it has none), acting as c·N/L on the
// twist DOFs. Entries: N/m on translations, N on translation × rotation, N·m
// on rotations. The warping DOFs get no entries. A zero L gives non-finite
// entries, which the transformation applied next refuses.
//
// Variants:
//   consistent  cubic shape functions, N/L on the axial DOFs,
//               N/(30L)·[36, 3L, −36, 3L; 3L, 4L², −3L, −L²; ...] in each
//               bending plane, c·N/L on the twists;
//   simplified  the string stiffness N/L on the three translations only;
//   truss       N/L on the two transverse translations only;
//   Wagner      c·N/L on the twists only.
//
// The rigid end offsets carry the axial force too: an arm of length s along
// the member axis that turns with its node by θ brings the work point
// nearer by s·|θ × e|²/2, on which N does work. Its term acts on the node
// rotations, in global axes at the nodes: N·s·Bᵀ B with B = [e]×, s the
// arm's length towards the other work point (negative for an arm pointing
// away from the member). A compressed member with inward arms is thus
// softened as if its chord reached the nodes; a rigid body turning about
// the node is where this is exact. The component of an arm across the axis
// gives no term, as the force across a member gives none in its matrices.

#include <array>
#include <optional>

#include <Eigen/Core>

#include "functions/geometry/member_geometry.h"
#include "models/members/member.h"

namespace keld::elements {


[[nodiscard]] dofs::Matrix14 consistent_geometric_stiffness_local(double axial_force, double length, double c);
[[nodiscard]] dofs::Matrix14 simplified_geometric_stiffness_local(double axial_force, double length);
[[nodiscard]] dofs::Matrix14 truss_geometric_stiffness_local(double axial_force, double length);
[[nodiscard]] dofs::Matrix14 wagner_torsion_geometric_stiffness_local(double axial_force, double length, double c);

// The offset arms' term above (global axes, at the nodes): `axis` the unit
// vector from the start work point to the end one, `start_arm` and
// `end_arm` the offsets (node to work point), zero where there is none. The
// rows of B along the global axes marked in `suppressed` are left out, as
// the P-delta suppression leaves out the translations along them. Zero for
// arms square to the axis.
[[nodiscard]] dofs::Matrix14 offset_arm_geometric_stiffness(double axial_force, const Eigen::Vector3d& axis,
                                                            const Eigen::Vector3d& start_arm,
                                                            const Eigen::Vector3d& end_arm,
                                                            const std::array<bool, 3>& suppressed);

}  // namespace keld::elements

namespace keld::elements {

// The four variants for member `m`, L from its work points.

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_geometric_stiffness_matrix_3d(const Member& m, const NodeMap& nodes,
                                                               double axial_force, double c) {
  return elements::consistent_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes), c);
}

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_geometric_stiffness_matrix_3d_simplified(const Member& m, const NodeMap& nodes,
                                                                          double axial_force) {
  return elements::simplified_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes));
}

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_geometric_stiffness_matrix_truss_3d(const Member& m, const NodeMap& nodes,
                                                                     double axial_force) {
  return elements::truss_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes));
}

// The offset arms' term of member `m`; none for a member without offsets.
template <class NodeMap>
[[nodiscard]] std::optional<dofs::Matrix14> offset_arm_geometric_stiffness(const Member& m, const NodeMap& nodes,
                                                                           double axial_force,
                                                                           const std::array<bool, 3>& suppressed) {
  if (!m.has_offset()) return std::nullopt;
  const Eigen::Vector3d chord = geometry::to_eigen(m.work_point_end(nodes)) - geometry::to_eigen(m.work_point_start(nodes));
  const auto arm = [](const std::optional<MemberEndOffset>& o) {
    return o ? Eigen::Vector3d{o->x, o->y, o->z} : Eigen::Vector3d::Zero();
  };
  return elements::offset_arm_geometric_stiffness(axial_force, chord.normalized(), arm(m.start_offset),
                                                  arm(m.end_offset), suppressed);
}

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_wagner_torsion_kg_local(const Member& m, const NodeMap& nodes, double axial_force,
                                                         double c) {
  return elements::wagner_torsion_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes), c);
}

}  // namespace keld::elements
