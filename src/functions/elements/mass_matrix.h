#pragma once
// Local mass matrices of a line member, in member axes (element DOF order:
// functions/dofs/element_dofs.h).
//
// m is the translational mass per unit length (kg/m), j the torsional mass
// moment of inertia per unit length ρ (I_y + I_z) (kg·m), L the length
// between the work points (m).
//
// Consistent: the linear shape functions on the axial and twist DOFs and the
// cubic Hermite functions on the bending DOFs (the classic m L / 420
// matrix). Lumped: half the member's mass (and twist inertia) on each end's
// translations (and twist); the bending rotations get nothing. The warping
// DOFs (6, 13) never get mass.

#include "functions/dofs/element_dofs.h"

namespace keld::elements {

[[nodiscard]] dofs::Matrix14 calculate_consistent_mass_matrix_3d(double m, double j, double length);

[[nodiscard]] dofs::Matrix14 calculate_lumped_mass_matrix_3d(double m, double j, double length);

}  // namespace keld::elements
