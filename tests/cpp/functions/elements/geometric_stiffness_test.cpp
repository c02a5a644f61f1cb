// Member geometric stiffness: the classical consistent and string forms, rigid
// motions under an axial force, and the Euler load of a cantilever.
#include "functions/elements/geometric_stiffness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <Eigen/Eigenvalues>

#include "functions/elements/beam_element.h"
#include "functions/geometry/arm_turn.h"
#include "functions/geometry/corotational.h"
#include "support/matrix_checks.h"
#include "support/turning_hessian.h"

namespace keld::elements {
namespace geometric_stiffness_test {

using test::rel;

// The classical consistent geometric stiffness of one bending plane for the
// DOFs (v1, θ1, v2, θ2) with θ = dv/dx: P/(30L)·[36, 3L, −36, 3L; 3L, 4L²,
// −3L, −L²; −36, −3L, 36, −3L; 3L, −L², −3L, 4L²].
Eigen::Matrix4d classical_plane(double p, double l) {
  Eigen::Matrix4d m;
  m << 36, 3 * l, -36, 3 * l,    //
      3 * l, 4 * l * l, -3 * l, -l * l,  //
      -36, -3 * l, 36, -3 * l,   //
      3 * l, -l * l, -3 * l, 4 * l * l;
  return p / (30 * l) * m;
}

Eigen::Matrix4d sub(const dofs::Matrix14& k, const std::array<int, 4>& dofs) {
  Eigen::Matrix4d m;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) m(a, b) = k(dofs[a], dofs[b]);
  }
  return m;
}

// Entries within 1e-14 of the largest one.
void expect_matrix_near(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want, const char* what) {
  EXPECT_LE((got - want).cwiseAbs().maxCoeff(), 1e-14 * want.cwiseAbs().maxCoeff()) << what;
}

// The consistent matrix is P/L on the axial DOFs, the classical form in the
// x–y plane (RZ = dv/dx), the same with θ = −RY in the x–z plane, c·P/L on the
// twists, nothing on warping and no coupling between the groups.
TEST(GeometricStiffness, ConsistentMatrixIsTheClassicalForm) {
  for (const double n : {1.5e5, -2.0e4}) {
    constexpr double L = 2.7;
    constexpr double c = 0.013;
    const dofs::Matrix14 k = consistent_geometric_stiffness_local(n, L, c);
    EXPECT_EQ(k, k.transpose());

    expect_matrix_near(sub(k, {1, 5, 8, 12}), classical_plane(n, L), "x-y");
    const Eigen::Matrix4d flip = Eigen::Vector4d{1, -1, 1, -1}.asDiagonal();
    expect_matrix_near(sub(k, {2, 4, 9, 11}), flip * classical_plane(n, L) * flip, "x-z");

    dofs::Matrix14 rest = k;
    for (const auto& group : {std::array{1, 5, 8, 12}, std::array{2, 4, 9, 11}}) {
      for (int a : group) {
        for (int b : group) rest(a, b) = 0.0;
      }
    }
    dofs::Matrix14 want = dofs::Matrix14::Zero();
    want(0, 0) = want(7, 7) = n / L;
    want(0, 7) = want(7, 0) = -n / L;
    want(3, 3) = want(10, 10) = c * n / L;
    want(3, 10) = want(10, 3) = -c * n / L;
    expect_matrix_near(rest, want, "axial, torsion, nothing else");
  }
}

// N = −1000, L = 2: K[1][1] = −600, K[1][5] = −100, K[5][5] = −266.67,
// K[5][12] = +66.67; c = 0 leaves the twists empty.
TEST(GeometricStiffness, CompressionGivesNegativeDiagonal) {
  const dofs::Matrix14 k = consistent_geometric_stiffness_local(-1000.0, 2.0, 0.0);
  EXPECT_DOUBLE_EQ(k(1, 1), -600.0);
  EXPECT_DOUBLE_EQ(k(1, 5), -100.0);
  EXPECT_DOUBLE_EQ(k(5, 5), -266.66666666666666);
  EXPECT_DOUBLE_EQ(k(5, 12), 66.666666666666666);
  EXPECT_DOUBLE_EQ(k(0, 0), -500.0);
  EXPECT_EQ(k(3, 3), 0.0);
  EXPECT_EQ(k(10, 10), 0.0);
}

TEST(GeometricStiffness, StringAndTrussFormsAndWagnerTerm) {
  constexpr double n = 3.0e4;
  constexpr double L = 1.6;
  constexpr double c = 0.02;
  dofs::Matrix14 simplified = dofs::Matrix14::Zero();
  for (int t = 0; t < 3; ++t) {
    simplified(t, t) = simplified(t + 7, t + 7) = n / L;
    simplified(t, t + 7) = simplified(t + 7, t) = -n / L;
  }
  EXPECT_EQ(simplified_geometric_stiffness_local(n, L), simplified);

  // The truss form has no axial terms.
  dofs::Matrix14 truss = simplified;
  truss(0, 0) = truss(7, 7) = truss(0, 7) = truss(7, 0) = 0.0;
  EXPECT_EQ(truss_geometric_stiffness_local(n, L), truss);

  // The Wagner term is the torsion part of the consistent matrix.
  const dofs::Matrix14 wagner = wagner_torsion_geometric_stiffness_local(n, L, c);
  const dofs::Matrix14 consistent = consistent_geometric_stiffness_local(n, L, c);
  dofs::Matrix14 twist = dofs::Matrix14::Zero();
  for (int a : {3, 10}) {
    for (int b : {3, 10}) twist(a, b) = consistent(a, b);
  }
  expect_matrix_near(wagner, twist, "wagner");

  for (const dofs::Matrix14& zero : {consistent_geometric_stiffness_local(0.0, L, c),
                               simplified_geometric_stiffness_local(0.0, L), truss_geometric_stiffness_local(0.0, L),
                               wagner_torsion_geometric_stiffness_local(0.0, L, c)}) {
    EXPECT_EQ(zero.cwiseAbs().maxCoeff(), 0.0);
  }
}

// Under an axial force N a rigid translation or twist costs nothing, and a
// rigid rotation θ about the start turns the axial force with the member:
// Kg·r = (−N·(θ × x) at the start translations, +N·(θ × x) at the end
// ones, 0 elsewhere), for every variant that carries the transverse terms.
// Tolerance 1e-12·|N|.
TEST(GeometricStiffness, RigidMotionsTurnTheAxialForce) {
  constexpr double n = -4.2e5;
  constexpr double L = 3.3;
  struct Variant {
    const char* name;
    dofs::Matrix14 k;
  };
  const Variant variants[] = {
      {"consistent", consistent_geometric_stiffness_local(n, L, 0.05)},
      {"simplified", simplified_geometric_stiffness_local(n, L)},
      {"truss", truss_geometric_stiffness_local(n, L)},
  };
  const auto motions = test::rigid_motions(L);
  for (const Variant& v : variants) {
    for (int a = 0; a < 6; ++a) {
      dofs::Vector14 want = dofs::Vector14::Zero();
      if (a >= 3) {
        const Eigen::Vector3d turned = Eigen::Vector3d::Unit(a - 3).cross(Eigen::Vector3d::UnitX());
        want.segment<3>(0) = -n * turned;
        want.segment<3>(7) = n * turned;
      }
      EXPECT_LE((v.k * motions[a] - want).cwiseAbs().maxCoeff(), 1e-12 * std::fabs(n)) << v.name << " " << a;
    }
  }
  for (const auto& r : motions) {
    EXPECT_EQ((wagner_torsion_geometric_stiffness_local(n, L, 0.05) * r).cwiseAbs().maxCoeff(), 0.0);
  }
}

// Euler load of a cantilever, P_cr = π²EI/(4L²), in each bending plane from
// the elastic beam and the consistent geometric stiffness of a chain of 8
// elements: the smallest λ of K φ = λ·Kg(N = +1) φ within 5e-6 of the
// closed form (the discretisation error of 8 cubic elements, 2.1e-6 seen;
// it falls as 1/n⁴ from 0.75 % for one element).
// The weak axis is made the one under test, so a sign error in either
// plane's coupling terms changes the load.
TEST(GeometricStiffness, CantileverBucklesAtTheEulerLoad) {
  constexpr double E = 2.1e11;
  constexpr double L = 5.0;
  constexpr int n = 8;
  Material steel;
  steel.e_mod = E;
  steel.g_mod = 8.1e10;
  for (const bool weak_z : {true, false}) {
    Section s;
    s.area = 5.0e-3;
    s.i_y = weak_z ? 8.0e-5 : 6.0e-6;
    s.i_z = weak_z ? 6.0e-6 : 8.0e-5;
    s.j = 1.0e-4;  // torsion far stiffer than bending
    const double p_cr = std::numbers::pi * std::numbers::pi * E * std::min(s.i_y, s.i_z) / (4.0 * L * L);

    const Eigen::MatrixXd k = test::chain(beam_stiffness_matrix_local(s, steel, false, L / n), n);
    const Eigen::MatrixXd g = test::chain(consistent_geometric_stiffness_local(1.0, L / n, 0.0), n);
    std::vector<int> free;
    for (int i = 7; i < k.rows(); ++i) {
      if (i % 7 != 0 && i % 7 != 6) free.push_back(i);  // no axial and warping DOFs
    }
    const auto m = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd kf(m, m), gf(m, m);
    for (Eigen::Index a = 0; a < m; ++a) {
      for (Eigen::Index b = 0; b < m; ++b) {
        kf(a, b) = k(free[a], free[b]);
        gf(a, b) = g(free[a], free[b]);
      }
    }
    // G φ = μ K φ with K positive definite: λ = 1/μ, smallest λ = largest μ.
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> es(gf, kf);
    ASSERT_EQ(es.info(), Eigen::Success);
    const double lambda = 1.0 / es.eigenvalues().maxCoeff();
    EXPECT_LT(rel(lambda, p_cr), 5e-6) << (weak_z ? "x-y plane " : "x-z plane ") << lambda << " vs " << p_cr;

    // Its mode lies in the weak plane.
    Eigen::Index top = 0;
    es.eigenvalues().maxCoeff(&top);
    const Eigen::VectorXd mode = es.eigenvectors().col(top);
    double in_plane = 0.0, out_of_plane = 0.0;
    for (Eigen::Index a = 0; a < m; ++a) {
      const int comp = free[a] % 7;
      const bool xy = comp == 1 || comp == 5;
      const bool xz = comp == 2 || comp == 4;
      if (xy || xz) ((xy == weak_z) ? in_plane : out_of_plane) += mode[a] * mode[a];
    }
    EXPECT_LT(out_of_plane, 1e-12 * in_plane);
  }
}

TEST(GeometricStiffness, MemberFormsTakeTheWorkPointLength) {
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0.0, 0.0, 0.0}}, {2, Node{2, 0.0, 3.0, 4.0}}};
  Member m;
  m.start_node_id = 1;
  m.end_node_id = 2;
  m.end_offset = MemberEndOffset{0.0, 3.0, 4.0};  // L = 10
  EXPECT_EQ(elements::calculate_geometric_stiffness_matrix_3d(m, nodes, 500.0, 0.1),
            consistent_geometric_stiffness_local(500.0, 10.0, 0.1));
  EXPECT_EQ(elements::calculate_geometric_stiffness_matrix_3d_simplified(m, nodes, 500.0),
            simplified_geometric_stiffness_local(500.0, 10.0));
  EXPECT_EQ(elements::calculate_geometric_stiffness_matrix_truss_3d(m, nodes, 500.0),
            truss_geometric_stiffness_local(500.0, 10.0));
  EXPECT_EQ(elements::calculate_wagner_torsion_kg_local(m, nodes, 500.0, 0.1),
            wagner_torsion_geometric_stiffness_local(500.0, 10.0, 0.1));
}

// The end forces of a member along `axis` carrying the axial force n alone
// (global axes at the nodes, the forces on the member).
dofs::Vector14 axial_end_forces(double n, const Eigen::Vector3d& axis) {
  dofs::Vector14 f = dofs::Vector14::Zero();
  f.segment<3>(0) = -n * axis;
  f.segment<3>(7) = n * axis;
  return f;
}

// A member along X reaching its nodes 0 and 6 m through inward arms of
// 0.5 m and 1.5 m (chord 4 m), turned as one rigid body about its start
// node: the axial force's second-order work is that of a chord between the
// nodes, N·6·θ², in every matrix form. The chord's matrix moved to the nodes
// gives only N·4·θ²; the arms' term adds the rest. Local axes are global
// for a member along X.
TEST(GeometricStiffness, OffsetArmsCarryTheAxialForceOverTheirLength) {
  constexpr double n = -2.5e5;
  std::unordered_map<std::uint32_t, Node> nodes{{1, Node{1, 0.0, 0.0, 0.0}}, {2, Node{2, 6.0, 0.0, 0.0}}};
  Member m;
  m.start_node_id = 1;
  m.end_node_id = 2;
  m.start_offset = MemberEndOffset{0.5, 0.0, 0.0};
  m.end_offset = MemberEndOffset{-1.5, 0.0, 0.0};
  const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
  const dofs::Matrix14 o = geometry::build_offset_transformation(m);
  const std::optional<dofs::Matrix14> arms = offset_arm_geometric_stiffness(m, axial_end_forces(n, x), {});
  ASSERT_TRUE(arms.has_value());
  const dofs::Matrix14 forms[] = {calculate_geometric_stiffness_matrix_3d(m, nodes, n, 0.0),
                                  calculate_geometric_stiffness_matrix_3d_simplified(m, nodes, n),
                                  calculate_geometric_stiffness_matrix_truss_3d(m, nodes, n)};
  for (const dofs::Matrix14& chord : forms) {
    const dofs::Matrix14 at_nodes = o.transpose() * chord * o;
    for (const int axis : {1, 2}) {  // turns about Y and Z
      const double theta = 1e-3;
      const Eigen::Vector3d spin = theta * Eigen::Vector3d::Unit(axis);
      dofs::Vector14 u = dofs::Vector14::Zero();
      u.segment<3>(3) = spin;
      u.segment<3>(7) = spin.cross(Eigen::Vector3d{6.0, 0.0, 0.0});
      u.segment<3>(10) = spin;
      EXPECT_NEAR(u.dot(at_nodes * u), n * 4.0 * theta * theta, 1e-9 * std::fabs(n) * theta * theta);
      EXPECT_NEAR(u.dot((at_nodes + *arms) * u), n * 6.0 * theta * theta, 1e-9 * std::fabs(n) * theta * theta);
    }
  }
  // The terms themselves: N·s on the two rotations across the axis.
  const Eigen::Matrix3d start_block = arms->block<3, 3>(3, 3);
  const Eigen::Matrix3d end_block = arms->block<3, 3>(10, 10);
  EXPECT_EQ(start_block, Eigen::Matrix3d(Eigen::Vector3d(0.0, n * 0.5, n * 0.5).asDiagonal()));
  EXPECT_EQ(end_block, Eigen::Matrix3d(Eigen::Vector3d(0.0, n * 1.5, n * 1.5).asDiagonal()));

  // An arm pointing away from the member stiffens; one across the axis
  // gives the turn about its own axis and about the third axis nothing, and
  // couples the turn about the member's axis with that about the arm's by
  // −N·h/2 (a force on a rigid body turning); a member without arms has no
  // term.
  const dofs::Matrix14 outward =
      offset_arm_geometric_stiffness(axial_end_forces(n, x), {-0.5, 0.0, 0.0}, Eigen::Vector3d::Zero(), {});
  EXPECT_EQ(outward(4, 4), -n * 0.5);
  const dofs::Matrix14 across =
      offset_arm_geometric_stiffness(axial_end_forces(n, x), {0.0, 0.7, 0.0}, Eigen::Vector3d::Zero(), {});
  Eigen::Matrix3d coupling = Eigen::Matrix3d::Zero();
  coupling(0, 1) = coupling(1, 0) = -0.5 * n * 0.7;
  EXPECT_LT((Eigen::Matrix3d(across.block<3, 3>(3, 3)) - coupling).norm(), 1e-15 * std::fabs(n));
  m.start_offset.reset();
  m.end_offset.reset();
  EXPECT_FALSE(offset_arm_geometric_stiffness(m, axial_end_forces(n, x), {}).has_value());
}

// A vertical arm under a suppressed global X: the turn about Z moves the
// work point along X and loses its term; the turn about X (along Z) keeps
// it.
TEST(GeometricStiffness, OffsetArmTermFollowsTheSuppressedAxes) {
  constexpr double n = -1e5;
  const dofs::Matrix14 k = offset_arm_geometric_stiffness(axial_end_forces(n, Eigen::Vector3d::UnitY()),
                                                          Eigen::Vector3d::Zero(), {0.0, -2.0, 0.0},
                                                          {true, false, false});
  const Eigen::Matrix3d end_block = k.block<3, 3>(10, 10);
  EXPECT_EQ(end_block, Eigen::Matrix3d(Eigen::Vector3d(n * 2.0, 0.0, 0.0).asDiagonal()));
}

// The arm's term is the second derivative of the work of the force it
// carries as it turns with its node: the potential −F·(R(θ) d), F the force
// on the arm (the opposite of the member's end force). Central differences
// of that potential at θ = 0 (step 1e-4 rad: truncation ~1e-8, round-off
// ~1e-16/1e-8 of F·d), for forces along, across and oblique to the arms.
TEST(GeometricStiffness, OffsetArmTermIsTheHessianOfTheTurningForcesWork) {
  struct Case {
    Eigen::Vector3d start_force, end_force, start_arm, end_arm;
  };
  const Case cases[] = {
      // The tip shear and the load along a 0.2 m arm standing on a beam end.
      {{0.0, 0.0, 0.0}, {0.0, 1e4, -1e2}, {0.0, 0.0, 0.0}, {0.0, -0.2, 0.0}},
      // An axial force along inward arms.
      {{-3e5, 0.0, 0.0}, {3e5, 0.0, 0.0}, {0.4, 0.0, 0.0}, {-0.6, 0.0, 0.0}},
      // Oblique forces on oblique arms at both ends.
      {{1.2e3, -4.5e3, 2.2e3}, {-7.0e2, 3.1e3, 5.0e3}, {0.3, 0.5, -0.1}, {-0.2, 0.15, 0.45}},
  };
  for (const Case& c : cases) {
    dofs::Vector14 f = dofs::Vector14::Zero();
    f.segment<3>(0) = -c.start_force;
    f.segment<3>(7) = -c.end_force;
    const dofs::Matrix14 k = offset_arm_geometric_stiffness(f, c.start_arm, c.end_arm, {});
    const double h = 1e-4;
    for (const auto& [block, force, arm] : {std::tuple{3, c.start_force, c.start_arm}, std::tuple{10, c.end_force, c.end_arm}}) {
      const Eigen::Matrix3d hessian = test::turning_hessian(
          [&](const Eigen::Vector3d& theta) { return -force.dot(geometry::rotation_matrix_from_vector(theta) * arm); },
          h);
      const double scale = force.norm() * arm.norm();
      EXPECT_LT((Eigen::Matrix3d(k.block<3, 3>(block, block)) - hessian).norm(), 1e-6 * scale + 1e-9) << block;
    }
    // Nothing on the translations or between the ends.
    dofs::Matrix14 rest = k;
    rest.block<3, 3>(3, 3).setZero();
    rest.block<3, 3>(10, 10).setZero();
    EXPECT_EQ(rest, dofs::Matrix14::Zero());
  }
}

// A stand-in between nodes a and b carries the whole force F on its far end
// over r = b − a: its string matrix, (N/L)(I − e eᵀ) on the translations for
// N = F·e, and the term of the part of F across it on the mean turn of its
// ends. Under a rigid motion (u_b = u_a + θ × r, θ_b = θ_a) the two give the
// Hessian of the potential −F·R(θ) r (central differences as above), for
// forces along, across and oblique to the link. An end whose rotation is
// released takes no part: the other end's turn carries the term.
TEST(GeometricStiffness, StandInCarriesTheWholeForceOnItsFarEndAsItTurns) {
  struct Case {
    Eigen::Vector3d force, arm;
  };
  const Case cases[] = {
      {{-1e5, 0.0, 0.0}, {0.0, -0.2, 0.0}},         // pushed across through an arm hanging below
      {{0.0, -3e4, 0.0}, {0.6, 0.0, 0.0}},          // a bracket's load
      {{0.0, 0.0, 4e3}, {0.0, 0.0, 2.0}},           // along the link: the string matrix alone
      {{1.2e3, -4.5e3, 2.2e3}, {0.3, 0.5, -0.1}},  // oblique
  };
  for (const Case& c : cases) {
    const double length = c.arm.norm();
    const Eigen::Vector3d e = c.arm / length;
    const Eigen::Matrix3d q = (c.force.dot(e) / length) * (Eigen::Matrix3d::Identity() - e * e.transpose());
    dofs::Matrix14 k = rigid_body_geometric_stiffness(c.force, c.arm, {true, true}, {});
    k.block<3, 3>(0, 0) += q;
    k.block<3, 3>(7, 7) += q;
    k.block<3, 3>(0, 7) -= q;
    k.block<3, 3>(7, 0) -= q;
    Eigen::Matrix<double, 14, 6> rigid = Eigen::Matrix<double, 14, 6>::Zero();
    rigid.block<3, 3>(0, 0).setIdentity();
    rigid.block<3, 3>(3, 3).setIdentity();
    rigid.block<3, 3>(7, 0).setIdentity();
    rigid.block<3, 3>(7, 3) = -geometry::cross_matrix(c.arm);  // θ × r = −[r]× θ
    rigid.block<3, 3>(10, 3).setIdentity();
    const Eigen::Matrix<double, 6, 6> reduced = rigid.transpose() * k * rigid;

    const Eigen::Matrix3d hessian = test::turning_hessian(
        [&](const Eigen::Vector3d& theta) { return -c.force.dot(geometry::rotation_matrix_from_vector(theta) * c.arm); });
    const double scale = c.force.norm() * length;
    EXPECT_LT((Eigen::Matrix3d(reduced.block<3, 3>(3, 3)) - hessian).norm(), 1e-6 * scale) << c.arm.transpose();
    EXPECT_LT(reduced.topRows<3>().norm(), 1e-12 * scale);

    // Released at its far end: the near end's turn alone, all of the term.
    const dofs::Matrix14 hinged = rigid_body_geometric_stiffness(c.force, c.arm, {true, false}, {});
    const dofs::Matrix14 both = rigid_body_geometric_stiffness(c.force, c.arm, {true, true}, {});
    EXPECT_LT((Eigen::Matrix3d(hinged.block<3, 3>(3, 3)) - Eigen::Matrix3d(4.0 * both.block<3, 3>(3, 3))).norm(),
              1e-12 * scale);
    const double elsewhere = hinged.bottomRightCorner<7, 7>().norm() + hinged.topRightCorner<7, 7>().norm();
    EXPECT_EQ(elsewhere, 0.0);
  }
}

}  // namespace geometric_stiffness_test
}  // namespace keld::elements
