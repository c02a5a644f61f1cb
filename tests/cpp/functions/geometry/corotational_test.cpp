// Corotational kinematics: rotation maps, chord rotation and the natural
// deformations of a member under large rigid motions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <Eigen/Geometry>

#include "functions/geometry/corotational.h"

namespace keld {
namespace {

using member::Matrix14;
using member::Matrix3;
using member::Vector14;
using member::Vector3;

constexpr double kPi = std::numbers::pi;

Matrix3 angle_axis(double angle, const Vector3& axis) {
  return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

Vector3 random_unit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  return Vector3{n(rng), n(rng), n(rng)}.normalized();
}

TEST(Skew, IsTheCrossProduct) {
  const Vector3 a{1.5, -2.0, 0.25};
  const Vector3 b{-0.5, 3.0, 4.0};
  EXPECT_LT((member::skew(a) * b - a.cross(b)).norm(), 1e-15);
  EXPECT_EQ(member::skew(a).transpose(), -member::skew(a));
}

TEST(RotationFromVector, ZeroSeriesAndClosedForm) {
  EXPECT_EQ(member::rotation_matrix_from_vector(Vector3::Zero()), Matrix3::Identity());

  // |θ|² = 1e-9 takes the series; the closed form gives the same matrix.
  const Vector3 small = Vector3{1, -2, 2}.normalized() * std::sqrt(1e-9);
  const double phi = small.norm();
  const Matrix3 k = member::skew(small);
  const Matrix3 closed = Matrix3::Identity() + std::sin(phi) / phi * k + (1.0 - std::cos(phi)) / (phi * phi) * k * k;
  EXPECT_LT((member::rotation_matrix_from_vector(small) - closed).norm(), 1e-15);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(0.0, 3.0);
  for (int i = 0; i < 50; ++i) {
    const Vector3 n = random_unit(rng);
    const double a = angle(rng);
    const Matrix3 r = member::rotation_matrix_from_vector(a * n);
    EXPECT_LT((r - angle_axis(a, n)).norm(), 1e-14) << i;
  }
}

TEST(RotationVectorFromMatrix, InvertsTheExponential) {
  struct Row {
    double angle;
    double tol;  // absolute, on θ
  };
  // Near a half turn the axis comes from R + I, accurate to about the
  // distance from π; elsewhere to rounding.
  const Row rows[] = {{1e-9, 1e-22}, {1e-5, 1e-19}, {1e-4, 1e-18}, {1e-3, 1e-16}, {0.7, 1e-15},
                      {2.5, 1e-14},  {kPi - 1e-5, 1e-9}, {kPi - 1e-7, 1e-6}};
  std::mt19937 rng(3);
  for (const Row& row : rows) {
    for (int i = 0; i < 20; ++i) {
      const Vector3 theta = row.angle * random_unit(rng);
      const Vector3 back = member::rotation_vector_from_matrix(member::rotation_matrix_from_vector(theta));
      EXPECT_LT((back - theta).norm(), row.tol) << "|θ| = " << row.angle << ", θ = " << theta.transpose();
    }
  }
}

TEST(RotationVectorFromMatrix, ExactHalfTurns) {
  EXPECT_LT((member::rotation_vector_from_matrix(Vector3(-1, -1, 1).asDiagonal()) - Vector3(0, 0, kPi)).norm(),
            1e-15);
  EXPECT_LT((member::rotation_vector_from_matrix(Vector3(1, -1, -1).asDiagonal()) - Vector3(kPi, 0, 0)).norm(),
            1e-15);
  const Vector3 n = Vector3{1, 1, 0}.normalized();
  const Vector3 back = member::rotation_vector_from_matrix(2.0 * n * n.transpose() - Matrix3::Identity());
  // θ and −θ are the same half turn; the first column wins the tie, giving +n.
  EXPECT_LT((back - kPi * n).norm(), 1e-15) << back.transpose();
}

TEST(ChordRotation, SmallestRotationBetweenDirections) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> len(0.5, 4.0);
  for (int i = 0; i < 100; ++i) {
    const Vector3 x0 = len(rng) * random_unit(rng);
    const Vector3 x1 = len(rng) * random_unit(rng);
    const Matrix3 r = member::chord_rotation(x0, x1);
    SCOPED_TRACE(i);
    EXPECT_LT((r * r.transpose() - Matrix3::Identity()).norm(), 1e-13);
    EXPECT_NEAR(r.determinant(), 1.0, 1e-13);
    EXPECT_LT((r * x0.normalized() - x1.normalized()).norm(), 1e-13);
    // Smallest: the axis is normal to both chords, the angle is theirs.
    const Vector3 axis = x0.cross(x1).normalized();
    EXPECT_LT((r * axis - axis).norm(), 1e-13);
  }
  EXPECT_LT((member::chord_rotation({2, 0, 0}, {0, 3, 0}) - angle_axis(kPi / 2, Vector3::UnitZ())).norm(), 1e-15);
  EXPECT_EQ(member::chord_rotation({1, 2, 3}, {2, 4, 6}), Matrix3::Identity());
}

TEST(ChordRotation, ReversedChordIsAHalfTurn) {
  // e0 along X (|e0_x| ≥ 0.9): about e0 × Y = Z.
  EXPECT_EQ(member::chord_rotation({1, 0, 0}, {-2, 0, 0}), Matrix3(Vector3(-1, -1, 1).asDiagonal()));
  // e0 along Z: about e0 × X = Y.
  EXPECT_EQ(member::chord_rotation({0, 0, 3}, {0, 0, -1}), Matrix3(Vector3(-1, 1, -1).asDiagonal()));
  // Almost reversed (1 + cos ≤ 1e-8) still takes the half turn, finite.
  const Matrix3 r = member::chord_rotation({1, 0, 0}, {-1, 1e-5, 0});
  EXPECT_TRUE(r.allFinite());
  EXPECT_EQ(r, Matrix3(Vector3(-1, -1, 1).asDiagonal()));
}

using NodeMap = std::unordered_map<std::uint32_t, Node>;

struct Fixture {
  NodeMap nodes;
  Member m;
};

Fixture member_between(const Point3& a, const Point3& b, double roll = 0.0) {
  Fixture f{{{1, Node{1, a[0], a[1], a[2]}}, {2, Node{2, b[0], b[1], b[2]}}}, Member{}};
  f.m.id = 1;
  f.m.start_node_id = 1;
  f.m.end_node_id = 2;
  f.m.rotation_angle = roll;
  return f;
}

// Element vector of a rigid motion x ↦ R x + c of the member, both ends
// turned by R (no offsets: with offsets the arms move linearly in θ).
Vector14 rigid_motion(const Point3& a, const Point3& b, const Matrix3& r, const Vector3& c) {
  const Vector3 pa{a[0], a[1], a[2]};
  const Vector3 pb{b[0], b[1], b[2]};
  const Vector3 theta = member::rotation_vector_from_matrix(r);
  Vector14 u = Vector14::Zero();
  u.segment<3>(0) = r * pa + c - pa;
  u.segment<3>(3) = theta;
  u.segment<3>(7) = r * pb + c - pb;
  u.segment<3>(10) = theta;
  return u;
}

TEST(CorotationalDeformations, RigidMotionsGiveNoDeformation) {
  // The frame follows the chord by the smallest rotation, so a rigid motion
  // whose rotation has a twist about the chord shows that twist equally at
  // both ends (no torsion strain) and nothing else. A rotation about an axis
  // normal to the chord leaves no deformation at all.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  std::uniform_real_distribution<double> angle(0.0, 3.0);
  for (int i = 0; i < 200; ++i) {
    const Point3 a{coord(rng), coord(rng), coord(rng)};
    const Point3 b{coord(rng), coord(rng), coord(rng)};
    const Fixture f = member_between(a, b, coord(rng));
    const Vector3 x0 = (Vector3{b[0], b[1], b[2]} - Vector3{a[0], a[1], a[2]}).normalized();
    const bool normal_axis = i % 2 == 0;
    Vector3 axis = random_unit(rng);
    if (normal_axis) axis = (axis - axis.dot(x0) * x0).normalized();
    const Matrix3 r = angle_axis(angle(rng), axis);
    Vector14 u = rigid_motion(a, b, r, Vector3{coord(rng), coord(rng), coord(rng)});
    u(6) = 0.3;
    u(13) = -0.2;
    const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);
    SCOPED_TRACE(i);

    const Matrix3 r_ch = member::chord_rotation(x0, r * x0);
    Vector14 expected = Vector14::Zero();
    expected(6) = 0.3;
    expected(13) = -0.2;
    // The twist left over once the chord's turn is taken out: R_chᵀ R is a
    // rotation about the initial chord.
    const double twist = member::rotation_vector_from_matrix(r_ch.transpose() * r).dot(x0);
    expected(3) = twist;
    expected(10) = twist;
    EXPECT_LT((d - expected).norm(), 1e-11) << d.transpose();
    if (normal_axis) {
      EXPECT_LT(std::fabs(twist), 1e-12);
      EXPECT_LT((r_ch - r).norm(), 1e-12);
    }
    const Matrix3 lambda0 = member::local_rotation_from_positions(a, b, f.m.rotation_angle);
    EXPECT_LT((t_c - member::transformation_from_rotation(lambda0 * r_ch.transpose())).norm(), 1e-12);
    EXPECT_LT((t_c.row(0).head<3>().transpose() - r * x0).norm(), 1e-12);  // local x on the current chord
  }
}

TEST(CorotationalDeformations, QuarterTurnAboutTheStart) {
  // A member along X turned by 90° about Z at its start: the end goes from
  // (4, 0, 0) to (0, 4, 0).
  const Fixture f = member_between({0, 0, 0}, {4, 0, 0});
  Vector14 u = Vector14::Zero();
  u.segment<3>(3) = Vector3{0, 0, kPi / 2};
  u.segment<3>(7) = Vector3{-4, 4, 0};
  u.segment<3>(10) = Vector3{0, 0, kPi / 2};
  const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);
  EXPECT_LT(d.norm(), 1e-15) << d.transpose();
  Matrix3 lambda_c;
  lambda_c << 0, 1, 0,  //
      -1, 0, 0,         //
      0, 0, 1;
  EXPECT_LT((t_c - member::transformation_from_rotation(lambda_c)).norm(), 1e-15);
}

TEST(CorotationalDeformations, BendingAfterALargeTurnStaysBending) {
  // A member along X turned by 90° about Y (it now points along −Z; its local
  // z axis along +X), with its ends bent by ±ε about that local z axis. The
  // deformations are pure bending about local z in the corotated axes.
  const double length = 3.0;
  const double eps = 1e-3;
  const Fixture f = member_between({0, 0, 0}, {length, 0, 0});
  const Matrix3 turn = angle_axis(kPi / 2, Vector3::UnitY());
  Vector14 u = Vector14::Zero();
  u.segment<3>(3) = member::rotation_vector_from_matrix(turn * angle_axis(eps, Vector3::UnitZ()));
  u.segment<3>(7) = turn * Vector3{length, 0, 0} - Vector3{length, 0, 0};
  u.segment<3>(10) = member::rotation_vector_from_matrix(turn * angle_axis(-eps, Vector3::UnitZ()));
  const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);

  Vector14 expected = Vector14::Zero();
  expected(5) = eps;
  expected(12) = -eps;
  EXPECT_LT((d - expected).norm(), 1e-14) << d.transpose();
  Matrix3 lambda_c;
  lambda_c << 0, 0, -1,  //
      0, 1, 0,           //
      1, 0, 0;
  EXPECT_LT((hinge_and_release_operations::member_rotation(t_c) - lambda_c).norm(), 1e-15);
}

TEST(CorotationalDeformations, SmallEndRotationsInRolledLocalAxes) {
  // The chord does not move: the end rotations are the nodal rotations in
  // the member's local axes, roll included.
  const Fixture f = member_between({1, 0, 2}, {1, 5, 2}, 0.4);  // along Y, rolled
  Vector14 u = Vector14::Zero();
  u.segment<3>(3) = Vector3{0.01, -0.02, 0.005};
  u.segment<3>(10) = Vector3{-0.003, 0.0, 0.02};
  const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);
  const Matrix3 lambda = member::local_rotation_from_positions({1, 0, 2}, {1, 5, 2}, 0.4);
  EXPECT_LT((d.segment<3>(3) - lambda * u.segment<3>(3)).norm(), 1e-16);
  EXPECT_LT((d.segment<3>(10) - lambda * u.segment<3>(10)).norm(), 1e-16);
  EXPECT_EQ(d(7), 0.0);
  EXPECT_EQ(t_c, member::transformation_from_rotation(lambda));
}

TEST(CorotationalDeformations, ElongationWithoutCancellation) {
  std::mt19937 rng(23);
  for (const double e : {0.25, 1e-6, 1e-10, -1e-9}) {
    const Vector3 dir = random_unit(rng);
    const double length = 5.0;
    const Point3 a{0.3, -1.2, 2.0};
    const Point3 b{a[0] + length * dir.x(), a[1] + length * dir.y(), a[2] + length * dir.z()};
    const Fixture f = member_between(a, b);
    // The chord actually stored, so that e is added along the exact initial direction.
    const Vector3 x0 = Vector3{b[0], b[1], b[2]} - Vector3{a[0], a[1], a[2]};
    Vector14 u = Vector14::Zero();
    u.segment<3>(7) = e * x0.normalized();
    const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_NEAR(d(7), e, 1e-14 * std::fabs(e)) << "e = " << e;  // L − L0 directly would lose ~1e-16·L
    EXPECT_LT(d.segment<3>(3).norm() + d.segment<3>(10).norm(), 1e-15);
  }
}

TEST(CorotationalDeformations, OffsetsMoveTheWorkPointsLinearly) {
  // The same work-point motion through a member with arms and one without.
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> v(-0.05, 0.05);
  Fixture with = member_between({0, 0, 0}, {4, 1, 0});
  with.m.start_offset = MemberEndOffset{0.2, 0.0, 0.3};
  with.m.end_offset = MemberEndOffset{-0.1, 0.4, 0.0};
  const Fixture without = member_between({0.2, 0, 0.3}, {3.9, 1.4, 0});
  Vector14 u;
  for (int k = 0; k < 14; ++k) u(k) = v(rng);
  Vector14 u_work = u;
  u_work.segment<3>(0) += u.segment<3>(3).cross(Vector3{0.2, 0.0, 0.3});
  u_work.segment<3>(7) += u.segment<3>(10).cross(Vector3{-0.1, 0.4, 0.0});
  const auto [d1, t1] = member::extract_corotational_deformations(with.m, with.nodes, u);
  const auto [d2, t2] = member::extract_corotational_deformations(without.m, without.nodes, u_work);
  EXPECT_LT((d1 - d2).norm(), 1e-15);
  EXPECT_LT((t1 - t2).norm(), 1e-15);
}

TEST(CorotationalDeformations, ReversedChordAndFailures) {
  const Fixture f = member_between({0, 0, 0}, {2, 0, 0});
  Vector14 u = Vector14::Zero();
  u(7) = -4.0;  // the end passes through the start: the chord reverses, same length
  const auto [d, t_c] = member::extract_corotational_deformations(f.m, f.nodes, u);
  EXPECT_TRUE(d.allFinite());
  EXPECT_EQ(d(7), 0.0);
  EXPECT_EQ(hinge_and_release_operations::member_rotation(t_c), Matrix3(Vector3(-1, -1, 1).asDiagonal()));

  auto message = [&](const Fixture& fx, const Eigen::VectorXd& uu) -> std::string {
    try {
      (void)member::extract_corotational_deformations(fx.m, fx.nodes, uu);
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "(no exception)";
  };
  EXPECT_EQ(message(f, Eigen::VectorXd::Zero(13)), "Matrix index out of bounds.");
  // A short vector is reported before the node lookup.
  Fixture orphan = f;
  orphan.m.end_node_id = 8;
  EXPECT_EQ(message(orphan, Eigen::VectorXd::Zero(3)), "Matrix index out of bounds.");
  EXPECT_EQ(message(member_between({1, 1, 1}, {1, 1, 1}), Eigen::VectorXd::Zero(14)),
            "Start and end nodes are the same or too close to define a direction.");
  // A longer vector is read by its first 14 entries.
  Eigen::VectorXd longer = Eigen::VectorXd::Zero(20);
  longer(7) = 0.5;
  EXPECT_NEAR(member::extract_corotational_deformations(f.m, f.nodes, longer).d(7), 0.5, 1e-15);
}

}  // namespace
}  // namespace keld
