#pragma once
// The flat three-node shell triangle in its own local frame: the frame, the
// constitutive matrices and the 18 × 18 local stiffness that joins a
// constant-strain membrane, a plate-bending part (the discrete Kirchhoff
// triangle, or the shear-deformable linear triangle with discrete shear
// gaps), a drilling spring, the stiffness modifiers, the membrane-only
// behaviour and the eccentric offset. Every plate element, triangle or
// quadrilateral, is built from these triangles (plate_element.h).
//
// Local DOF order, six per node, node 1 first:
//
//   6i + 0, 1, 2   u, v, w     translations along local x, y, z
//   6i + 3, 4, 5   rx, ry, rz  right-hand rotations about local x, y, z
//
// The membrane matrices use (u1, v1, u2, v2, u3, v3), the bending matrices
// (w1, rx1, ry1, w2, rx2, ry2, w3, rx3, ry3).
//
// Signs: the curvature vector of both bending triangles is
// (−∂ry/∂x, ∂rx/∂y, ∂rx/∂x − ∂ry/∂y), which for a Kirchhoff plate
// (rx = ∂w/∂y, ry = −∂w/∂x) is (∂²w/∂x², ∂²w/∂y², 2∂²w/∂x∂y); shear strains
// are γxz = ∂w/∂x + ry and γyz = ∂w/∂y − rx. Constitutive matrices have rows
// and columns xx, yy, xy with engineering shear strain.
//
// Units (SI): lengths m, moduli Pa, thickness m; stiffnesses N/m on
// translations, N on translation × rotation, N·m on rotations.
//
// Nothing here tests thickness, E, ν or the orthotropic constants: a zero
// denominator (ν = ±1, ν = 0.5 under plane strain, e_x = 0) gives non-finite
// entries, which the caller's validation is there to prevent. The only
// failures are the two geometry texts below.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "models/members/material.h"
#include "models/plates/plate_element.h"

namespace keld::plate_element {

inline constexpr std::string_view kDegenerateTriangle = "Plate element triangle is degenerate.";
inline constexpr std::string_view kNearZeroArea = "Plate element triangle has near-zero area.";

// Local indices of the membrane and the bending DOFs in the 18-vector.
inline constexpr std::array<int, 6> kMembraneDofs{0, 1, 6, 7, 12, 13};
inline constexpr std::array<int, 9> kBendingDofs{2, 3, 4, 8, 9, 10, 14, 15, 16};

// Bending and transverse shear of a `Membrane` element keep this share of
// their stiffness, so that its rotations are never left without any.
inline constexpr double kMembraneBendingFactor = 1e-6;

using Matrix3 = Eigen::Matrix3d;
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Matrix9 = Eigen::Matrix<double, 9, 9>;
using Matrix18 = Eigen::Matrix<double, 18, 18>;
using MembraneB = Eigen::Matrix<double, 3, 6>;  // (εx, εy, γxy) from (u1, v1, u2, v2, u3, v3)
using CurvatureB = Eigen::Matrix<double, 3, 9>;  // (κx, κy, κxy) from the bending DOFs
using ShearB = Eigen::Matrix<double, 2, 9>;      // (γxz, γyz) from the bending DOFs

// Corner coordinates in the local frame: node 1 at (0, 0).
using LocalCorners = std::array<Eigen::Vector2d, 3>;

// Local frame of one triangle, owned by its caller. Invariant:
// x2·y3 − x3·y2 = 2·area > 0 (the corners run counter-clockwise).
struct PlateGeometry {
  LocalCorners corners;
  Eigen::Vector3d ex;  // local axes, unit vectors in global components
  Eigen::Vector3d ey;
  Eigen::Vector3d ez;
  double area = 0.0;  // m²
};

// The frame of corners p1, p2, p3 (global, in the order of the element's
// nodes): ez along (p2 − p1) × (p3 − p1); ex along the element's
// `local_x_direction` projected onto the plane when that projection is longer
// than 1e-9, else along p2 − p1; ey = ez × ex. kDegenerateTriangle when
// |(p2 − p1) × (p3 − p1)| ≤ 1e-9, kNearZeroArea when the area is ≤ 1e-9
// (both absolute, m²).
[[nodiscard]] std::expected<PlateGeometry, std::string> triangle_geometry(const Eigen::Vector3d& p1,
                                                                          const Eigen::Vector3d& p2,
                                                                          const Eigen::Vector3d& p3,
                                                                          const PlateElement& plate);

// Orthotropic plane-stress matrix: Q11 = e_x/D, Q22 = e_y/D,
// Q12 = Q21 = nu_xy·e_y/D, Q33 = g_xy, with D = 1 − nu_xy²·e_y/e_x.
[[nodiscard]] Matrix3 orthotropic_q(const OrthotropicPlateMaterial& material);

// In-plane stress–strain matrix per unit thickness: Q when the material is
// orthotropic (plane state unused), else the isotropic plane-stress or
// plane-strain matrix of E and ν.
[[nodiscard]] Matrix3 membrane_constitutive(PlaneState plane_state,
                                            const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod,
                                            double nu);

// Bending stress–strain matrix per unit thickness (the caller multiplies by
// t³/12): Q when orthotropic, else always the isotropic plane-stress matrix.
[[nodiscard]] Matrix3 bending_constitutive(const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                           double e_mod, double nu);

// Strain matrix of the constant-strain triangle, (1/2A)·[[y23, 0, y31, 0,
// y12, 0], [0, x32, 0, x13, 0, x21], [x32, y23, x13, y31, x21, y12]] with the
// signed 2A = x21·y31 − x31·y21.
[[nodiscard]] MembraneB cst_b_matrix(const LocalCorners& corners);

// Membrane stiffness A · B_mᵀ (t·C_m) B_m, A = |2A|/2.
[[nodiscard]] Matrix6 cst_stiffness(const LocalCorners& corners, PlaneState plane_state,
                                    const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod,
                                    double nu, double thickness);

// Side coefficients of the discrete Kirchhoff triangle for the sides 4, 5, 6
// (index 0, 1, 2) joining the corners 23, 31, 12 (Batoz, Bathe and Ho):
// with x_ij = x_i − x_j, y_ij = y_i − y_j and l² = x_ij² + y_ij²,
// a = −x_ij/l², b = ¾·x_ij·y_ij/l², c = (x_ij²/4 − y_ij²/2)/l²,
// d = −y_ij/l², e = (y_ij²/4 − x_ij²/2)/l².
struct DktSides {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  std::array<double, 3> c{};
  std::array<double, 3> d{};
  std::array<double, 3> e{};
};

[[nodiscard]] DktSides dkt_geometry(const LocalCorners& corners);

// Curvature matrix of the discrete Kirchhoff triangle at the area
// coordinates ξ (of node 2) and η (of node 3).
[[nodiscard]] CurvatureB dkt_b_matrix(const DktSides& sides, const LocalCorners& corners, double xi, double eta);

// Bending stiffness of the discrete Kirchhoff triangle: (A/3)·Σ B_bᵀ D_b B_b
// over the points (1/6, 1/6), (2/3, 1/6), (1/6, 2/3), D_b = C_b·t³/12. It
// has no transverse shear.
[[nodiscard]] Matrix9 dkt_stiffness(const LocalCorners& corners,
                                    const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod,
                                    double nu, double thickness);

// Gradients of the linear shape functions: dx[i] = ∂N_{i+1}/∂x,
// dy[i] = ∂N_{i+1}/∂y, and the area |2A|/2.
struct ShapeGradients {
  std::array<double, 3> dx{};
  std::array<double, 3> dy{};
  double area = 0.0;
};

[[nodiscard]] ShapeGradients linear_shape_gradients(const LocalCorners& corners);

// Constant curvature matrix of the linear triangle (the sign of the discrete
// Kirchhoff triangle): node i gives (0, 0, 0) for w_i, (0, ∂N_i/∂y, ∂N_i/∂x)
// for rx_i, (−∂N_i/∂x, 0, −∂N_i/∂y) for ry_i.
[[nodiscard]] CurvatureB mindlin_curvature_matrix(const ShapeGradients& g);

// Constant shear-strain matrix from the shear gaps of nodes 2 and 3 against
// node 1: Δ_j = w_j − w_1 + ½(ry_1 + ry_j)·x_j1 − ½(rx_1 + rx_j)·y_j1,
// γxz = Σ_j ∂N_j/∂x·Δ_j, γyz = Σ_j ∂N_j/∂y·Δ_j (j = 2, 3).
[[nodiscard]] ShearB shear_gap_matrix(const LocalCorners& corners, const ShapeGradients& g);

// Transverse shear moduli (G_xz, G_yz): the orthotropic g_xz and g_yz, each
// falling back to g_xy; isotropic E/(2(1 + ν)) for both.
[[nodiscard]] std::array<double, 2> shear_moduli(const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                                 double e_mod, double nu);

// Bending and shear stiffness of the shear-deformable triangle:
// A·f_b·B_bᵀ D_b B_b + A·f_s·B_sᵀ D_s B_s with D_b = C_b·t³/12 and
// D_s = diag(5/6·G_xz·t, 5/6·G_yz·t), one-point integration.
[[nodiscard]] Matrix9 mindlin_stiffness(const LocalCorners& corners,
                                        const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod,
                                        double nu, double thickness, double bending_factor, double shear_factor);

// The 18 × 18 local stiffness of one triangle. `theory` is already resolved
// (`Mindlin` selects the shear-deformable triangle, anything else the
// discrete Kirchhoff one). The membrane part takes m_m; `Shell` scales
// bending by m_b and shear by m_s, `Membrane` both by kMembraneBendingFactor
// whatever the modifiers; the drilling spring k = 1e-3·G·t·A (isotropic G,
// also for an orthotropic material) enters as (k/12)·[[2, 1, 1], [1, 2, 1],
// [1, 1, 2]] on the rz DOFs, untouched by modifiers and behaviour. An offset
// |e| > 1e-9 moves the mid-surface along local z: K becomes Tᵀ K T with the
// mid-surface displacements u + e·ry and v − e·rx.
[[nodiscard]] Matrix18 plate_local_stiffness(const PlateGeometry& geometry, PlateBehavior behavior,
                                             PlateTheory theory, PlaneState plane_state,
                                             const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                             double e_mod, double nu, double thickness, double offset,
                                             const PlateStiffnessModifiers& modifiers);

}  // namespace keld::plate_element
