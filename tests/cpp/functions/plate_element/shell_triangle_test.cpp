// Shell triangle: the local frame, the constitutive matrices, and the local
// stiffness of its membrane, bending, drilling, behaviour, modifiers and
// offset parts, checked by patch tests and closed forms.
#include "functions/plate_element/shell_triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "functions/plate_element/plate_element.h"
#include "support/matrix_checks.h"

namespace keld::plate_element {
namespace shell_triangle_test {

using test::rel;

constexpr double kE = 2.0e11;
constexpr double kNu = 0.3;
constexpr double kT = 0.02;

PlateElement element(PlateTheory theory = PlateTheory::Kirchhoff) {
  PlateElement p;
  p.id = 1;
  p.node_ids = {1, 2, 3};
  p.material = 1;
  p.thickness = kT;
  p.theory = theory;
  return p;
}

double max_abs(const Eigen::MatrixXd& m) { return m.cwiseAbs().maxCoeff(); }

double asymmetry(const Eigen::MatrixXd& k) { return max_abs(k - k.transpose()) / max_abs(k); }

// A distorted triangle in the local plane (counter-clockwise).
LocalCorners skewed_corners() { return {Eigen::Vector2d{0.0, 0.0}, {1.3, 0.2}, {0.4, 0.9}}; }

PlateGeometry skewed_geometry() {
  const auto g = triangle_geometry({0.0, 0.0, 0.0}, {1.3, 0.2, 0.0}, {0.4, 0.9, 0.0}, element());
  EXPECT_TRUE(g.has_value());
  return *g;
}

// ---- Local frame

struct FrameCase {
  const char* name;
  std::array<Eigen::Vector3d, 3> corners;
  std::optional<std::array<double, 3>> local_x;
  Eigen::Vector3d ex, ey, ez;
};

TEST(ShellTriangle, LocalFrame) {
  const double s = 1.0 / std::sqrt(2.0);
  const Eigen::Vector3d o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  const std::vector<FrameCase> cases{
      {"unit corners", {o, x, y}, std::nullopt, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"reversed order", {o, y, x}, std::nullopt, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"direction along the normal falls back", {o, x, y}, std::array<double, 3>{0, 0, 2}, {1, 0, 0}, {0, 1, 0},
       {0, 0, 1}},
      {"direction projected", {o, x, y}, std::array<double, 3>{1, 1, 5}, {s, s, 0}, {-s, s, 0}, {0, 0, 1}},
  };
  for (const FrameCase& c : cases) {
    PlateElement p = element();
    p.local_x_direction = c.local_x;
    const auto g = triangle_geometry(c.corners[0], c.corners[1], c.corners[2], p);
    ASSERT_TRUE(g.has_value()) << c.name << ": " << g.error();
    EXPECT_LT((g->ex - c.ex).norm(), 1e-15) << c.name;
    EXPECT_LT((g->ey - c.ey).norm(), 1e-15) << c.name;
    EXPECT_LT((g->ez - c.ez).norm(), 1e-15) << c.name;
    EXPECT_DOUBLE_EQ(g->area, 0.5) << c.name;
    // Counter-clockwise in the local frame, node 1 at the origin.
    EXPECT_EQ(g->corners[0], Eigen::Vector2d::Zero()) << c.name;
    EXPECT_NEAR(g->corners[1].x() * g->corners[2].y() - g->corners[2].x() * g->corners[1].y(), 1.0, 1e-15);
  }
  const auto unit = triangle_geometry(o, x, y, element());
  EXPECT_EQ(unit->corners[1], Eigen::Vector2d(1, 0));
  EXPECT_EQ(unit->corners[2], Eigen::Vector2d(0, 1));
}

// |n| = 2A: twice the area at most 1e-9 is degenerate; above that, an area
// of at most 1e-9 is still too small.
TEST(ShellTriangle, GeometryErrors) {
  const struct {
    Eigen::Vector3d p3;
    std::string_view message;
  } cases[] = {
      {{2.0, 0.0, 0.0}, "Plate element triangle is degenerate."},
      {{0.5, 1e-9, 0.0}, "Plate element triangle is degenerate."},
      {{0.5, 1.5e-9, 0.0}, "Plate element triangle has near-zero area."},
      {{0.5, 2e-9, 0.0}, "Plate element triangle has near-zero area."},
  };
  for (const auto& c : cases) {
    const auto g = triangle_geometry({0, 0, 0}, {1, 0, 0}, c.p3, element());
    ASSERT_FALSE(g.has_value()) << c.p3.transpose();
    EXPECT_EQ(g.error(), c.message);
  }
  EXPECT_TRUE(triangle_geometry({0, 0, 0}, {1, 0, 0}, {0.5, 2.5e-9, 0.0}, element()).has_value());
}

// ---- Constitutive matrices

// An orthotropic material with isotropic constants matches the isotropic
// membrane and bending matrices under plane stress; plane strain changes
// only the isotropic membrane.
TEST(ShellTriangle, OrthotropicWithIsotropicConstantsMatchesPlaneStress) {
  const OrthotropicPlateMaterial iso_like{kE, kE, kE / (2.0 * (1.0 + kNu)), std::nullopt, std::nullopt, kNu};
  const std::optional<OrthotropicPlateMaterial> ortho = iso_like;
  const Matrix3 plane_stress = membrane_constitutive(PlaneState::PlaneStress, std::nullopt, kE, kNu);
  EXPECT_LT(max_abs(orthotropic_q(iso_like) - plane_stress), 1e-15 * kE);
  EXPECT_LT(max_abs(bending_constitutive(ortho, kE, kNu) - plane_stress), 1e-15 * kE);
  EXPECT_EQ(bending_constitutive(std::nullopt, kE, kNu), plane_stress);
  EXPECT_EQ(membrane_constitutive(PlaneState::PlaneStrain, ortho, kE, kNu), orthotropic_q(iso_like));

  // Plane strain: σx/εx = E(1 − ν)/((1 + ν)(1 − 2ν)), shear modulus G.
  const Matrix3 plane_strain = membrane_constitutive(PlaneState::PlaneStrain, std::nullopt, kE, kNu);
  EXPECT_LT(rel(plane_strain(0, 0), kE * 0.7 / (1.3 * 0.4)), 1e-15);
  EXPECT_LT(rel(plane_strain(2, 2), kE / 2.6), 1e-15);

  const PlateGeometry g = skewed_geometry();
  const PlateStiffnessModifiers unit;
  for (const PlaneState state : {PlaneState::PlaneStress, PlaneState::PlaneStrain}) {
    for (const PlateTheory theory : {PlateTheory::Mindlin, PlateTheory::Kirchhoff}) {
      const Matrix18 k_iso = plate_local_stiffness(g, PlateBehavior::Shell, theory, state, std::nullopt, kE, kNu,
                                                   kT, 0.0, unit);
      const Matrix18 k_ortho =
          plate_local_stiffness(g, PlateBehavior::Shell, theory, state, ortho, kE, kNu, kT, 0.0, unit);
      const double difference = max_abs(k_iso - k_ortho) / max_abs(k_iso);
      if (state == PlaneState::PlaneStress) {
        EXPECT_LT(difference, 1e-14);
      } else {
        EXPECT_GT(difference, 0.1);
      }
    }
  }
}

// The transverse shear moduli of an orthotropic material fall back to g_xy.
TEST(ShellTriangle, ShearModuli) {
  OrthotropicPlateMaterial m{3e10, 1e10, 4e9, std::nullopt, 2e9, 0.25};
  EXPECT_EQ(shear_moduli(m, kE, kNu), (std::array<double, 2>{4e9, 2e9}));
  m.g_xz = 1e9;
  EXPECT_EQ(shear_moduli(m, kE, kNu), (std::array<double, 2>{1e9, 2e9}));
  EXPECT_EQ(shear_moduli(std::nullopt, kE, kNu), (std::array<double, 2>{kE / 2.6, kE / 2.6}));
}

// ---- Patch tests

// Four triangles fanned around an off-centre interior node of a distorted
// quadrilateral, in a tilted plane: node 4 is interior.
struct Patch {
  std::vector<Eigen::Vector2d> plane;  // coordinates in the patch plane
  std::vector<std::array<int, 3>> triangles;
  Eigen::Vector3d origin{0.3, -0.2, 1.1};
  Eigen::Vector3d e1, e2, normal;

  Patch() {
    plane = {{0.0, 0.0}, {2.0, 0.3}, {2.4, 1.9}, {-0.2, 1.5}, {0.9, 0.7}};
    triangles = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    const Eigen::Matrix3d r = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 0.5).normalized()).toRotationMatrix();
    e1 = r.col(0);
    e2 = r.col(1);
    normal = r.col(2);
  }
  Eigen::Vector3d point(int i) const { return origin + plane[i].x() * e1 + plane[i].y() * e2; }

  // K of the patch in the seven-DOF layout (global axes).
  Eigen::MatrixXd stiffness(PlateTheory theory) const {
    Eigen::MatrixXd k = Eigen::MatrixXd::Zero(35, 35);
    for (const auto& c : triangles) {
      const auto kt = triangle_global_k({point(c[0]), point(c[1]), point(c[2])}, element(theory),
                                        PlateBehavior::Shell, kE, kNu, kT, 0.0, theory, PlaneState::PlaneStress,
                                        std::nullopt, PlateStiffnessModifiers{});
      EXPECT_TRUE(kt.has_value());
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) k.block<7, 7>(7 * c[i], 7 * c[j]) += kt->block<7, 7>(7 * i, 7 * j);
      }
    }
    return k;
  }
};

// Uniform stretch εx along the patch's first axis: every triangle gives
// nx = E·t·ε/(1 − ν²), ny = ν·nx, nxy = 0; K·u is zero at the interior node
// and equals the boundary tractions at the corners (each edge's traction
// shared equally by its two ends).
TEST(ShellTriangle, MembranePatchUnderUniformStretch) {
  const Patch patch;
  constexpr double kStrain = 1e-3;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(35);
  for (int i = 0; i < 5; ++i) u.segment<3>(7 * i) = kStrain * patch.plane[i].x() * patch.e1;
  const double nx = kE * kT * kStrain / (1.0 - kNu * kNu);

  for (const PlateTheory theory : {PlateTheory::Mindlin, PlateTheory::Kirchhoff}) {
    const Eigen::VectorXd f = patch.stiffness(theory) * u;
    const double scale = nx * 2.0;
    EXPECT_LT(f.segment<7>(28).norm(), 1e-12 * scale);
    // Stress resultant in the patch plane (n_xx = nx, n_yy = ν·nx).
    Eigen::Matrix2d n;
    n << nx, 0.0, 0.0, kNu * nx;
    for (int i = 0; i < 4; ++i) {
      Eigen::Vector2d traction = Eigen::Vector2d::Zero();
      for (const int j : {(i + 3) % 4, (i + 1) % 4}) {
        // Outward normal times length of the edge i–j of the counter-clockwise boundary.
        const Eigen::Vector2d edge = j == (i + 1) % 4 ? patch.plane[j] - patch.plane[i] : patch.plane[i] - patch.plane[j];
        traction += 0.5 * n * Eigen::Vector2d{edge.y(), -edge.x()};
      }
      const Eigen::Vector3d expected = traction.x() * patch.e1 + traction.y() * patch.e2;
      EXPECT_LT((f.segment<3>(7 * i) - expected).norm(), 1e-12 * scale) << i;
      EXPECT_LT(f.segment<4>(7 * i + 3).norm(), 1e-12 * scale) << i;
    }
  }

  // The same resultant from the strain matrix of each triangle, in its frame.
  for (const auto& c : patch.triangles) {
    const auto g = triangle_geometry(patch.point(c[0]), patch.point(c[1]), patch.point(c[2]), element());
    ASSERT_TRUE(g.has_value());
    Eigen::Matrix<double, 6, 1> um;
    for (int i = 0; i < 3; ++i) {
      const Eigen::Vector3d ui = u.segment<3>(7 * c[i]);
      um.segment<2>(2 * i) << ui.dot(g->ex), ui.dot(g->ey);
    }
    const Eigen::Vector3d resultant =
        kT * membrane_constitutive(PlaneState::PlaneStress, std::nullopt, kE, kNu) * cst_b_matrix(g->corners) * um;
    // Rotate the patch-plane resultant into the triangle's frame.
    const double cos = g->ex.dot(patch.e1), sin = g->ex.dot(patch.e2);
    const double ny = kNu * nx;
    const Eigen::Vector3d expected{nx * cos * cos + ny * sin * sin, nx * sin * sin + ny * cos * cos,
                                   (ny - nx) * sin * cos};
    EXPECT_LT((resultant - expected).norm(), 1e-12 * nx);
  }
}

// A quadratic deflection w = a·x² + b·y² + c·xy with its Kirchhoff rotations
// (rx = ∂w/∂y, ry = −∂w/∂x) has the constant curvature (2a, 2b, 2c): the
// discrete Kirchhoff curvature matrix gives it at any point and the
// linear triangle's everywhere, with zero shear gaps. A linear w with
// constant rotations has the shear strains ∂w/∂x + ry and ∂w/∂y − rx.
TEST(ShellTriangle, BendingStrainMatricesExactForPatchFields) {
  const LocalCorners p = skewed_corners();
  constexpr double a = 0.7, b = -0.4, c = 1.1;
  Eigen::Matrix<double, 9, 1> quadratic;
  for (int i = 0; i < 3; ++i) {
    const double x = p[i].x(), y = p[i].y();
    quadratic.segment<3>(3 * i) << a * x * x + b * y * y + c * x * y, 2 * b * y + c * x, -(2 * a * x + c * y);
  }
  const Eigen::Vector3d curvature{2 * a, 2 * b, 2 * c};
  const DktSides sides = dkt_geometry(p);
  for (const auto& [xi, eta] : {std::pair{1.0 / 6, 1.0 / 6}, {2.0 / 3, 1.0 / 6}, {0.0, 0.0}, {0.3, 0.55}}) {
    EXPECT_LT((dkt_b_matrix(sides, p, xi, eta) * quadratic - curvature).norm(), 1e-13) << xi << "," << eta;
  }
  const ShapeGradients g = linear_shape_gradients(p);
  EXPECT_DOUBLE_EQ(g.area, 0.5 * (1.3 * 0.9 - 0.4 * 0.2));
  EXPECT_LT((mindlin_curvature_matrix(g) * quadratic - curvature).norm(), 1e-13);
  EXPECT_LT((shear_gap_matrix(p, g) * quadratic).norm(), 1e-13);

  constexpr double gx = 0.02, gy = -0.03, rx = 0.011, ry = 0.004;
  Eigen::Matrix<double, 9, 1> linear;
  for (int i = 0; i < 3; ++i) linear.segment<3>(3 * i) << gx * p[i].x() + gy * p[i].y(), rx, ry;
  EXPECT_LT((shear_gap_matrix(p, g) * linear - Eigen::Vector2d{gx + ry, gy - rx}).norm(), 1e-15);
}

// The constant-curvature field on the distorted patch: the interior node is
// in equilibrium (every DOF, bending and membrane) for both triangles.
TEST(ShellTriangle, BendingPatchInteriorNodeInEquilibrium) {
  const Patch patch;
  constexpr double a = 0.02, b = -0.01, c = 0.015;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(35);
  for (int i = 0; i < 5; ++i) {
    const double x = patch.plane[i].x(), y = patch.plane[i].y();
    const double w = a * x * x + b * y * y + c * x * y;
    const double rx = 2 * b * y + c * x;     // ∂w/∂y, about the first axis
    const double ry = -(2 * a * x + c * y);  // −∂w/∂x, about the second axis
    u.segment<3>(7 * i) = w * patch.normal;
    u.segment<3>(7 * i + 3) = rx * patch.e1 + ry * patch.e2;
  }
  for (const PlateTheory theory : {PlateTheory::Mindlin, PlateTheory::Kirchhoff}) {
    // Against the size of the terms K·u sums (the shear stiffness of the
    // shear-deformable triangle is about 1e3 times its bending stiffness).
    const Eigen::MatrixXd k = patch.stiffness(theory);
    const Eigen::VectorXd f = k * u;
    EXPECT_LT(f.segment<7>(28).norm(), 1e-13 * max_abs(k) * u.norm()) << static_cast<int>(theory);
  }
}

// ---- Rigid-body motions

// Six rigid motions of a skewed triangle in space (offset or not, either
// theory): translations and rotations about in-plane axes give no force; a
// rotation θ about the normal meets only the drilling spring, k/3·θ per node
// about the normal (k = 1e-3·G·t·A), since the spring ties rz to the ground.
TEST(ShellTriangle, RigidMotionsThroughGlobalMatrix) {
  const std::array<Eigen::Vector3d, 3> p{Eigen::Vector3d{0.2, -0.1, 0.3}, {1.4, 0.3, 0.9}, {0.1, 1.2, 1.6}};
  PlateElement e = element();
  e.local_x_direction = std::array<double, 3>{1.0, 0.2, 0.0};
  const auto g = triangle_geometry(p[0], p[1], p[2], e);
  ASSERT_TRUE(g.has_value());
  const double k_drill = 1e-3 * kE / (2.0 * (1.0 + kNu)) * kT * g->area;
  const Eigen::Vector3d centre = (p[0] + p[1] + p[2]) / 3.0;
  for (const PlateTheory theory : {PlateTheory::Mindlin, PlateTheory::Kirchhoff}) {
    for (const double offset : {0.0, 0.05}) {
      const auto k = triangle_global_k(p, e, PlateBehavior::Shell, kE, kNu, kT, offset, theory,
                                       PlaneState::PlaneStress, std::nullopt, PlateStiffnessModifiers{});
      ASSERT_TRUE(k.has_value());
      const double scale = max_abs(*k);
      for (int mode = 0; mode < 6; ++mode) {
        const Eigen::Vector3d axis = Eigen::Vector3d::Unit(mode % 3);
        Eigen::Matrix<double, 21, 1> r = Eigen::Matrix<double, 21, 1>::Zero();
        Eigen::Matrix<double, 21, 1> expected = Eigen::Matrix<double, 21, 1>::Zero();
        for (int i = 0; i < 3; ++i) {
          if (mode < 3) {
            r.segment<3>(7 * i) = axis;
          } else {
            r.segment<3>(7 * i) = axis.cross(p[i] - centre);
            r.segment<3>(7 * i + 3) = axis;
            expected.segment<3>(7 * i + 3) = k_drill / 3.0 * axis.dot(g->ez) * g->ez;
          }
        }
        EXPECT_LT((*k * r - expected).norm(), 1e-12 * scale)
            << "theory " << static_cast<int>(theory) << " offset " << offset << " mode " << mode;
      }
    }
  }
}

// ---- Assembly of the local matrix

constexpr std::array<int, 6> kMembrane{0, 1, 6, 7, 12, 13};
constexpr std::array<int, 9> kBending{2, 3, 4, 8, 9, 10, 14, 15, 16};

template <std::size_t N>
Eigen::MatrixXd block(const Matrix18& k, const std::array<int, N>& dofs) {
  Eigen::MatrixXd b(N, N);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) b(i, j) = k(dofs[i], dofs[j]);
  }
  return b;
}

// The local matrix is the membrane, bending and drilling blocks in their
// places: membrane times m_m, bending times m_b (discrete Kirchhoff) or the
// shear-deformable triangle with m_b and m_s, nothing else coupled.
TEST(ShellTriangle, LocalStiffnessBlocksAndModifiers) {
  const PlateGeometry g = skewed_geometry();
  const PlateStiffnessModifiers mods{0.5, 0.25, 0.125};
  const Matrix6 km = cst_stiffness(g.corners, PlaneState::PlaneStress, std::nullopt, kE, kNu, kT);
  const struct {
    PlateTheory theory;
    Matrix9 bending;
  } cases[] = {
      {PlateTheory::Kirchhoff, 0.25 * dkt_stiffness(g.corners, std::nullopt, kE, kNu, kT)},
      {PlateTheory::Mindlin, mindlin_stiffness(g.corners, std::nullopt, kE, kNu, kT, 0.25, 0.125)},
  };
  for (const auto& c : cases) {
    const Matrix18 k = plate_local_stiffness(g, PlateBehavior::Shell, c.theory, PlaneState::PlaneStress,
                                             std::nullopt, kE, kNu, kT, 0.0, mods);
    EXPECT_LT(asymmetry(k), 1e-15);
    EXPECT_LT(max_abs(block(k, kMembrane) - 0.5 * km), 1e-15 * max_abs(km));
    EXPECT_LT(max_abs(block(k, kBending) - c.bending), 1e-15 * max_abs(c.bending));
    // No membrane–bending coupling without an offset.
    for (const int i : kMembrane) {
      for (const int j : kBending) {
        EXPECT_EQ(k(i, j), 0.0);
      }
    }
  }
  // The shear factor scales only the shear part.
  const Matrix9 bending_only = mindlin_stiffness(g.corners, std::nullopt, kE, kNu, kT, 1.0, 0.0);
  const Matrix9 shear_only = mindlin_stiffness(g.corners, std::nullopt, kE, kNu, kT, 0.0, 1.0);
  const Matrix9 both = mindlin_stiffness(g.corners, std::nullopt, kE, kNu, kT, 1.0, 1.0);
  EXPECT_LT(max_abs(both - bending_only - shear_only), 1e-15 * max_abs(both));
  EXPECT_GT(max_abs(shear_only), 0.0);
  for (int i = 0; i < 9; i += 3) EXPECT_EQ(bending_only.row(i).cwiseAbs().maxCoeff(), 0.0);  // w has no curvature
}

// `Membrane` keeps 1e-6 of the unit-modifier bending block whatever m_b and
// m_s say; its membrane block still follows m_m.
TEST(ShellTriangle, MembraneBehaviourScalesBendingOnly) {
  const PlateGeometry g = skewed_geometry();
  for (const PlateTheory theory : {PlateTheory::Mindlin, PlateTheory::Kirchhoff}) {
    const Matrix18 shell = plate_local_stiffness(g, PlateBehavior::Shell, theory, PlaneState::PlaneStress,
                                                 std::nullopt, kE, kNu, kT, 0.0, PlateStiffnessModifiers{});
    const Matrix18 membrane = plate_local_stiffness(g, PlateBehavior::Membrane, theory, PlaneState::PlaneStress,
                                                    std::nullopt, kE, kNu, kT, 0.0, {0.5, 3.0, 7.0});
    const Eigen::MatrixXd bending = block(shell, kBending);
    EXPECT_LT(max_abs(block(membrane, kBending) - 1e-6 * bending), 1e-15 * 1e-6 * max_abs(bending));
    EXPECT_LT(max_abs(block(membrane, kMembrane) - 0.5 * block(shell, kMembrane)), 1e-15 * max_abs(shell));
    // Drilling takes neither.
    for (const int i : {5, 11, 17}) EXPECT_EQ(membrane(i, i), shell(i, i));
  }
}

// G·t·A = 12000 gives k = 12: the drilling block is [[2, 1, 1], [1, 2, 1],
// [1, 1, 2]], with every modifier.
TEST(ShellTriangle, DrillingBlock) {
  const auto g = triangle_geometry({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, element());  // A = 0.5
  constexpr double e = 2.5e6, nu = 0.25, t = 0.024;                               // G = 1e6
  const Matrix18 k = plate_local_stiffness(*g, PlateBehavior::Shell, PlateTheory::Mindlin, PlaneState::PlaneStress,
                                           std::nullopt, e, nu, t, 0.0, {0.1, 0.2, 0.3});
  Eigen::Matrix3d expected;
  expected << 2, 1, 1, 1, 2, 1, 1, 1, 2;
  EXPECT_LT(max_abs(block(k, std::array<int, 3>{5, 11, 17}) - expected), 1e-12);
  // rz couples with nothing else.
  for (const int i : {5, 11, 17}) {
    for (int j = 0; j < 18; ++j) {
      if (j != 5 && j != 11 && j != 17) {
        EXPECT_EQ(k(i, j), 0.0);
      }
    }
  }
}

// An offset of 1e-10 changes nothing; 0.05 couples u and v with the
// rotations and stays symmetric (its rigid motions: RigidMotionsThroughGlobalMatrix).
TEST(ShellTriangle, EccentricOffset) {
  const PlateGeometry g = skewed_geometry();
  const auto local = [&](double offset) {
    return plate_local_stiffness(g, PlateBehavior::Shell, PlateTheory::Kirchhoff, PlaneState::PlaneStress,
                                 std::nullopt, kE, kNu, kT, offset, PlateStiffnessModifiers{});
  };
  const Matrix18 plain = local(0.0);
  EXPECT_EQ(local(1e-10), plain);
  EXPECT_EQ(local(-1e-9), plain);
  const Matrix18 shifted = local(0.05);
  EXPECT_LT(asymmetry(shifted), 1e-15);
  EXPECT_NE(shifted(0, 4), 0.0);
  EXPECT_NE(shifted(1, 3), 0.0);
  EXPECT_EQ(plain(0, 4), 0.0);
}

}  // namespace shell_triangle_test
}  // namespace keld::plate_element
