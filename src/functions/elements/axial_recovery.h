#pragma once
// End forces of axial-only members (Truss, Tension, Compression) and cables.
//
// These members carry their force along the axis only: their end forces are
// translational components (fx, fy, fz), the moments and the bimoment are 0.
// Tension is positive; a bar in tension N has local start fx = −N and local
// end fx = +N (the forces the nodes exert on it).

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/elements/truss_element.h"

namespace keld::elements {

// The four translational end-force triples of an axial member.
struct AxialEndForces {
  Eigen::Vector3d global_start = Eigen::Vector3d::Zero();
  Eigen::Vector3d global_end = Eigen::Vector3d::Zero();
  Eigen::Vector3d local_start = Eigen::Vector3d::Zero();
  Eigen::Vector3d local_end = Eigen::Vector3d::Zero();
};

// First order: the axial force N along the unit axis e (global), less the
// fixed-end vector f0 of the span loads (local; its global form is Tᵀ f0).
// Transverse components come from the span loads alone.
[[nodiscard]] AxialEndForces first_order_truss_forces(double axial_force, const Eigen::Vector3d& axis,
                                                      const dofs::Vector14& f0, const dofs::Matrix14& t);

// The local bar matrix with k at (0, 0) and (7, 7), −k at (0, 7) and (7, 0).
[[nodiscard]] dofs::Matrix14 bar_axial_matrix(double k);

// Second order on the initial geometry: elastic local forces
// f_e = K_a u_l − f0, global forces Tᵀ ((K_a + K_g) u_l − f0), both with the
// pretension P taken off the start and put on the end (unless P is 0; a NaN
// P counts as not 0). So the global forces include the geometric term while
// the local ones are elastic only.
[[nodiscard]] AxialEndForces second_order_truss_forces(double k, const dofs::Matrix14& kg, const dofs::Vector14& u_l,
                                                       const dofs::Vector14& f0, const dofs::Matrix14& t,
                                                       double pretension);

// Corotational: f_e = K_a d_c − f0 in the current frame (pretension as
// above), global forces T_cᵀ f_e.
[[nodiscard]] AxialEndForces corotational_truss_forces(double k, const dofs::Vector14& d_c, const dofs::Vector14& f0,
                                                       const dofs::Matrix14& t_c, double pretension);

// A cable: the state's end forces (global) and tensions (local start fx =
// −start tension, local end fx = +end tension, other local components 0).
[[nodiscard]] AxialEndForces cable_end_forces(const CableState& state);

}  // namespace keld::elements
