/*
 * Fills the local mass matrices entry by entry from zero, so a DOF that is not written carries no
 * mass. The two functions are alternatives with the same arguments; MemberElement::mass picks one
 * by formulation, then turns the result to global axes and carries it over any end offsets.
 */
#include "functions/elements/mass_matrix.h"

namespace keld::elements {

dofs::Matrix14 calculate_consistent_mass_matrix_3d(double m, double j, double length) {
  const double l = length;
  const double l2 = l * l;
  // With m = 42 and L = 10, c is 1 and a rigid sideways move sums 156 + 54 + 54 + 156 = 420 = m·L,
  // the whole mass. The axial entries do the same with 140 + 70 + 70 + 140.
  const double c = m * l / 420.0;
  dofs::Matrix14 mass = dofs::Matrix14::Zero();

  // Axial and twist: linear shape functions.
  const double axial = m * l / 6.0;
  dofs::set_symmetric(mass, 0, 0, 2.0 * axial);
  dofs::set_symmetric(mass, 7, 7, 2.0 * axial);
  dofs::set_symmetric(mass, 0, 7, axial);
  const double twist = j * l / 6.0;
  dofs::set_symmetric(mass, 3, 3, 2.0 * twist);
  dofs::set_symmetric(mass, 10, 10, 2.0 * twist);
  dofs::set_symmetric(mass, 3, 10, twist);

  // Bending about local z: v (1, 8) with θz (5, 12).
  dofs::set_symmetric(mass, 1, 1, 156.0 * c);
  dofs::set_symmetric(mass, 8, 8, 156.0 * c);
  // Each rotation index brings one factor L: once in these coupling terms, twice (l2) between
  // rotations.
  dofs::set_symmetric(mass, 1, 5, 22.0 * l * c);
  dofs::set_symmetric(mass, 1, 8, 54.0 * c);
  dofs::set_symmetric(mass, 1, 12, -13.0 * l * c);
  dofs::set_symmetric(mass, 5, 5, 4.0 * l2 * c);
  dofs::set_symmetric(mass, 12, 12, 4.0 * l2 * c);
  dofs::set_symmetric(mass, 5, 8, 13.0 * l * c);
  dofs::set_symmetric(mass, 5, 12, -3.0 * l2 * c);
  dofs::set_symmetric(mass, 8, 12, -22.0 * l * c);

  // Bending about local y: w (2, 9) with θy (4, 11); θy = −w', hence the
  // opposite signs of the coupling terms.
  dofs::set_symmetric(mass, 2, 2, 156.0 * c);
  dofs::set_symmetric(mass, 9, 9, 156.0 * c);
  dofs::set_symmetric(mass, 2, 4, -22.0 * l * c);
  dofs::set_symmetric(mass, 2, 9, 54.0 * c);
  dofs::set_symmetric(mass, 2, 11, 13.0 * l * c);
  dofs::set_symmetric(mass, 4, 4, 4.0 * l2 * c);
  dofs::set_symmetric(mass, 11, 11, 4.0 * l2 * c);
  dofs::set_symmetric(mass, 4, 9, -13.0 * l * c);
  dofs::set_symmetric(mass, 4, 11, -3.0 * l2 * c);
  dofs::set_symmetric(mass, 9, 11, 22.0 * l * c);
  return mass;
}

dofs::Matrix14 calculate_lumped_mass_matrix_3d(double m, double j, double length) {
  dofs::Matrix14 mass = dofs::Matrix14::Zero();
  const double half_mass = m * length * 0.5;
  const double half_twist = j * length * 0.5;
  // All three directions get the same value, so turning the matrix to global axes leaves the
  // translational part unchanged.
  for (const int i : {0, 1, 2, 7, 8, 9}) mass(i, i) = half_mass;
  // DOFs 4, 5, 11 and 12 stay zero, so this matrix is singular and cannot be inverted by itself.
  for (const int i : {3, 10}) mass(i, i) = half_twist;
  return mass;
}

}  // namespace keld::elements
