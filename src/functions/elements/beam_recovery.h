#pragma once
// The pieces of beam-member end-force recovery that belong to the element:
// the P-Delta end forces with the geometric stiffness, the suppression of
// P-Delta axes and the axial force of a corotated beam.
//
// Element DOF order: functions/dofs/element_dofs.h. Matrices and vectors are
// in local member axes unless said otherwise.

#include <array>
#include <cstdint>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/elements/truss_element.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_condensation.h"

namespace keld::elements {

// K_g with the P-Delta effect along the named global axes removed: turned
// into global axes (Tᵀ K_g T), the rows and columns of both ends' DOFs along
// each named axis set to 0, and turned back. Unchanged when no axis is
// named.
[[nodiscard]] dofs::Matrix14 suppress_pdelta_axes(const dofs::Matrix14& kg, const dofs::Matrix14& t,
                                                  const std::array<bool, 3>& axes);

// P-Delta end forces in member axes from the elastic K, the geometric K_g,
// the local displacements u and the fixed-end vector f0: the semi-rigid
// recovery with K + K_g. When either axial end DOF is a spring, the spring
// stays out of the geometric part: the elastic recovery with the member's
// own modes plus (A − B) u, where A and B are K + K_g and K condensed with
// the axial springs held. Should either condensation fail, a warning naming
// `member_id` is logged and K + K_g is recovered with the member's modes.
[[nodiscard]] dofs::Vector14 pdelta_end_forces(const dofs::Matrix14& k, const dofs::Matrix14& kg,
                                               const dofs::Vector14& u, const dofs::Vector14& f0,
                                               const hinge_and_release_operations::EndModes& modes,
                                               bool include_span_load,
                                               const hinge_and_release_operations::ReleaseFrames& frames,
                                               const Eigen::Matrix3d& rotation, std::uint32_t member_id);

// The axial force of a corotated beam: k · φ · elongation, φ the series
// factor of its axial end modes (axial_release_series_factor).
[[nodiscard]] double corotational_axial_force(double k, const AxialModes& modes, double elongation);

}  // namespace keld::elements
