// Beam element stiffness in local axes, checked through cantilever solves
// against closed-form results, and its symmetry and rigid-body modes.
#include "functions/elements/beam_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::elements {
namespace beam_element_test {

using namespace test;
using Tip = Seven;

// Cantilever clamped at the start (warping restrained there, free at the
// tip), one element, one load at the tip.
TEST(BeamElement, CantileverTipLoadsMatchClosedForms) {
  constexpr double P = 1.0e4;   // N
  constexpr double M = 5.0e3;   // N·m
  constexpr double L = 4.0;     // m
  constexpr double Ls = 0.15;   // m, short and shear-soft: φz ≈ 2.6 > 2
  struct Case {
    const char* name;
    bool shear;
    double length;
    Tip load;
    Tip expected;
  };
  const Case cases[] = {
      {"axial", false, L, seven(P, 0, 0, 0, 0, 0), seven(P * L / (kE * kA), 0, 0, 0, 0, 0)},
      // x–y plane: RZ = +dv/dx.
      {"Fy", false, L, seven(0, P, 0, 0, 0, 0),
       seven(0, P * L * L * L / (3 * kE * kIz), 0, 0, 0, P * L * L / (2 * kE * kIz))},
      // x–z plane: RY = −dw/dx.
      {"Fz", false, L, seven(0, 0, P, 0, 0, 0),
       seven(0, 0, P * L * L * L / (3 * kE * kIy), 0, -P * L * L / (2 * kE * kIy), 0)},
      // Shear deformation adds P L / (G A_s), a_sz in the x–y plane, a_sy in
      // the x–z plane; the end rotation stays P L² / 2EI.
      {"Fy with shear", true, L, seven(0, P, 0, 0, 0, 0),
       seven(0, P * L * L * L / (3 * kE * kIz) + P * L / (kG * kAsz), 0, 0, 0, P * L * L / (2 * kE * kIz))},
      {"Fz with shear", true, L, seven(0, 0, P, 0, 0, 0),
       seven(0, 0, P * L * L * L / (3 * kE * kIy) + P * L / (kG * kAsy), 0, -P * L * L / (2 * kE * kIy), 0)},
      {"Fy with shear, phi > 2", true, Ls, seven(0, P, 0, 0, 0, 0),
       seven(0, P * Ls * Ls * Ls / (3 * kE * kIz) + P * Ls / (kG * kAsz), 0, 0, 0, P * Ls * Ls / (2 * kE * kIz))},
      {"Mx", false, L, seven(0, 0, 0, M, 0, 0), seven(0, 0, 0, M * L / (kG * kJ), 0, 0)},
      {"Mz", false, L, seven(0, 0, 0, 0, 0, M), seven(0, M * L * L / (2 * kE * kIz), 0, 0, 0, M * L / (kE * kIz))},
      {"My", false, L, seven(0, 0, 0, 0, M, 0), seven(0, 0, -M * L * L / (2 * kE * kIy), 0, M * L / (kE * kIy), 0)},
      // A pure end moment causes no shear: the same as without shear areas.
      {"My with shear", true, L, seven(0, 0, 0, 0, M, 0),
       seven(0, 0, -M * L * L / (2 * kE * kIy), 0, M * L / (kE * kIy), 0)},
  };
  for (const Case& c : cases) {
    const dofs::Matrix14 k =
        beam_stiffness_matrix_local(c.shear ? shear_section() : plain_section(), steel(), false, c.length);
    expect_closed_form(test::cantilever_tip(k, c.load), c.expected, c.name);
  }

  // The short member's far-end bending term turns negative and the matrix
  // stays symmetric.
  const dofs::Matrix14 k_short = beam_stiffness_matrix_local(shear_section(), steel(), false, Ls);
  EXPECT_LT(k_short(5, 12), 0.0);
  EXPECT_EQ(k_short, k_short.transpose());
}

// Without a_sy, a_sz, i_w, y_s, z_s and angle: Euler–Bernoulli bending with
// GJ/L on the twists, and on the warping DOFs only 1e-10·EA/L on the two
// diagonals. i_w = 1e-31 still counts as no warping stiffness, and its own
// 4 E Iw / L is added on top.
TEST(BeamElement, WarpingDofsWithoutWarpingStiffnessGetOnlyTheRegularisation) {
  constexpr double L = 3.0;
  const double reg = 1e-10 * (kE * kA / L);
  const dofs::Matrix14 k = beam_stiffness_matrix_local(plain_section(), steel(), false, L);
  for (int w : {6, 13}) {
    for (int j = 0; j < 14; ++j) {
      EXPECT_EQ(k(w, j), w == j ? reg : 0.0) << w << "," << j;
      EXPECT_EQ(k(j, w), w == j ? reg : 0.0) << j << "," << w;
    }
  }
  EXPECT_DOUBLE_EQ(k(3, 3), kG * kJ / L);
  EXPECT_DOUBLE_EQ(k(3, 10), -kG * kJ / L);

  Section tiny = plain_section();
  tiny.i_w = 1e-31;
  const dofs::Matrix14 kt = beam_stiffness_matrix_local(tiny, steel(), false, L);
  EXPECT_DOUBLE_EQ(kt(6, 6), reg + 4.0 * kE * 1e-31 / L);
  EXPECT_DOUBLE_EQ(kt(6, 13), 2.0 * kE * 1e-31 / L);

  Section with_warping = plain_section();
  with_warping.i_w = kIw;
  const dofs::Matrix14 kw = beam_stiffness_matrix_local(with_warping, steel(), false, L);
  EXPECT_DOUBLE_EQ(kw(6, 6), 4.0 * kE * kIw / L);
}

// Non-uniform torsion of a cantilever loaded by a tip torque T:
//   warping restrained at the root: φ(x) from GJ φ' − E Iw φ''' = T,
//   φ(L) = T/(GJ)·(L − tanh(kL)/k), φ'(L) = T/(GJ)·(1 − 1/cosh(kL)),
//   k = √(GJ / E Iw);
//   warping free at both ends: uniform torsion, φ(L) = TL/GJ, φ' = T/GJ,
//   which the element represents exactly.
// The element takes the St Venant part as GJ/L between the twists, so a
// chain of n elements converges as 1/n²: with kL ≈ 3.1, 64 elements are
// within 1e-4 of the closed form (5e-5 seen), and the error falls by 4 when n
// doubles. The warping DOF is the rate of twist φ'.
TEST(BeamElement, WarpingTorsionMatchesClosedForm) {
  constexpr double L = 4.0;
  constexpr double T = 1.0e3;
  Section s = plain_section();
  s.i_w = kIw;
  const double gj = kG * kJ;
  const double k = std::sqrt(gj / (kE * kIw));
  const double twist = T / gj * (L - std::tanh(k * L) / k);
  const double rate = T / gj * (1.0 - 1.0 / std::cosh(k * L));

  auto solve = [&](int n) {
    const dofs::Matrix14 ke = beam_stiffness_matrix_local(s, steel(), false, L / n);
    const Eigen::MatrixXd kg = test::chain(ke, n);
    Eigen::VectorXd f = Eigen::VectorXd::Zero(kg.rows());
    f[7 * n + 3] = T;
    const Eigen::VectorXd u = test::solve_held(kg, test::start_dofs(), f);
    return std::pair{u[7 * n + 3], u[7 * n + 6]};
  };
  const auto [twist_32, rate_32] = solve(32);
  const auto [twist_64, rate_64] = solve(64);
  EXPECT_LT(rel(twist_64, twist), 1e-4) << twist_64 << " vs " << twist;
  EXPECT_LT(rel(rate_64, rate), 1e-4) << rate_64 << " vs " << rate;
  // Second-order convergence: halving the elements quarters the error, and
  // the Richardson extrapolation (4·u_64 − u_32)/3 is within 1e-7.
  const double ratio = (twist_32 - twist) / (twist_64 - twist);
  EXPECT_GT(ratio, 3.9);
  EXPECT_LT(ratio, 4.1);
  EXPECT_LT(rel((4.0 * twist_64 - twist_32) / 3.0, twist), 1e-7);
  EXPECT_LT(rel((4.0 * rate_64 - rate_32) / 3.0, rate), 1e-7);

  // Warping free at the root too: uniform torsion, exact with one element.
  const dofs::Matrix14 ke = beam_stiffness_matrix_local(s, steel(), false, L);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[10] = T;
  const Eigen::VectorXd u = test::solve_held(ke, {0, 1, 2, 3, 4, 5}, f);
  EXPECT_LT(rel(u[10], T * L / gj), 1e-9);
  EXPECT_LT(rel(u[6], T / gj), 1e-9);
  EXPECT_LT(rel(u[13], T / gj), 1e-9);
}

// Shear-centre coupling and principal axes, against the mechanics of a
// cantilever in member axes: with the shear centre at d = (y_s, z_s) from
// the centroid (y_s negated for a mirrored member) and a tip load (Fy, Fz,
// Mx) on the centroid axis,
//   twist θ = (Mx + z_s·Fy − y_s·Fz)·L / GJ;
//   the shear centre bends in the principal axes at α (negated when
//   mirrored): F' = R F, v' = Fy' (L³/3EI_z' + L/GA_sz), w' = Fz' (L³/3EI_y' +
//   L/GA_sy), slopes θz' = Fy' L²/2EI_z', θy' = −Fz' L²/2EI_y', back with Rᵀ;
//   the centroid moves by the shear centre's motion − θ × d:
//   v = v_sc + θ z_s, w = w_sc − θ y_s.
TEST(BeamElement, ShearCentreAndPrincipalAxesMatchCantileverMechanics) {
  constexpr double L = 3.0;
  struct Case {
    const char* name;
    double y_s, z_s;
    bool mirror;
    double angle_deg;
    bool shear;
  };
  const Case cases[] = {
      {"z_s only", 0.0, 0.08, false, 0.0, false},
      {"y_s only, mirrored", 0.1, 0.0, true, 0.0, false},
      {"both, with shear", 0.05, -0.07, false, 0.0, true},
      {"principal angle", 0.0, 0.0, false, 30.0, false},
      {"principal angle, mirrored, shear", 0.0, 0.0, true, 30.0, true},
      {"angle and shear centre", 0.04, 0.09, false, -25.0, true},
      {"angle and shear centre, mirrored", 0.04, 0.09, true, 65.0, false},
  };
  for (const Case& c : cases) {
    Section s = c.shear ? shear_section() : plain_section();
    if (c.y_s != 0.0) s.y_s = c.y_s;
    if (c.z_s != 0.0) s.z_s = c.z_s;
    if (c.angle_deg != 0.0) s.principal_axis_angle = c.angle_deg;
    const dofs::Matrix14 k = beam_stiffness_matrix_local(s, steel(), c.mirror, L);

    const double ys = c.mirror ? -c.y_s : c.y_s;
    const double zs = c.z_s;
    const double a = (c.mirror ? -c.angle_deg : c.angle_deg) * std::numbers::pi / 180.0;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    const double flex_v = L * L * L / (3 * kE * kIz) + (c.shear ? L / (kG * kAsz) : 0.0);
    const double flex_w = L * L * L / (3 * kE * kIy) + (c.shear ? L / (kG * kAsy) : 0.0);

    for (int load = 0; load < 3; ++load) {
      const double fy = load == 0 ? 1.0e4 : 0.0;
      const double fz = load == 1 ? 1.0e4 : 0.0;
      const double mx = load == 2 ? 2.0e3 : 0.0;
      const double theta = (mx + zs * fy - ys * fz) * L / (kG * kJ);
      const double fy_p = ca * fy + sa * fz;
      const double fz_p = -sa * fy + ca * fz;
      const double v_p = fy_p * flex_v;
      const double w_p = fz_p * flex_w;
      const double rz_p = fy_p * L * L / (2 * kE * kIz);
      const double ry_p = -fz_p * L * L / (2 * kE * kIy);
      const double v_sc = ca * v_p - sa * w_p;
      const double w_sc = sa * v_p + ca * w_p;
      const double ry = ca * ry_p - sa * rz_p;
      const double rz = sa * ry_p + ca * rz_p;
      const Tip want = seven(0.0, v_sc + theta * zs, w_sc - theta * ys, theta, ry, rz);
      const Tip got = test::cantilever_tip(k, seven(0, fy, fz, mx, 0, 0));
      expect_closed_form(got, want, std::string(c.name) + " load " + std::to_string(load));
    }
  }

  // Offsets of 1e-13 add no coupling: the matrix is that of a centred
  // section.
  Section tiny = plain_section();
  tiny.y_s = 1e-13;
  tiny.z_s = 1e-13;
  EXPECT_EQ(beam_stiffness_matrix_local(tiny, steel(), false, L),
            beam_stiffness_matrix_local(plain_section(), steel(), false, L));
}

TEST(BeamElement, PrincipalShearCentre) {
  Section s = plain_section();
  s.y_s = 0.1;
  EXPECT_EQ(principal_shear_center(s, true), (std::pair{-0.1, 0.0}));
  EXPECT_EQ(principal_shear_center(s, false), (std::pair{0.1, 0.0}));
  s.z_s = 0.2;
  s.principal_axis_angle = 90.0;
  // y' = z and z' = −y: (y_s', z_s') = (z_s, −y_s); mirrored −90°: (−z_s, ... ).
  const auto [y1, z1] = principal_shear_center(s, false);
  EXPECT_NEAR(y1, 0.2, 1e-15);
  EXPECT_NEAR(z1, -0.1, 1e-15);
  const auto [y2, z2] = principal_shear_center(s, true);
  EXPECT_NEAR(y2, -0.2, 1e-15);
  EXPECT_NEAR(z2, -0.1, 1e-15);
}

// Exact symmetry and K·r = 0 for the six rigid motions over random sections
// (principal angle, mirror, shear areas, warping, shear centre, length).
// Tolerance: |K r|∞ ≤ 1e-11 · max|K| · max(1, L), rounding of entries that
// cancel in the products.
TEST(BeamElement, SymmetricWithRigidBodyModesForRandomSections) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * u01(rng); };
  for (int trial = 0; trial < 200; ++trial) {
    Section s;
    s.area = between(1e-4, 1e-1);
    s.i_y = between(1e-7, 1e-3);
    s.i_z = between(1e-7, 1e-3);
    s.j = between(1e-8, 1e-4);
    if (u01(rng) < 0.5) s.i_w = between(1e-10, 1e-5);
    if (u01(rng) < 0.5) s.a_sy = between(1e-4, 1e-2);
    if (u01(rng) < 0.5) s.a_sz = between(1e-4, 1e-2);
    if (u01(rng) < 0.5) s.y_s = between(-0.2, 0.2);
    if (u01(rng) < 0.5) s.z_s = between(-0.2, 0.2);
    if (u01(rng) < 0.3) s.i_yz = between(-0.5, 0.5) * std::sqrt(s.i_y * s.i_z);
    else if (u01(rng) < 0.5) s.principal_axis_angle = between(-90.0, 90.0);
    Material m;
    m.e_mod = between(1e10, 3e11);
    m.g_mod = between(0.3, 0.5) * m.e_mod;
    const bool mirror = u01(rng) < 0.5;
    const double length = between(0.05, 20.0);

    const dofs::Matrix14 k = beam_stiffness_matrix_local(s, m, mirror, length);
    ASSERT_TRUE(k.allFinite()) << trial;
    EXPECT_EQ(k, k.transpose()) << trial;
    const double tol = 1e-11 * k.cwiseAbs().maxCoeff() * std::max(1.0, length);
    for (const auto& r : test::rigid_motions(length)) {
      EXPECT_LE((k * r).cwiseAbs().maxCoeff(), tol) << trial;
    }
    // Positive definite once one end is held: six rigid motions only.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 7, 7>> es(k.bottomRightCorner<7, 7>());
    EXPECT_GT(es.eigenvalues().minCoeff(), 0.0) << trial;
  }
}

TEST(BeamElement, MemberFormLooksUpSectionAndMaterialAndUsesWorkPoints) {
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0.0, 0.0, 0.0}}, {2, Node{2, 4.0, 0.0, 0.0}}};
  const Section section = shear_section(7);
  std::unordered_map<std::uint32_t, const Section*> sections{{7, &section}};
  std::unordered_map<std::uint32_t, Material> materials{{1, steel()}};

  Member m;
  m.id = 12;
  m.start_node_id = 1;
  m.end_node_id = 2;
  m.section = 7;
  m.start_offset = MemberEndOffset{0.5, 0.0, 0.0};  // work points 3.5 apart
  const auto k = elements::calculate_stiffness_matrix_3d(m, nodes, materials, sections);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(*k, beam_stiffness_matrix_local(section, steel(), false, 3.5));

  // Missing entries give none.
  EXPECT_FALSE(elements::calculate_stiffness_matrix_3d(m, nodes, std::unordered_map<std::uint32_t, Material>{},
                                                     sections));
  m.section = 8;
  EXPECT_FALSE(elements::calculate_stiffness_matrix_3d(m, nodes, materials, sections));

  // A member without a section id is a broken invariant.
  m.section.reset();
  m.member_type = MemberType::Rigid;
  try {
    (void)elements::calculate_stiffness_matrix_3d(m, nodes, materials, sections);
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Member 12 (Rigid) missing section id required to compute axial force.");
  }
}

}  // namespace beam_element_test
}  // namespace keld::elements
