#pragma once
// The stress resultants of one plate element from its nodal displacements:
// membrane forces, bending and twisting moments and transverse shear
// forces, constant over each of its triangles and averaged by area over
// the element.
//
// Input: the element vector in the seven-DOF layout of plate_element.h
// (global axes). Output (SI): nx, ny, nxy, qx, qy in N/m; mx, my, mxy in
// N·m/m; all in the element's frame, the frame of its first three nodes
// (triangle_geometry). Signs: membrane forces positive in tension; moments
// C_b·t³/12 times the curvature (−∂ry/∂x, ∂rx/∂y, ∂rx/∂x − ∂ry/∂y).
//
// A quadrilateral's resultants are the area-weighted mean of its triangles
// (0, 1, 2) and (0, 2, 3). Each triangle computes them in its own frame,
// whose x axis runs along its own first edge; they are turned into the
// element's frame before the mean, since components in two frames cannot
// be added.

#include <expected>
#include <optional>
#include <span>
#include <string>

#include <Eigen/Core>

#include "functions/plate_element/plate_element.h"
#include "models/results/plate_result.h"

namespace keld::plate_element {

// `u` has 7·n entries for the n nodes of `plate` (3 or 4, kUnsupportedNodeCount
// otherwise); the triangle errors of triangle_geometry are returned.
// `Membrane` elements report zero moments and shears. `Kirchhoff` shell
// elements report NaN shears: the discrete Kirchhoff triangle has no shear
// strain, and its shear comes from equilibrium of the moments around it
// (shear_recovery.h), which one element alone cannot give. The modifiers
// scale the resultants as they scale the stiffness.
[[nodiscard]] std::expected<PlateResultants, std::string> element_resultants(
    const PlateElement& plate, std::span<const Eigen::Vector3d> coords,
    const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod, double nu,
    const Eigen::Ref<const Eigen::VectorXd>& u);

}  // namespace keld::plate_element
