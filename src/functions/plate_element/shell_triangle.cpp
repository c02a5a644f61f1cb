/*
 * Turns three global corners into a flat triangle's local stiffness. triangle_geometry comes
 * first: it rejects triangles without area and flattens the rest to 2D corners, and the strain
 * matrices divide by area or side length without testing again. plate_local_stiffness then takes
 * the membrane block and one of the two bending blocks, each an area times Bᵀ·D·B, and scatters
 * them into 18 × 18 by the DOF tables. The drilling spring follows, and the offset transform comes
 * last because it mixes the blocks. The functions share no mutable state.
 */
#include "functions/plate_element/shell_triangle.h"

#include <cmath>

namespace keld::plate_element {

namespace {

// Below these (absolute, m and m²) a triangle has no plane or no area.
constexpr double kGeometryTolerance = 1e-9;
// Offsets not longer than this (m) leave the matrix as it is.
constexpr double kOffsetTolerance = 1e-9;
// Drilling spring per unit G·t·A: enough to keep rz from being singular in a
// flat mesh, small enough not to stiffen the membrane noticeably.
constexpr double kDrillingFactor = 1e-3;
// Transverse shear correction factor of a homogeneous plate.
constexpr double kShearCorrection = 5.0 / 6.0;

// The rz index of each node, 6i + 5. These are the indices that kMembraneDofs and kBendingDofs
// leave out, so the three tables cover all 18 rows without overlap.
constexpr std::array<int, 3> kDrillingDofs{5, 11, 17};

// Signed 2A = x21·y31 − x31·y21 of the local corners.
double twice_signed_area(const LocalCorners& p) {
  // Positive for counter-clockwise corners: (0, 0), (2, 0), (0, 1) give 2·1 − 0·0 = 2, an area of
  // 1. Strain matrices divide by the signed value, so their gradients hold for either orientation;
  // the stiffness integrals take its absolute value.
  return (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
}

// x_ij = x_i − x_j and y_ij = y_i − y_j of the corners numbered 1, 2, 3.
double x_ij(const LocalCorners& p, int i, int j) { return p[i - 1].x() - p[j - 1].x(); }
double y_ij(const LocalCorners& p, int i, int j) { return p[i - 1].y() - p[j - 1].y(); }

// The six quadratic functions N1..N6 of the discrete Kirchhoff triangle (at
// index 1..6), or one of their derivatives.
using Quadratics = std::array<double, 7>;

// The rotation interpolations Hx (of ry) and Hy (of −rx) for the values (or
// derivatives) n of the quadratic functions; both are linear in n.
std::array<Eigen::Matrix<double, 1, 9>, 2> dkt_h(const DktSides& s, const Quadratics& n) {
  const auto& [a, b, c, d, e] = s;
  // Side k = 4, 5, 6 sits at index k − 4.
  constexpr int k4 = 0;
  constexpr int k5 = 1;
  constexpr int k6 = 2;
  Eigen::Matrix<double, 1, 9> hx;
  // Columns run w, rx, ry for each node, and a node takes only the two sides that meet at it: 5
  // and 6 for node 1, 6 and 4 for node 2, 4 and 5 for node 3. Each side enters two w columns with
  // opposite signs, so equal deflections give no rotation. Entry n[0] is never read.
  hx << 1.5 * (a[k6] * n[6] - a[k5] * n[5]), b[k5] * n[5] + b[k6] * n[6], n[1] - c[k5] * n[5] - c[k6] * n[6],
      1.5 * (a[k4] * n[4] - a[k6] * n[6]), b[k6] * n[6] + b[k4] * n[4], n[2] - c[k6] * n[6] - c[k4] * n[4],
      1.5 * (a[k5] * n[5] - a[k4] * n[4]), b[k4] * n[4] + b[k5] * n[5], n[3] - c[k4] * n[4] - c[k5] * n[5];
  Eigen::Matrix<double, 1, 9> hy;
  // The corner functions sit in the rx columns with a minus because Hy stands for −rx. The ry
  // columns are the negated rx columns of hx.
  hy << 1.5 * (d[k6] * n[6] - d[k5] * n[5]), -n[1] + e[k5] * n[5] + e[k6] * n[6], -(b[k5] * n[5] + b[k6] * n[6]),
      1.5 * (d[k4] * n[4] - d[k6] * n[6]), -n[2] + e[k6] * n[6] + e[k4] * n[4], -(b[k6] * n[6] + b[k4] * n[4]),
      1.5 * (d[k5] * n[5] - d[k4] * n[4]), -n[3] + e[k4] * n[4] + e[k5] * n[5], -(b[k4] * n[4] + b[k5] * n[5]);
  return {hx, hy};
}

// T of a mid-surface offset e along local z: u_mid = u + e·ry,
// v_mid = v − e·rx at every node.
Matrix18 eccentric_offset_transform(double offset) {
  // Only u and v change, w and the rotations pass through: with an offset of 0.1 and ry = 0.01,
  // u_mid = u + 0.001.
  Matrix18 t = Matrix18::Identity();
  for (int node = 0; node < 3; ++node) {
    t(6 * node + 0, 6 * node + 4) = offset;
    t(6 * node + 1, 6 * node + 3) = -offset;
  }
  return t;
}

}  // namespace

std::expected<PlateGeometry, std::string> triangle_geometry(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                                            const Eigen::Vector3d& p3, const PlateElement& plate) {
  const Eigen::Vector3d n = (p2 - p1).cross(p3 - p1);
  const double n_norm = n.norm();
  // The cross product's length is twice the area. It is tested before the division that makes ez a
  // unit vector.
  if (n_norm <= kGeometryTolerance) return std::unexpected(std::string(kDegenerateTriangle));
  PlateGeometry g;
  g.ez = n / n_norm;

  bool have_x = false;
  if (plate.local_x_direction) {
    const Eigen::Vector3d d{(*plate.local_x_direction)[0], (*plate.local_x_direction)[1],
                            (*plate.local_x_direction)[2]};
    // Takes out the part along the normal. A direction along ez leaves nothing, so have_x stays
    // false and ex falls back to the first edge. The given vector is not normalised first, so the
    // tolerance applies to its projection at the length supplied.
    const Eigen::Vector3d in_plane = d - d.dot(g.ez) * g.ez;
    const double length = in_plane.norm();
    if (length > kGeometryTolerance) {
      g.ex = in_plane / length;
      have_x = true;
    }
  }
  if (!have_x) g.ex = (p2 - p1).normalized();
  g.ey = g.ez.cross(g.ex).normalized();

  // Corner 1 is the origin and the others are projected on ex and ey; nothing is lost, as all
  // three lie in the plane. Since ez follows the corner order, they run counter-clockwise whatever
  // direction ex took.
  g.corners[0] = Eigen::Vector2d::Zero();
  g.corners[1] = Eigen::Vector2d{(p2 - p1).dot(g.ex), (p2 - p1).dot(g.ey)};
  g.corners[2] = Eigen::Vector2d{(p3 - p1).dot(g.ex), (p3 - p1).dot(g.ey)};
  g.area = std::abs(g.corners[1].x() * g.corners[2].y() - g.corners[2].x() * g.corners[1].y()) / 2.0;
  // Not a repeat of the first test, which saw twice the area: a cross product of 1.5e-9 passes
  // there, but its area of 0.75e-9 stops here.
  if (g.area <= kGeometryTolerance) return std::unexpected(std::string(kNearZeroArea));
  return g;
}

Matrix3 orthotropic_q(const OrthotropicPlateMaterial& m) {
  // With e_x = 10, e_y = 5 and nu_xy = 0.2, d = 1 − 0.04·0.5 = 0.98, so Q11 ≈ 10.2, Q22 ≈ 5.1 and
  // Q12 ≈ 1.02. Equal moduli bring back the isotropic 1 − ν².
  const double d = 1.0 - m.nu_xy * m.nu_xy * m.e_y / m.e_x;
  Matrix3 q = Matrix3::Zero();
  q(0, 0) = m.e_x / d;
  q(1, 1) = m.e_y / d;
  q(0, 1) = m.nu_xy * m.e_y / d;
  q(1, 0) = q(0, 1);
  q(2, 2) = m.g_xy;
  return q;
}

Matrix3 bending_constitutive(const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod, double nu) {
  if (orthotropic) return orthotropic_q(*orthotropic);
  Matrix3 c;
  c << 1.0, nu, 0.0, nu, 1.0, 0.0, 0.0, 0.0, (1.0 - nu) / 2.0;
  return e_mod / (1.0 - nu * nu) * c;
}

Matrix3 membrane_constitutive(PlaneState plane_state, const std::optional<OrthotropicPlateMaterial>& orthotropic,
                              double e_mod, double nu) {
  // Only isotropic plane strain goes past this line. For ν = 0.3 its first entry is
  // 0.7·E/(1.3·0.4) ≈ 1.35·E, against E/0.91 ≈ 1.10·E in plane stress.
  if (orthotropic || plane_state == PlaneState::PlaneStress) return bending_constitutive(orthotropic, e_mod, nu);
  Matrix3 c;
  c << 1.0 - nu, nu, 0.0, nu, 1.0 - nu, 0.0, 0.0, 0.0, (1.0 - 2.0 * nu) / 2.0;
  return e_mod / ((1.0 + nu) * (1.0 - 2.0 * nu)) * c;
}

MembraneB cst_b_matrix(const LocalCorners& p) {
  const double y23 = y_ij(p, 2, 3), y31 = y_ij(p, 3, 1), y12 = y_ij(p, 1, 2);
  const double x32 = x_ij(p, 3, 2), x13 = x_ij(p, 1, 3), x21 = x_ij(p, 2, 1);
  MembraneB b;
  // The u columns and the v columns each sum to zero in every row, as y23 + y31 + y12 = 0 and x32
  // + x13 + x21 = 0, so a rigid translation causes no strain.
  b << y23, 0.0, y31, 0.0, y12, 0.0,  //
      0.0, x32, 0.0, x13, 0.0, x21,   //
      x32, y23, x13, y31, x21, y12;
  return b / twice_signed_area(p);
}

Matrix6 cst_stiffness(const LocalCorners& corners, PlaneState plane_state,
                      const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod, double nu,
                      double thickness) {
  const MembraneB b = cst_b_matrix(corners);
  const Matrix3 c = thickness * membrane_constitutive(plane_state, orthotropic, e_mod, nu);
  const double area = std::abs(twice_signed_area(corners)) / 2.0;
  // The strain is constant over the triangle, so area times the product is the whole integral.
  return area * (b.transpose() * c * b);
}

DktSides dkt_geometry(const LocalCorners& p) {
  DktSides s;
  // The order of each pair matters: swapping the ends of a side flips a and d but not b, c and e,
  // and dkt_h relies on these signs. For side 12 from (0, 0) to (2, 0), x = −2 and l2 = 4, giving
  // a = 0.5, c = 0.25 and e = −0.5.
  constexpr std::array<std::array<int, 2>, 3> kSides{{{2, 3}, {3, 1}, {1, 2}}};
  for (int k = 0; k < 3; ++k) {
    const double x = x_ij(p, kSides[k][0], kSides[k][1]);
    const double y = y_ij(p, kSides[k][0], kSides[k][1]);
    const double l2 = x * x + y * y;
    s.a[k] = -x / l2;
    s.b[k] = 0.75 * x * y / l2;
    s.c[k] = (x * x / 4.0 - y * y / 2.0) / l2;
    s.d[k] = -y / l2;
    s.e[k] = (y * y / 4.0 - x * x / 2.0) / l2;
  }
  return s;
}

CurvatureB dkt_b_matrix(const DktSides& sides, const LocalCorners& p, double xi, double eta) {
  const double l = 1.0 - xi - eta;  // area coordinate of node 1
  // ∂N/∂ξ and ∂N/∂η of N1 = 2L(L − ½), N2 = ξ(2ξ − 1), N3 = η(2η − 1),
  // N4 = 4ξη, N5 = 4ηL, N6 = 4ξL.
  const Quadratics n_xi{0.0, 1.0 - 4.0 * l, 4.0 * xi - 1.0, 0.0, 4.0 * eta, -4.0 * eta, 4.0 * (l - xi)};
  const Quadratics n_eta{0.0, 1.0 - 4.0 * l, 0.0, 4.0 * eta - 1.0, 4.0 * xi, 4.0 * (l - eta), -4.0 * xi};
  const auto [hx_xi, hy_xi] = dkt_h(sides, n_xi);
  const auto [hx_eta, hy_eta] = dkt_h(sides, n_eta);

  const double x31 = x_ij(p, 3, 1), x12 = x_ij(p, 1, 2);
  const double y31 = y_ij(p, 3, 1), y12 = y_ij(p, 1, 2);
  CurvatureB b;
  // Chain rule, still without the 1/2A: ∂/∂x = y31·∂/∂ξ + y12·∂/∂η and ∂/∂y = −x31·∂/∂ξ −
  // x12·∂/∂η.
  b.row(0) = y31 * hx_xi + y12 * hx_eta;
  b.row(1) = -x31 * hy_xi - x12 * hy_eta;
  b.row(2) = -x31 * hx_xi - x12 * hx_eta + y31 * hy_xi + y12 * hy_eta;
  // The minus turns derivatives of Hx (ry) and Hy (−rx) into the curvature signs that
  // mindlin_curvature_matrix also uses.
  return -b / twice_signed_area(p);
}

Matrix9 dkt_stiffness(const LocalCorners& corners, const std::optional<OrthotropicPlateMaterial>& orthotropic,
                      double e_mod, double nu, double thickness) {
  const DktSides sides = dkt_geometry(corners);
  const Matrix3 d = bending_constitutive(orthotropic, e_mod, nu) * (thickness * thickness * thickness / 12.0);
  const double area = std::abs(twice_signed_area(corners)) / 2.0;
  // Three-point rule, exact for the quadratic integrand.
  constexpr std::array<std::array<double, 2>, 3> kPoints{{{1.0 / 6.0, 1.0 / 6.0}, {2.0 / 3.0, 1.0 / 6.0},
                                                          {1.0 / 6.0, 2.0 / 3.0}}};
  Matrix9 k = Matrix9::Zero();
  for (const auto& [xi, eta] : kPoints) {
    const CurvatureB b = dkt_b_matrix(sides, corners, xi, eta);
    k += b.transpose() * d * b;
  }
  return (area / 3.0) * k;
}

ShapeGradients linear_shape_gradients(const LocalCorners& p) {
  const double two_a = twice_signed_area(p);
  ShapeGradients g;
  g.dx = {y_ij(p, 2, 3) / two_a, y_ij(p, 3, 1) / two_a, y_ij(p, 1, 2) / two_a};
  g.dy = {x_ij(p, 3, 2) / two_a, x_ij(p, 1, 3) / two_a, x_ij(p, 2, 1) / two_a};
  g.area = std::abs(two_a) / 2.0;
  return g;
}

CurvatureB mindlin_curvature_matrix(const ShapeGradients& g) {
  // The w columns stay zero: in this triangle deflection gains stiffness only through
  // shear_gap_matrix.
  CurvatureB b = CurvatureB::Zero();
  for (int i = 0; i < 3; ++i) {
    b(1, 3 * i + 1) = g.dy[i];
    b(2, 3 * i + 1) = g.dx[i];
    b(0, 3 * i + 2) = -g.dx[i];
    b(2, 3 * i + 2) = -g.dy[i];
  }
  return b;
}

ShearB shear_gap_matrix(const LocalCorners& p, const ShapeGradients& g) {
  ShearB b = ShearB::Zero();
  // Both gaps contain −w_1, which gives −(g2 + g3); that equals the gradient of N1 because the
  // three gradients sum to zero.
  b.col(0) << g.dx[0], g.dy[0];
  for (int j = 1; j < 3; ++j) {
    const Eigen::Vector2d gj{g.dx[j], g.dy[j]};
    const double xj1 = p[j].x() - p[0].x();
    const double yj1 = p[j].y() - p[0].y();
    // Node 1's rotations enter both gaps, so these columns accumulate, while nodes 2 and 3 have
    // their own. A rigid tilt w = x with ry = −1 everywhere gives gaps x_j1 − x_j1 = 0, hence no
    // shear.
    b.col(1) += -0.5 * yj1 * gj;
    b.col(2) += 0.5 * xj1 * gj;
    b.col(3 * j) = gj;
    b.col(3 * j + 1) = -0.5 * yj1 * gj;
    b.col(3 * j + 2) = 0.5 * xj1 * gj;
  }
  return b;
}

std::array<double, 2> shear_moduli(const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod,
                                   double nu) {
  if (orthotropic) {
    return {orthotropic->g_xz.value_or(orthotropic->g_xy), orthotropic->g_yz.value_or(orthotropic->g_xy)};
  }
  const double g = e_mod / (2.0 * (1.0 + nu));
  return {g, g};
}

Matrix9 mindlin_stiffness(const LocalCorners& corners, const std::optional<OrthotropicPlateMaterial>& orthotropic,
                          double e_mod, double nu, double thickness, double bending_factor, double shear_factor) {
  const ShapeGradients g = linear_shape_gradients(corners);
  const CurvatureB bb = mindlin_curvature_matrix(g);
  const ShearB bs = shear_gap_matrix(corners, g);
  const Matrix3 db = bending_constitutive(orthotropic, e_mod, nu) * (thickness * thickness * thickness / 12.0);
  const auto [g_xz, g_yz] = shear_moduli(orthotropic, e_mod, nu);
  const Eigen::Matrix2d ds =
      Eigen::Vector2d{kShearCorrection * g_xz * thickness, kShearCorrection * g_yz * thickness}.asDiagonal();
  const Matrix9 k_bending = g.area * bending_factor * (bb.transpose() * db * bb);
  const Matrix9 k_shear = g.area * shear_factor * (bs.transpose() * ds * bs);
  return k_bending + k_shear;
}

Matrix18 plate_local_stiffness(const PlateGeometry& geometry, PlateBehavior behavior, PlateTheory theory,
                               PlaneState plane_state, const std::optional<OrthotropicPlateMaterial>& orthotropic,
                               double e_mod, double nu, double thickness, double offset,
                               const PlateStiffnessModifiers& modifiers) {
  const LocalCorners& corners = geometry.corners;
  const Matrix6 k_membrane =
      modifiers.membrane * cst_stiffness(corners, plane_state, orthotropic, e_mod, nu, thickness);

  const bool shell = behavior == PlateBehavior::Shell;
  const double f_b = shell ? modifiers.bending : kMembraneBendingFactor;
  const double f_s = shell ? modifiers.shear : kMembraneBendingFactor;
  // The shear-deformable triangle takes both factors inside, as its two parts scale separately.
  // The Kirchhoff one has only bending to scale, so f_s has no effect on it.
  const Matrix9 k_bending = theory == PlateTheory::Mindlin
                                ? mindlin_stiffness(corners, orthotropic, e_mod, nu, thickness, f_b, f_s)
                                : Matrix9(f_b * dkt_stiffness(corners, orthotropic, e_mod, nu, thickness));

  Matrix18 k = Matrix18::Zero();
  for (int i = 0; i < 6; ++i) {
    // The tables map block indices to DOFs: k_membrane(2, 3) lands at (6, 7), u2 against v2.
    // Membrane and bending stay uncoupled until the offset is applied.
    for (int j = 0; j < 6; ++j) k(kMembraneDofs[i], kMembraneDofs[j]) += k_membrane(i, j);
  }
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) k(kBendingDofs[i], kBendingDofs[j]) += k_bending(i, j);
  }

  // Uses e_mod and nu even when an orthotropic material is given, so they must be meaningful then
  // too: e_mod = 0 would leave rz without stiffness.
  const double g_mod = e_mod / (2.0 * (1.0 + nu));
  const double k_drill = kDrillingFactor * g_mod * thickness * geometry.area;
  for (int i = 0; i < 3; ++i) {
    // The fractions are the area means of N_i·N_j. Each row sums to k_drill/3, so turning all
    // three nodes together about z is resisted as well.
    for (int j = 0; j < 3; ++j) k(kDrillingDofs[i], kDrillingDofs[j]) += i == j ? k_drill / 6.0 : k_drill / 12.0;
  }

  if (std::abs(offset) > kOffsetTolerance) {
    const Matrix18 t = eccentric_offset_transform(offset);
    // Applied to the assembled matrix because it couples membrane and bending: the ry diagonal
    // gains offset² times the u diagonal, a hundredth of it for 0.1. Eigen evaluates the product
    // into a temporary, so k may stand on both sides; noalias() would break this.
    k = t.transpose() * k * t;
  }
  return k;
}

}  // namespace keld::plate_element
