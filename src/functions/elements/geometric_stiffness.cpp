/*
 * Fills 14×14 geometric stiffness matrices, each started from zero. The local variants write their
 * entries directly, using add_pair for terms that depend only on the difference between two DOFs.
 * The offset-arm and rigid-body terms instead take a 3×3 matrix from geometry::arm_turn_stiffness
 * and place it on the end rotations. drop_axial_terms edits a finished local matrix in place, so
 * it must run before that matrix is turned to other axes.
 */
#include "functions/elements/geometric_stiffness.h"

#include "functions/geometry/arm_turn.h"

namespace keld::elements {

namespace {

// k on (a, a) and (b, b), −k on (a, b) and (b, a).
void add_pair(dofs::Matrix14& k, int a, int b, double v) {
  // Assigns instead of accumulating, so two pairs written into one matrix must not share a DOF.
  // Equal values at a and b give no force.
  k(a, a) = v;
  k(b, b) = v;
  dofs::set_symmetric(k, a, b, -v);
}

}  // namespace

dofs::Matrix14 consistent_geometric_stiffness_local(double axial_force, double length, double c) {
  // For N = 3000 and L = 2, n = 1500: the transverse diagonal is 1.2·1500 = 1800, the coupling
  // 0.1·3000 = 300, the rotation diagonal 800 and the term between the two rotations −200.
  const double n = axial_force / length;
  const double l = length;
  dofs::Matrix14 k = dofs::Matrix14::Zero();

  add_pair(k, 0, 7, n);

  // x–y plane (UY, RZ): RZ = +dv/dx.
  add_pair(k, 1, 8, 1.2 * n);
  dofs::set_symmetric(k, 1, 5, 0.1 * axial_force);
  dofs::set_symmetric(k, 1, 12, 0.1 * axial_force);
  dofs::set_symmetric(k, 5, 8, -0.1 * axial_force);
  dofs::set_symmetric(k, 8, 12, -0.1 * axial_force);
  // These factors leave a rigid turn free of end moments: with θ at both ends and a deflection Lθ
  // at the far end, row 5 sums to (−0.1 + 0.1333 − 0.0333)·N·L·θ = 0.
  k(5, 5) = 0.13333333333333333 * axial_force * l;
  k(12, 12) = 0.13333333333333333 * axial_force * l;
  dofs::set_symmetric(k, 5, 12, -0.03333333333333333 * axial_force * l);

  // x–z plane (UZ, RY): RY = −dw/dx, so the translation–rotation terms flip.
  add_pair(k, 2, 9, 1.2 * n);
  dofs::set_symmetric(k, 2, 4, -0.1 * axial_force);
  dofs::set_symmetric(k, 2, 11, -0.1 * axial_force);
  dofs::set_symmetric(k, 4, 9, 0.1 * axial_force);
  dofs::set_symmetric(k, 9, 11, 0.1 * axial_force);
  k(4, 4) = 0.13333333333333333 * axial_force * l;
  k(11, 11) = 0.13333333333333333 * axial_force * l;
  dofs::set_symmetric(k, 4, 11, -0.03333333333333333 * axial_force * l);

  add_pair(k, 3, 10, c * n);
  return k;
}

dofs::Matrix14 simplified_geometric_stiffness_local(double axial_force, double length) {
  const double n = axial_force / length;
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  // Pairs DOFs 0–7, 1–8 and 2–9; rotations get no entries, so bending between the ends has no
  // effect here.
  for (int t = 0; t < 3; ++t) add_pair(k, t, t + 7, n);
  return k;
}

dofs::Matrix14 truss_geometric_stiffness_local(double axial_force, double length) {
  const double n = axial_force / length;
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  add_pair(k, 1, 8, n);
  add_pair(k, 2, 9, n);
  return k;
}

dofs::Matrix14 wagner_torsion_geometric_stiffness_local(double axial_force, double length, double c) {
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  add_pair(k, 3, 10, c * axial_force / length);
  return k;
}

void drop_axial_terms(dofs::Matrix14& k) {
  // Clears both the row and the column, which keeps the matrix symmetric.
  for (const int a : {0, 7}) {
    k.row(a).setZero();
    k.col(a).setZero();
  }
}

dofs::Matrix14 offset_arm_geometric_stiffness(const dofs::Vector14& end_forces, const Eigen::Vector3d& start_arm,
                                              const Eigen::Vector3d& end_arm, const std::array<bool, 3>& suppressed) {
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  // The arm carries the opposite of the force on the member's end; a zero
  // arm gives zero.
  k.block<3, 3>(3, 3) = geometry::arm_turn_stiffness(-end_forces.segment<3>(0), start_arm, suppressed);
  // Each arm turns with its own node, so there is no block linking the two ends.
  k.block<3, 3>(10, 10) = geometry::arm_turn_stiffness(-end_forces.segment<3>(7), end_arm, suppressed);
  return k;
}

dofs::Matrix14 rigid_body_geometric_stiffness(const Eigen::Vector3d& far_force, const Eigen::Vector3d& arm,
                                              const std::array<bool, 2>& ends_turn,
                                              const std::array<bool, 3>& suppressed) {
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  const double length = arm.norm();
  // Written as a negation so that a NaN length also returns zero.
  if (!(length > 0.0)) return k;
  const Eigen::Vector3d axis = arm / length;
  // Takes off the part along the arm: a force (10, 0, 3) over an arm along x leaves (0, 0, 3).
  const Eigen::Matrix3d across =
      geometry::arm_turn_stiffness(far_force - far_force.dot(axis) * axis, arm, suppressed);
  // θ = Σ w_i θ_i with the weights of the ends that turn with the body.
  const bool neither = !ends_turn[0] && !ends_turn[1];
  // Both ends turning gives weights of 0.5 and four blocks of 0.25·across; only the start turning
  // gives 1 and 0. The weights sum to 1, so a common turn of both ends meets the whole term.
  const double count = neither ? 2.0 : static_cast<double>(ends_turn[0]) + static_cast<double>(ends_turn[1]);
  const std::array<double, 2> w{(neither || ends_turn[0]) ? 1.0 / count : 0.0,
                                (neither || ends_turn[1]) ? 1.0 / count : 0.0};
  const std::array<int, 2> at{3, 3 + dofs::kDofsPerEnd};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) k.block<3, 3>(at[i], at[j]) = (w[i] * w[j]) * across;
  }
  return k;
}

}  // namespace keld::elements
