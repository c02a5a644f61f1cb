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
#include "functions/hinge_and_release_operations/release_axes.h"

namespace keld::geometry {
namespace corotational_test {


constexpr double kPi = std::numbers::pi;

Eigen::Matrix3d angle_axis(double angle, const Eigen::Vector3d& axis) {
  return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

Eigen::Vector3d random_unit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  return Eigen::Vector3d{n(rng), n(rng), n(rng)}.normalized();
}

TEST(Skew, IsTheCrossProduct) {
  const Eigen::Vector3d a{1.5, -2.0, 0.25};
  const Eigen::Vector3d b{-0.5, 3.0, 4.0};
  EXPECT_LT((geometry::skew(a) * b - a.cross(b)).norm(), 1e-15);
  EXPECT_EQ(geometry::skew(a).transpose(), -geometry::skew(a));
}

TEST(RotationFromVector, ZeroSeriesAndClosedForm) {
  EXPECT_EQ(geometry::rotation_matrix_from_vector(Eigen::Vector3d::Zero()), Eigen::Matrix3d::Identity());

  // |θ|² = 1e-9 takes the series; the closed form gives the same matrix.
  const Eigen::Vector3d small = Eigen::Vector3d{1, -2, 2}.normalized() * std::sqrt(1e-9);
  const double phi = small.norm();
  const Eigen::Matrix3d k = geometry::skew(small);
  const Eigen::Matrix3d closed = Eigen::Matrix3d::Identity() + std::sin(phi) / phi * k + (1.0 - std::cos(phi)) / (phi * phi) * k * k;
  EXPECT_LT((geometry::rotation_matrix_from_vector(small) - closed).norm(), 1e-15);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> angle(0.0, 3.0);
  for (int i = 0; i < 50; ++i) {
    const Eigen::Vector3d n = random_unit(rng);
    const double a = angle(rng);
    const Eigen::Matrix3d r = geometry::rotation_matrix_from_vector(a * n);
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
      const Eigen::Vector3d theta = row.angle * random_unit(rng);
      const Eigen::Vector3d back = geometry::rotation_vector_from_matrix(geometry::rotation_matrix_from_vector(theta));
      EXPECT_LT((back - theta).norm(), row.tol) << "|θ| = " << row.angle << ", θ = " << theta.transpose();
    }
  }
}

TEST(RotationVectorFromMatrix, ExactHalfTurns) {
  EXPECT_LT((geometry::rotation_vector_from_matrix(Eigen::Vector3d(-1, -1, 1).asDiagonal()) - Eigen::Vector3d(0, 0, kPi)).norm(),
            1e-15);
  EXPECT_LT((geometry::rotation_vector_from_matrix(Eigen::Vector3d(1, -1, -1).asDiagonal()) - Eigen::Vector3d(kPi, 0, 0)).norm(),
            1e-15);
  const Eigen::Vector3d n = Eigen::Vector3d{1, 1, 0}.normalized();
  const Eigen::Vector3d back = geometry::rotation_vector_from_matrix(2.0 * n * n.transpose() - Eigen::Matrix3d::Identity());
  // θ and −θ are the same half turn; the first column wins the tie, giving +n.
  EXPECT_LT((back - kPi * n).norm(), 1e-15) << back.transpose();
}

TEST(ChordRotation, SmallestRotationBetweenDirections) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> len(0.5, 4.0);
  for (int i = 0; i < 100; ++i) {
    const Eigen::Vector3d x0 = len(rng) * random_unit(rng);
    const Eigen::Vector3d x1 = len(rng) * random_unit(rng);
    const Eigen::Matrix3d r = geometry::chord_rotation(x0, x1);
    SCOPED_TRACE(i);
    EXPECT_LT((r * r.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-13);
    EXPECT_NEAR(r.determinant(), 1.0, 1e-13);
    EXPECT_LT((r * x0.normalized() - x1.normalized()).norm(), 1e-13);
    // Smallest: the axis is normal to both chords, the angle is theirs.
    const Eigen::Vector3d axis = x0.cross(x1).normalized();
    EXPECT_LT((r * axis - axis).norm(), 1e-13);
  }
  EXPECT_LT((geometry::chord_rotation({2, 0, 0}, {0, 3, 0}) - angle_axis(kPi / 2, Eigen::Vector3d::UnitZ())).norm(), 1e-15);
  EXPECT_EQ(geometry::chord_rotation({1, 2, 3}, {2, 4, 6}), Eigen::Matrix3d::Identity());
}

TEST(ChordRotation, ReversedChordIsAHalfTurn) {
  // e0 along X (|e0_x| ≥ 0.9): about e0 × Y = Z.
  EXPECT_EQ(geometry::chord_rotation({1, 0, 0}, {-2, 0, 0}), Eigen::Matrix3d(Eigen::Vector3d(-1, -1, 1).asDiagonal()));
  // e0 along Z: about e0 × X = Y.
  EXPECT_EQ(geometry::chord_rotation({0, 0, 3}, {0, 0, -1}), Eigen::Matrix3d(Eigen::Vector3d(-1, 1, -1).asDiagonal()));
  // Almost reversed (1 + cos ≤ 1e-8) still takes the half turn, finite.
  const Eigen::Matrix3d r = geometry::chord_rotation({1, 0, 0}, {-1, 1e-5, 0});
  EXPECT_TRUE(r.allFinite());
  EXPECT_EQ(r, Eigen::Matrix3d(Eigen::Vector3d(-1, -1, 1).asDiagonal()));
}

using NodeMap = std::unordered_map<std::uint32_t, Node>;

struct Fixture {
  NodeMap nodes;
  Member m;
};

Fixture member_between(const Vec3& a, const Vec3& b, double roll = 0.0) {
  Fixture f{{{1, Node{1, a[0], a[1], a[2]}}, {2, Node{2, b[0], b[1], b[2]}}}, Member{}};
  f.m.id = 1;
  f.m.start_node_id = 1;
  f.m.end_node_id = 2;
  f.m.rotation_angle = roll;
  return f;
}

// Element vector of a rigid motion x ↦ R x + c of the member, both ends
// turned by R (no offsets: with offsets the arms move linearly in θ).
dofs::Vector14 rigid_motion(const Vec3& a, const Vec3& b, const Eigen::Matrix3d& r, const Eigen::Vector3d& c) {
  const Eigen::Vector3d pa{a[0], a[1], a[2]};
  const Eigen::Vector3d pb{b[0], b[1], b[2]};
  const Eigen::Vector3d theta = geometry::rotation_vector_from_matrix(r);
  dofs::Vector14 u = dofs::Vector14::Zero();
  u.segment<3>(0) = r * pa + c - pa;
  u.segment<3>(3) = theta;
  u.segment<3>(7) = r * pb + c - pb;
  u.segment<3>(10) = theta;
  return u;
}

TEST(CorotationalDeformations, RigidMotionsGiveNoDeformation) {
  // The frame turns with the ends' mean rotation, so a rigid motion leaves
  // no deformation at all, a twist about the chord included, and the frame
  // is the motion's rotation. About an axis normal to the chord that is
  // also the smallest rotation taking the chord there.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  std::uniform_real_distribution<double> angle(0.0, 3.0);
  for (int i = 0; i < 200; ++i) {
    const Vec3 a{coord(rng), coord(rng), coord(rng)};
    const Vec3 b{coord(rng), coord(rng), coord(rng)};
    const Fixture f = member_between(a, b, coord(rng));
    const Eigen::Vector3d x0 = (Eigen::Vector3d{b[0], b[1], b[2]} - Eigen::Vector3d{a[0], a[1], a[2]}).normalized();
    const bool normal_axis = i % 2 == 0;
    Eigen::Vector3d axis = random_unit(rng);
    if (normal_axis) axis = (axis - axis.dot(x0) * x0).normalized();
    const Eigen::Matrix3d r = angle_axis(angle(rng), axis);
    dofs::Vector14 u = rigid_motion(a, b, r, Eigen::Vector3d{coord(rng), coord(rng), coord(rng)});
    u(6) = 0.3;
    u(13) = -0.2;
    const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    SCOPED_TRACE(i);

    dofs::Vector14 expected = dofs::Vector14::Zero();
    expected(6) = 0.3;
    expected(13) = -0.2;
    EXPECT_LT((d - expected).norm(), 1e-11) << d.transpose();
    if (normal_axis) {
      EXPECT_LT((geometry::chord_rotation(x0, r * x0) - r).norm(), 1e-12);
    }
    const Eigen::Matrix3d lambda0 = geometry::local_rotation_from_positions(a, b, f.m.rotation_angle);
    EXPECT_LT((t_c - geometry::transformation_from_rotation(lambda0 * r.transpose())).norm(), 1e-12);
    EXPECT_LT((t_c.row(0).head<3>().transpose() - r * x0).norm(), 1e-12);  // local x on the current chord
  }
}

TEST(CorotationalDeformations, QuarterTurnAboutTheStart) {
  // A member along X turned by 90° about Z at its start: the end goes from
  // (4, 0, 0) to (0, 4, 0).
  const Fixture f = member_between({0, 0, 0}, {4, 0, 0});
  dofs::Vector14 u = dofs::Vector14::Zero();
  u.segment<3>(3) = Eigen::Vector3d{0, 0, kPi / 2};
  u.segment<3>(7) = Eigen::Vector3d{-4, 4, 0};
  u.segment<3>(10) = Eigen::Vector3d{0, 0, kPi / 2};
  const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
  EXPECT_LT(d.norm(), 1e-15) << d.transpose();
  Eigen::Matrix3d lambda_c;
  lambda_c << 0, 1, 0,  //
      -1, 0, 0,         //
      0, 0, 1;
  EXPECT_LT((t_c - geometry::transformation_from_rotation(lambda_c)).norm(), 1e-15);
}

TEST(CorotationalDeformations, BendingAfterALargeTurnStaysBending) {
  // A member along X turned by 90° about Y (it now points along −Z; its local
  // z axis along +X), with its ends bent by ±ε about that local z axis. The
  // deformations are pure bending about local z in the corotated axes.
  const double length = 3.0;
  const double eps = 1e-3;
  const Fixture f = member_between({0, 0, 0}, {length, 0, 0});
  const Eigen::Matrix3d turn = angle_axis(kPi / 2, Eigen::Vector3d::UnitY());
  dofs::Vector14 u = dofs::Vector14::Zero();
  u.segment<3>(3) = geometry::rotation_vector_from_matrix(turn * angle_axis(eps, Eigen::Vector3d::UnitZ()));
  u.segment<3>(7) = turn * Eigen::Vector3d{length, 0, 0} - Eigen::Vector3d{length, 0, 0};
  u.segment<3>(10) = geometry::rotation_vector_from_matrix(turn * angle_axis(-eps, Eigen::Vector3d::UnitZ()));
  const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);

  dofs::Vector14 expected = dofs::Vector14::Zero();
  expected(5) = eps;
  expected(12) = -eps;
  EXPECT_LT((d - expected).norm(), 1e-14) << d.transpose();
  Eigen::Matrix3d lambda_c;
  lambda_c << 0, 0, -1,  //
      0, 1, 0,           //
      1, 0, 0;
  EXPECT_LT((hinge_and_release_operations::member_rotation(t_c) - lambda_c).norm(), 1e-15);
}

TEST(CorotationalDeformations, BentRoundPastAHalfTurnStaysBending) {
  // A member along X, one link of a ring rolled up about Y: its chord turned
  // by α about Y, its ends by α ∓ κ. Whatever α (a half turn included, where
  // the chord has reversed), that is bending by ∓κ about local y and nothing
  // else. Moving the end sideways (along Y) by ε then changes d by about
  // ε / L: the frame must not twist about the chord faster than that.
  const double length = 2.0;
  const double kappa = 0.05;
  const double eps = 1e-7;
  const Fixture f = member_between({0, 0, 0}, {length, 0, 0});
  const Eigen::Matrix3d lambda0 = geometry::local_rotation_from_positions({0, 0, 0}, {length, 0, 0}, 0.0);
  const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
  for (const double alpha : {kPi / 2, 0.9 * kPi, kPi - 1e-4, kPi, 1.1 * kPi, 1.5 * kPi, 1.9 * kPi}) {
    SCOPED_TRACE(alpha);
    dofs::Vector14 u = dofs::Vector14::Zero();
    u.segment<3>(3) = (alpha - kappa) * y;
    u.segment<3>(7) = angle_axis(alpha, y) * Eigen::Vector3d{length, 0, 0} - Eigen::Vector3d{length, 0, 0};
    u.segment<3>(10) = (alpha + kappa) * y;
    dofs::Vector14 expected = dofs::Vector14::Zero();
    expected.segment<3>(3) = lambda0 * (-kappa * y);
    expected.segment<3>(10) = lambda0 * (kappa * y);

    const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_LT((d - expected).norm(), 1e-14) << d.transpose();
    EXPECT_LT((t_c.row(0).head<3>().transpose() - angle_axis(alpha, y) * Eigen::Vector3d::UnitX()).norm(), 1e-14);

    u(8) += eps;
    const auto [d_side, t_side] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_LT((d_side - expected).norm(), 2.0 * eps / length) << d_side.transpose();
  }
}

TEST(CorotationalDeformations, SmallEndRotationsInRolledLocalAxes) {
  // The chord does not move: the end rotations are the nodal rotations in
  // the member's local axes, roll included, less the twist about the chord
  // that both ends share (the frame turns with their mean).
  const Fixture f = member_between({1, 0, 2}, {1, 5, 2}, 0.4);  // along Y, rolled
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions({1, 0, 2}, {1, 5, 2}, 0.4);
  const Eigen::Vector3d bend{0.6, 0.0, -0.8};  // normal to the chord
  const Eigen::Vector3d chord = Eigen::Vector3d::UnitY();
  struct Row {
    Eigen::Vector3d theta_a, theta_b;
    double shared_twist;
  };
  const Row rows[] = {{0.02 * bend, -0.01 * bend, 0.0},
                      {0.01 * chord, 0.03 * chord, 0.02},
                      {-0.015 * chord, 0.005 * chord, -0.005}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.theta_a.transpose());
    dofs::Vector14 u = dofs::Vector14::Zero();
    u.segment<3>(3) = row.theta_a;
    u.segment<3>(10) = row.theta_b;
    const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_LT((d.segment<3>(3) - lambda * (row.theta_a - row.shared_twist * chord)).norm(), 1e-16);
    EXPECT_LT((d.segment<3>(10) - lambda * (row.theta_b - row.shared_twist * chord)).norm(), 1e-16);
    EXPECT_EQ(d(7), 0.0);
    const Eigen::Matrix3d frame = angle_axis(row.shared_twist, row.shared_twist != 0.0 ? chord : bend);
    EXPECT_LT((t_c - geometry::transformation_from_rotation(lambda * frame.transpose())).norm(), 1e-16);
  }
}

TEST(CorotationalDeformations, ElongationWithoutCancellation) {
  std::mt19937 rng(23);
  for (const double e : {0.25, 1e-6, 1e-10, -1e-9}) {
    const Eigen::Vector3d dir = random_unit(rng);
    const double length = 5.0;
    const Vec3 a{0.3, -1.2, 2.0};
    const Vec3 b{a[0] + length * dir.x(), a[1] + length * dir.y(), a[2] + length * dir.z()};
    const Fixture f = member_between(a, b);
    // The chord actually stored, so that e is added along the exact initial direction.
    const Eigen::Vector3d x0 = Eigen::Vector3d{b[0], b[1], b[2]} - Eigen::Vector3d{a[0], a[1], a[2]};
    dofs::Vector14 u = dofs::Vector14::Zero();
    u.segment<3>(7) = e * x0.normalized();
    const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_NEAR(d(7), e, 1e-14 * std::fabs(e)) << "e = " << e;  // L − L0 directly would lose ~1e-16·L
    EXPECT_LT(d.segment<3>(3).norm() + d.segment<3>(10).norm(), 1e-15);
  }
}

TEST(CorotationalDeformations, OffsetArmsTurnWithTheirNodes) {
  // The same work-point motion through a member with arms and one without:
  // each arm d is carried to R(θ) d by its node's rotation.
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> v(-0.05, 0.05);
  Fixture with = member_between({0, 0, 0}, {4, 1, 0});
  with.m.start_offset = MemberEndOffset{0.2, 0.0, 0.3};
  with.m.end_offset = MemberEndOffset{-0.1, 0.4, 0.0};
  const Fixture without = member_between({0.2, 0, 0.3}, {3.9, 1.4, 0});
  dofs::Vector14 u;
  for (int k = 0; k < 14; ++k) u(k) = v(rng);
  dofs::Vector14 u_work = u;
  const auto turned = [](const Eigen::Vector3d& theta, const Eigen::Vector3d& arm) {
    return Eigen::Vector3d(Eigen::AngleAxisd(theta.norm(), theta.normalized()) * arm - arm);
  };
  u_work.segment<3>(0) += turned(u.segment<3>(3), {0.2, 0.0, 0.3});
  u_work.segment<3>(7) += turned(u.segment<3>(10), {-0.1, 0.4, 0.0});
  const auto [d1, t1] = geometry::extract_corotational_deformations(with.m, with.nodes, u);
  const auto [d2, t2] = geometry::extract_corotational_deformations(without.m, without.nodes, u_work);
  EXPECT_LT((d1 - d2).norm(), 1e-15);
  EXPECT_LT((t1 - t2).norm(), 1e-15);
}

TEST(CorotationalDeformations, RigidMotionsOfAMemberWithArmsGiveNoDeformation) {
  // A member reaching its nodes through arms along and across its axis,
  // turned as one rigid body by up to a quarter turn: the arms keep their
  // length, so the chord between the work points neither stretches nor
  // bends (a linear arm would lengthen by |d|(1 − cos φ) and shorten the
  // chord of a compressed column by its P-delta).
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> angle(0.0, 1.5);
  Fixture f = member_between({0, 0, 0}, {0, 5.5, 0});
  f.m.start_offset = MemberEndOffset{0.3, 0.5, 0.0};
  f.m.end_offset = MemberEndOffset{0.0, -1.5, 0.2};
  for (int i = 0; i < 50; ++i) {
    const Eigen::Matrix3d r = angle_axis(angle(rng), random_unit(rng));
    const Eigen::Vector3d theta = geometry::rotation_vector_from_matrix(r);
    dofs::Vector14 u = dofs::Vector14::Zero();
    u.segment<3>(3) = theta;
    u.segment<3>(7) = r * Eigen::Vector3d{0, 5.5, 0} - Eigen::Vector3d{0, 5.5, 0};
    u.segment<3>(10) = theta;
    const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
    EXPECT_LT(d.norm(), 1e-12) << i << ": " << d.transpose();
  }
}

TEST(TurnedOffsets, ForcesReachTheNodesThroughTheArmsAsTheyStand) {
  Fixture f = member_between({0, 0, 0}, {0, 5.5, 0});
  f.m.start_offset = MemberEndOffset{0.3, 0.5, 0.0};
  f.m.end_offset = MemberEndOffset{0.0, -1.5, 0.2};
  // Unturned: the offset transformation itself.
  EXPECT_EQ(geometry::turned_offset_transformation(f.m, dofs::Vector14::Zero()),
            geometry::build_offset_transformation(f.m));

  // Turned: a force F at a work point adds the moment R(θ) d × F at the node.
  std::mt19937 rng(37);
  std::uniform_real_distribution<double> v(-0.3, 0.3);
  dofs::Vector14 u;
  dofs::Vector14 force;
  for (int k = 0; k < 14; ++k) {
    u(k) = v(rng);
    force(k) = 1e3 * v(rng);
  }
  const dofs::Vector14 at_nodes = geometry::turned_offset_transformation(f.m, u).transpose() * force;
  const Eigen::Vector3d arm_end = geometry::rotation_matrix_from_vector(u.segment<3>(10)) * Eigen::Vector3d{0.0, -1.5, 0.2};
  const Eigen::Vector3d moment_end = force.segment<3>(10) + arm_end.cross(Eigen::Vector3d(force.segment<3>(7)));
  EXPECT_LT((at_nodes.segment<3>(10) - moment_end).norm(), 1e-12 * moment_end.norm());
  EXPECT_EQ(at_nodes.segment<3>(7), force.segment<3>(7));

  // The stiffness is the symmetric part of the change of those moments with
  // a small turn δω of the arms, R(δω) R(θ) d, at fixed forces: central
  // differences on the spin.
  const dofs::Matrix14 k = geometry::turned_offset_stiffness(f.m, u, force);
  const double h = 1e-6;
  for (const int block : {3, 10}) {
    Eigen::Matrix3d numeric;
    for (int j = 0; j < 3; ++j) {
      const auto moment = [&](double s) {
        dofs::Vector14 w = u;
        const Eigen::Vector3d spin = s * Eigen::Vector3d::Unit(j);
        w.segment<3>(block) = geometry::rotation_vector_from_matrix(
            geometry::rotation_matrix_from_vector(spin) * geometry::rotation_matrix_from_vector(u.segment<3>(block)));
        return Eigen::Vector3d((geometry::turned_offset_transformation(f.m, w).transpose() * force).segment<3>(block));
      };
      numeric.col(j) = (moment(h) - moment(-h)) / (2 * h);
    }
    const Eigen::Matrix3d symmetric = 0.5 * (numeric + numeric.transpose());
    EXPECT_LT((k.block<3, 3>(block, block) - symmetric).norm(), 1e-6 * symmetric.norm()) << block;
  }
  // Nothing elsewhere.
  dofs::Matrix14 rest = k;
  rest.block<3, 3>(3, 3).setZero();
  rest.block<3, 3>(10, 10).setZero();
  EXPECT_EQ(rest, dofs::Matrix14::Zero());
}

TEST(CorotationalDeformations, ReversedChordAndFailures) {
  const Fixture f = member_between({0, 0, 0}, {2, 0, 0});
  dofs::Vector14 u = dofs::Vector14::Zero();
  u(7) = -4.0;  // the end passes through the start: the chord reverses, same length
  const auto [d, t_c] = geometry::extract_corotational_deformations(f.m, f.nodes, u);
  EXPECT_TRUE(d.allFinite());
  EXPECT_EQ(d(7), 0.0);
  EXPECT_EQ(hinge_and_release_operations::member_rotation(t_c), Eigen::Matrix3d(Eigen::Vector3d(-1, -1, 1).asDiagonal()));

  auto message = [&](const Fixture& fx, const Eigen::VectorXd& uu) -> std::string {
    try {
      (void)geometry::extract_corotational_deformations(fx.m, fx.nodes, uu);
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
  EXPECT_NEAR(geometry::extract_corotational_deformations(f.m, f.nodes, longer).d(7), 0.5, 1e-15);
}

}  // namespace corotational_test
}  // namespace keld::geometry
