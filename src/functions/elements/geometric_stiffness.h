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
// The rigid end offsets carry the member's end forces: an arm d (node to
// work point) that turns with its node by θ carries the whole force F the
// member puts on its work point over a lever that turns with it, as a
// rigid body does; F does second-order work on the node's rotation
// (functions/geometry/arm_turn.h): (F·d) I − ½ (F dᵀ + d Fᵀ) on the node
// rotations, in global axes at the nodes. For the axial force N of a member
// along e and an arm of length s towards the other work point this is
// N·s·(I − e eᵀ): a compressed member with inward arms is softened as if its
// chord reached the nodes. The shear that an arm across the member carries
// turns its node likewise (a force P along an arm of length h softens the
// turns across the arm by P·h).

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

// A local matrix above without its entries on the axial DOFs (0 and 7), as
// the second-order solve takes it: there a member's end forces are
// (K + Kg) u with N the elastic force E·A·δ/L of u, and N/L along the axis
// would add N·δ/L = N²/(E·A) to the force the member carries, while its
// P-delta is taken at N: a column under P would soften as under
// P/(1 − P/EA), 1.3 % more at P/EA = 1.3 %, which an amplification of 10
// turns into 7 % more sway than the beam-column's. The string stiffness of
// a bar, the truss variant, has no such entry either.
void drop_axial_terms(dofs::Matrix14& k);

// The offset arms' term above (global axes, at the nodes) for the end
// forces `end_forces` of the member (global axes at the nodes, the forces
// on the member, K u plus the fixed-end forces of its span loads: its
// translations are the forces at the work points, the arms carry their
// opposites), `start_arm` and `end_arm`
// the offsets (node to work point), zero where there is none. The parts of
// the work points' moves along the global axes marked in `suppressed` are
// left out, as the P-delta suppression leaves out the translations along
// them. Entries only on the rotations of the ends with an arm.
[[nodiscard]] dofs::Matrix14 offset_arm_geometric_stiffness(const dofs::Vector14& end_forces,
                                                            const Eigen::Vector3d& start_arm,
                                                            const Eigen::Vector3d& end_arm,
                                                            const std::array<bool, 3>& suppressed);

// The term of a rigid body between the two nodes (a Rigid member's
// stand-in) that carries the force `far_force` (global axes) on its far
// end over `arm` (from its near end to its far end): the force across the
// arm only, that along it being the stand-in's own string stiffness. It acts
// on the body's turn, taken as the mean of the turns of the ends marked in
// `ends_turn` (start, end; both when neither is marked): a stand-in's ends
// turn alike but for its tiny give, and an end whose rotation is released
// does not turn with it. The arm end's moves along the global axes marked
// in `suppressed` are left out. Entries only on the ends' rotations.
[[nodiscard]] dofs::Matrix14 rigid_body_geometric_stiffness(const Eigen::Vector3d& far_force,
                                                            const Eigen::Vector3d& arm,
                                                            const std::array<bool, 2>& ends_turn,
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

// The offset arms' term of member `m` under its end forces `end_forces`
// (as above); none for a member without offsets.
[[nodiscard]] inline std::optional<dofs::Matrix14> offset_arm_geometric_stiffness(
    const Member& m, const dofs::Vector14& end_forces, const std::array<bool, 3>& suppressed) {
  if (!m.has_offset()) return std::nullopt;
  const auto arm = [](const std::optional<MemberEndOffset>& o) {
    return o ? Eigen::Vector3d{o->x, o->y, o->z} : Eigen::Vector3d::Zero();
  };
  return elements::offset_arm_geometric_stiffness(end_forces, arm(m.start_offset), arm(m.end_offset), suppressed);
}

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_wagner_torsion_kg_local(const Member& m, const NodeMap& nodes, double axial_force,
                                                         double c) {
  return elements::wagner_torsion_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes), c);
}

}  // namespace keld::elements
