#include "functions/elements/geometric_stiffness.h"

namespace keld::elements {

namespace {

// k on (a, a) and (b, b), −k on (a, b) and (b, a).
void add_pair(dofs::Matrix14& k, int a, int b, double v) {
  k(a, a) = v;
  k(b, b) = v;
  dofs::set_symmetric(k, a, b, -v);
}

}  // namespace

dofs::Matrix14 consistent_geometric_stiffness_local(double axial_force, double length, double c) {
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

dofs::Matrix14 offset_arm_geometric_stiffness(double axial_force, const Eigen::Vector3d& axis,
                                              const Eigen::Vector3d& start_arm, const Eigen::Vector3d& end_arm,
                                              const std::array<bool, 3>& suppressed) {
  // B θ = e × θ up to sign: the move of the work point across the axis per
  // unit arm; Bᵀ B = I − e eᵀ when no axis is suppressed.
  Eigen::Matrix3d b;
  b << 0.0, -axis.z(), axis.y(),  //
      axis.z(), 0.0, -axis.x(),   //
      -axis.y(), axis.x(), 0.0;
  for (int i = 0; i < 3; ++i) {
    if (suppressed[static_cast<std::size_t>(i)]) b.row(i).setZero();
  }
  const Eigen::Matrix3d p = b.transpose() * b;
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  // Inward arms: along the axis at the start, against it at the end.
  k.block<3, 3>(3, 3) = axial_force * axis.dot(start_arm) * p;
  k.block<3, 3>(10, 10) = -axial_force * axis.dot(end_arm) * p;
  return k;
}

}  // namespace keld::elements
