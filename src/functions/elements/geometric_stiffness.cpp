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

}  // namespace keld::elements
