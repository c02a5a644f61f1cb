/*
 * Turns an axial member's force or deformation into end-force triples in global and local axes.
 * The bar paths subtract the fixed-end vector f0 locally, then rotate to global with the
 * transposed transformation. Only entries 0–2 and 7–9 of the 14 are returned. The functions share
 * no state, and the cable path just repackages a solved state.
 */
#include "functions/elements/axial_recovery.h"

namespace keld::elements {

namespace {

void apply_pretension(dofs::Vector14& f, double pretension) {
  if (pretension == 0.0) return;  // NaN falls through, as any non-zero value
  f(0) -= pretension;
  f(7) += pretension;
}

}  // namespace

// No pretension is added here, so axial_force must already include it. Local and global results
// agree only if axis is the direction that t maps to local x.
AxialEndForces first_order_truss_forces(double axial_force, const Eigen::Vector3d& axis, const dofs::Vector14& f0,
                                        const dofs::Matrix14& t) {
  const dofs::Vector14 f0g = t.transpose() * f0;
  AxialEndForces out;
  out.global_start = -axial_force * axis - f0g.segment<3>(0);
  out.global_end = axial_force * axis - f0g.segment<3>(7);
  out.local_start = Eigen::Vector3d{-axial_force - f0(0), -f0(1), -f0(2)};
  out.local_end = Eigen::Vector3d{axial_force - f0(7), -f0(8), -f0(9)};
  return out;
}

dofs::Matrix14 bar_axial_matrix(double k) {
  dofs::Matrix14 ka = dofs::Matrix14::Zero();
  // Only the relative axial displacement gives force: k = 100 with u(0) = 0.01 and u(7) = 0.03
  // yields −2 and +2.
  ka(0, 0) = k;
  ka(7, 7) = k;
  ka(0, 7) = -k;
  ka(7, 0) = -k;
  return ka;
}

AxialEndForces second_order_truss_forces(double k, const dofs::Matrix14& kg, const dofs::Vector14& u_l,
                                         const dofs::Vector14& f0, const dofs::Matrix14& t, double pretension) {
  const dofs::Matrix14 ka = bar_axial_matrix(k);
  dofs::Vector14 f_e = ka * u_l - f0;
  // Kept apart from f_e because kg may enter only the global result.
  dofs::Vector14 f_t = (ka + kg) * u_l - f0;
  apply_pretension(f_e, pretension);
  apply_pretension(f_t, pretension);
  const dofs::Vector14 g = t.transpose() * f_t;
  return {g.segment<3>(0), g.segment<3>(7), f_e.segment<3>(0), f_e.segment<3>(7)};
}

AxialEndForces corotational_truss_forces(double k, const dofs::Vector14& d_c, const dofs::Vector14& f0,
                                         const dofs::Matrix14& t_c, double pretension) {
  dofs::Vector14 f_e = bar_axial_matrix(k) * d_c - f0;
  apply_pretension(f_e, pretension);
  // t_c must belong to the same current frame as d_c.
  const dofs::Vector14 g = t_c.transpose() * f_e;
  return {g.segment<3>(0), g.segment<3>(7), f_e.segment<3>(0), f_e.segment<3>(7)};
}

AxialEndForces cable_end_forces(const CableState& state) {
  AxialEndForces out;
  out.global_start = state.start_force;
  out.global_end = state.end_force;
  out.local_start = Eigen::Vector3d{-state.start_tension, 0.0, 0.0};
  out.local_end = Eigen::Vector3d{state.end_tension, 0.0, 0.0};
  return out;
}

}  // namespace keld::elements
