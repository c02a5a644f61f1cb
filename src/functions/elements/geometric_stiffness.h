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

#include "functions/geometry/member_geometry.h"
#include "models/members/member.h"

namespace keld::elements {


[[nodiscard]] dofs::Matrix14 consistent_geometric_stiffness_local(double axial_force, double length, double c);
[[nodiscard]] dofs::Matrix14 simplified_geometric_stiffness_local(double axial_force, double length);
[[nodiscard]] dofs::Matrix14 truss_geometric_stiffness_local(double axial_force, double length);
[[nodiscard]] dofs::Matrix14 wagner_torsion_geometric_stiffness_local(double axial_force, double length, double c);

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

template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_wagner_torsion_kg_local(const Member& m, const NodeMap& nodes, double axial_force,
                                                         double c) {
  return elements::wagner_torsion_geometric_stiffness_local(axial_force, geometry::calculate_length(m, nodes), c);
}

}  // namespace keld::elements
