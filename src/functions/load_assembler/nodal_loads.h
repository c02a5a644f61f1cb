#pragma once
// Concentrated nodal forces and moments into a global load vector.
//
// Node n owns the global DOFs 7 (n − 1) … 7 (n − 1) + 6 (UX, UY, UZ, RX, RY,
// RZ, warping). A force adds direction × magnitude to the node's three
// translations, a moment to its three rotations; the direction is used as
// given (not normalised). A component whose direction entry is exactly 0
// adds nothing, so an infinite magnitude never turns into NaN through a zero
// direction; a NaN direction entry adds its NaN.
#include <span>

#include <Eigen/Core>

#include "models/loads/nodal_load.h"

namespace keld::load_assembler {

// F += the forces. A node id of 0 or one whose DOFs lie beyond F is a broken
// invariant (validation refuses loads on missing nodes): std::logic_error.
void assemble_nodal_loads(std::span<const NodalLoad> loads, Eigen::Ref<Eigen::VectorXd> global);

// F += the moments, on the rotations; the same rules.
void assemble_nodal_moments(std::span<const NodalMoment> moments, Eigen::Ref<Eigen::VectorXd> global);

}  // namespace keld::load_assembler
