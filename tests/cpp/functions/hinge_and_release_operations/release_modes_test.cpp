// End modes of a member from its hinges, and the element-to-global
// transformation with releases, rotated release axes and end offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "analysis/solver_state/solver_state.h"
#include "functions/geometry/member_geometry.h"
#include "functions/geometry/element_transform.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "models/keld/keld.h"
#include "support/builders.h"
#include "support/textbook_beam.h"

namespace keld::hinge_and_release_operations {
namespace release_modes_test {

namespace hro = hinge_and_release_operations;
using test::BeamProps;
using test::beam_k;
using test::node;
using dofs::Matrix14;

// The solver state keeps the hinge forces of the last solve in this very type.
static_assert(std::is_same_v<decltype(solver_state::SolverState::member_hinge_forces), HingeForceMap>);

using NodeMap = std::unordered_map<std::uint32_t, Node>;
using HingeMap = std::unordered_map<std::uint32_t, MemberHinge>;

// Member `id` from node 1 to node 2 with the given hinges.
Member member_between(std::uint32_t id, std::optional<std::uint32_t> start_hinge,
                      std::optional<std::uint32_t> end_hinge) {
  Member m = test::member(id, 1, 2);
  m.start_hinge = start_hinge;
  m.end_hinge = end_hinge;
  return m;
}

MemberHinge hinge(std::uint32_t id) {
  MemberHinge h;
  h.id = id;
  return h;
}

double max_abs(const Eigen::Ref<const Eigen::MatrixXd>& m) { return m.cwiseAbs().maxCoeff(); }

TEST(ReleaseModes, ReleaseValuesGiveModes) {
  const double nan = std::nan("");
  struct Row {
    std::optional<double> value;
    AxisMode want;
  };
  const Row rows[] = {
      {std::nullopt, AxisMode::held()},   {0.0, AxisMode::released()},      {-5.0, AxisMode::released()},
      {nan, AxisMode::released()},        {1e6, AxisMode::spring(1e6)},     {-0.0, AxisMode::released()},
      {4.9e-324, AxisMode::spring(4.9e-324)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(hro::axis_mode_from_option(row.value), row.want) << (row.value ? *row.value : -999.0);
  }
}

TEST(ReleaseModes, EachHingeComponentLandsOnItsDof) {
  MemberHinge end = hinge(2);
  end.rotational_release_mz = 0.0;
  end.rotational_release_mx = -5.0;
  end.translational_release_vy = 2e7;
  end.rotational_release_warp = 0.0;
  MemberHinge start = hinge(1);
  start.translational_release_vx = 3e5;
  start.rotational_release_my = 1e6;
  start.rotational_release_warp = 8.0;

  EndModes want;
  want.start_translations[0] = AxisMode::spring(3e5);
  want.start_rotations[1] = AxisMode::spring(1e6);
  want.start_warping = AxisMode::spring(8.0);
  want.end_translations[1] = AxisMode::spring(2e7);
  want.end_rotations[0] = AxisMode::released();
  want.end_rotations[2] = AxisMode::released();
  want.end_warping = AxisMode::released();
  EXPECT_EQ(hro::modes_from_single_ends(&start, &end), want);
  EXPECT_EQ(hro::modes_from_single_ends(nullptr, nullptr), EndModes{});

  // An end without a hinge holds everything, warping included.
  EndModes only_end = want;
  only_end.start_translations = {};
  only_end.start_rotations = {};
  only_end.start_warping = {};
  EXPECT_EQ(hro::modes_from_single_ends(nullptr, &end), only_end);
}

TEST(ReleaseModes, CurvesForcesAndTheHingeState) {
  MemberHinge h = hinge(5);
  h.moment_rotation_my = MomentRotationCurve{{{0, 0}, {0.01, 100}, {0.02, 150}}};
  h.rotational_release_my = 1e6;
  h.stiffness_curve_vy = MemberStiffnessCurve{MemberStiffnessCurveDriver::N, {{0, 1000}, {100, 500}}};
  h.rotational_release_warp = 0.0;  // curves never act on warping
  HingeMap hinges{{5, h}};

  const Member m = member_between(7, 5, 5);
  HingeForceMap forces;
  HingeForces start_f{};
  start_f[0] = -50.0;  // N
  start_f[4] = 120.0;  // My: on the diagram's second segment
  forces[7] = {start_f, HingeForces{}};

  // No force map: curves at their initial mode, the state is not read.
  HingeSecantState state;
  mark_failed(state, {7, false, 4});
  const EndModes initial = hro::resolved_end_modes(m, hinges, nullptr, HingeStateRef(state));
  EXPECT_EQ(initial.start_rotations[1], AxisMode::spring(10000.0));
  EXPECT_EQ(initial.start_translations[1], AxisMode::spring(1000.0));
  EXPECT_EQ(initial.start_warping, AxisMode::released());

  // With forces: the secants at the current forces of each end.
  const EndModes loaded = hro::resolved_end_modes(m, hinges, &forces, std::nullopt);
  EXPECT_EQ(loaded.start_translations[1], AxisMode::spring(750.0));
  ASSERT_EQ(loaded.start_rotations[1].kind, AxisMode::Kind::Spring);
  EXPECT_NEAR(loaded.start_rotations[1].stiffness, 120.0 / 0.014, 1e-9);
  EXPECT_EQ(loaded.end_rotations[1], AxisMode::spring(10000.0));  // end forces all zero
  EXPECT_EQ(loaded.end_translations[1], AxisMode::spring(1000.0));

  // A latched failure frees the DOF whatever its release value; a stored
  // secant replaces the curve's reading; keys are per end.
  set_k_used(state, {7, true, 1}, 321.0);
  const EndModes with_state = hro::resolved_end_modes(m, hinges, &forces, HingeStateRef(state));
  EXPECT_EQ(with_state.start_rotations[1], AxisMode::released());
  EXPECT_EQ(with_state.end_rotations[1], AxisMode::spring(10000.0));
  EXPECT_EQ(with_state.end_translations[1], AxisMode::spring(321.0));
  EXPECT_EQ(with_state.start_translations[1], AxisMode::spring(750.0));

  // A member without an entry in the force map reads no forces; another
  // member id reads other keys.
  HingeForceMap other;
  other[8] = forces[7];
  const EndModes no_entry = hro::resolved_end_modes(m, hinges, &other, HingeStateRef(state));
  EXPECT_EQ(no_entry.start_rotations[1], AxisMode::released());
  EXPECT_EQ(no_entry.start_translations[1], AxisMode::spring(1000.0));

  // Hinge ids missing from the map are no hinges.
  const Member unknown = member_between(7, 41, 42);
  EXPECT_EQ(hro::resolved_end_modes(unknown, hinges, &forces, HingeStateRef(state)), EndModes{});
  std::unordered_map<std::uint32_t, const MemberHinge*> by_pointer{{5, &hinges.at(5)}};
  EXPECT_EQ(hro::resolved_end_modes(m, by_pointer, nullptr, std::nullopt), initial);
}

// A cantilever in a skew direction, clamped at its end node through a
// rotational hinge spring k about the member's local z, loaded at the free
// start along local y: a dense solve in global axes gives the tip
// deflection P·L³/(3EI) + P·L²/k along local y and the matching rotation.
TEST(ElementToGlobal, SkewCantileverWithHingeSpring) {
  const BeamProps p;
  const double ei = p.e * p.iz;
  const Eigen::Vector3d a(1.0, 2.0, -0.5);
  Eigen::Vector3d dir(2.0, -1.0, 2.0);
  dir.normalize();
  const Eigen::Vector3d b = a + p.l * dir;
  NodeMap nodes{{1, node(1, a.x(), a.y(), a.z())}, {2, node(2, b.x(), b.y(), b.z())}};
  Member m = member_between(3, std::nullopt, 9);
  m.rotation_angle = 0.4;
  const double k = 2 * ei / p.l;
  MemberHinge h = hinge(9);
  h.rotational_release_mz = k;
  HingeMap hinges{{9, h}};

  const auto kg = geometry::local_to_global_with_releases(m, nodes, beam_k(p), hinges, std::nullopt);
  ASSERT_TRUE(kg.has_value()) << kg.error();
  EXPECT_LT(max_abs(*kg - kg->transpose()) / max_abs(*kg), 1e-13);

  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, nodes);
  const Eigen::Vector3d y_local = t.block<1, 3>(1, 0).transpose();
  const Eigen::Vector3d z_local = t.block<1, 3>(2, 0).transpose();
  const double force = 5e3;
  Eigen::Matrix<double, 7, 1> load = Eigen::Matrix<double, 7, 1>::Zero();
  load.head<3>() = force * y_local;
  const Eigen::Matrix<double, 7, 7> kff = kg->topLeftCorner<7, 7>();
  const Eigen::Matrix<double, 7, 1> u = kff.partialPivLu().solve(load);
  const double l = p.l;
  const Eigen::Vector3d want_u = (force * l * l * l / (3 * ei) + force * l * l / k) * y_local;
  const Eigen::Vector3d want_theta = -(force * l * l / (2 * ei) + force * l / k) * z_local;
  EXPECT_LT((u.head<3>() - want_u).norm() / want_u.norm(), 1e-9);
  EXPECT_LT((u.segment<3>(3) - want_theta).norm() / want_theta.norm(), 1e-9);
}

// Release about global Z on a member not parallel to any global axis: the
// node's global RZ gets nothing from the element.
TEST(ElementToGlobal, GlobalReleaseAxesFreeTheGlobalComponent) {
  NodeMap nodes{{1, node(1, 0, 0, 0)}, {2, node(2, 3.0, 1.5, 2.0)}};
  const Member m = member_between(4, std::nullopt, 1);
  MemberHinge h = hinge(1);
  h.rotational_release_mz = 0.0;
  h.rotation_axes = ReleaseAxes::global();
  const HingeMap hinges{{1, h}};
  const auto kg = geometry::local_to_global_with_releases(m, nodes, beam_k({}), hinges, std::nullopt);
  ASSERT_TRUE(kg.has_value()) << kg.error();
  const double scale = max_abs(*kg);
  EXPECT_LT(kg->row(12).cwiseAbs().maxCoeff() / scale, 1e-13);
  EXPECT_LT(kg->col(12).cwiseAbs().maxCoeff() / scale, 1e-13);
  // Local axes would free local z instead, which has a global Z share
  // only in part: global RZ keeps stiffness.
  h.rotation_axes = ReleaseAxes::local();
  const auto kl = geometry::local_to_global_with_releases(m, nodes, beam_k({}), HingeMap{{1, h}}, std::nullopt);
  ASSERT_TRUE(kl.has_value());
  EXPECT_GT(kl->row(12).cwiseAbs().maxCoeff() / scale, 1e-3);
}

TEST(ElementToGlobal, CondensationErrorsNameTheMember) {
  BeamProps p;
  p.iw = 0.0;
  p.g = 80e9;
  p.j = 1e-6;
  p.l = 2.0;
  NodeMap nodes{{1, node(1, 0, 0, 0)}, {2, node(2, 2.0, 0, 0)}};
  const Member m = member_between(7, 1, 1);
  MemberHinge h = hinge(1);
  h.rotational_release_mx = 0.0;
  const auto kg = geometry::local_to_global_with_releases(m, nodes, beam_k(p), HingeMap{{1, h}}, std::nullopt);
  ASSERT_FALSE(kg.has_value());
  EXPECT_EQ(kg.error(),
            "apply_end_releases_to_local_beam_k: interface block is singular (check release pattern). n_rel=2, "
            "rels=[dof3(k=0), dof10(k=0)], k_rr diag=[4.0000e4, 4.0000e4] [member 7]");
}

// Rigid end offsets: the global matrix at the nodes leaves every rigid
// motion of the two nodes stress-free (the offset arms move with them) and
// stays symmetric.
TEST(ElementToGlobal, OffsetsKeepRigidBodyModesAtTheNodes) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coord(-3.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    const Vec3 a{coord(rng), coord(rng), coord(rng)};
    const Vec3 b{coord(rng), coord(rng), coord(rng)};
    NodeMap nodes{{1, node(1, a[0], a[1], a[2])}, {2, node(2, b[0], b[1], b[2])}};
    Member m = member_between(11, 1, 2);
    m.rotation_angle = coord(rng);
    m.start_offset = MemberEndOffset{0.1 * coord(rng), 0.1 * coord(rng), 0.1 * coord(rng)};
    m.end_offset = MemberEndOffset{0.1 * coord(rng), 0.1 * coord(rng), 0.1 * coord(rng)};
    MemberHinge start = hinge(1);
    start.rotational_release_my = 0.0;
    start.rotation_axes = ReleaseAxes::user({coord(rng), coord(rng), coord(rng)}, {1, 2, 3});
    MemberHinge end = hinge(2);
    end.translational_release_vz = 1e7;
    end.rotational_release_warp = 0.0;
    const HingeMap hinges{{1, start}, {2, end}};
    BeamProps p;  // the element between the work points
    p.l = geometry::calculate_length(m, nodes);

    const auto kg = geometry::local_to_global_with_releases(m, nodes, beam_k(p), hinges, std::nullopt);
    ASSERT_TRUE(kg.has_value()) << kg.error();
    const double scale = max_abs(*kg);
    EXPECT_LT(max_abs(*kg - kg->transpose()) / scale, 1e-12) << trial;

    // Rigid motions of the nodes: translation t and rotation θ about the origin.
    Eigen::Matrix<double, 14, 6> r = Eigen::Matrix<double, 14, 6>::Zero();
    const std::array<Vec3, 2> at{a, b};
    for (int e = 0; e < 2; ++e) {
      const Eigen::Vector3d x(at[e][0], at[e][1], at[e][2]);
      for (int c = 0; c < 3; ++c) {
        r(7 * e + c, c) = 1.0;
        const Eigen::Vector3d theta = Eigen::Vector3d::Unit(c);
        r.block<3, 1>(7 * e, 3 + c) = theta.cross(x);
        r(7 * e + 3 + c, 3 + c) = 1.0;
      }
    }
    EXPECT_LT(max_abs(*kg * r) / (scale * 10.0), 1e-9) << trial;
  }
}

// With an element displacement vector the axes follow the displaced chord,
// while the offsets stay those of the undeformed member.
TEST(ElementToGlobal, DisplacedChordWithUndeformedOffsets) {
  const BeamProps p;
  MemberHinge h = hinge(1);
  h.rotational_release_mz = 0.0;
  const HingeMap hinges{{1, h}};
  Member m = member_between(2, std::nullopt, 1);
  m.start_offset = MemberEndOffset{0.0, 0.0, 0.3};
  m.end_offset = MemberEndOffset{0.2, 0.0, 0.3};
  const NodeMap nodes{{1, node(1, 0, 0, 0)}, {2, node(2, 4.0, 0, 0)}};
  const NodeMap moved{{1, node(1, 0, 0, 0)}, {2, node(2, 4.0, 1.0, -0.5)}};

  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(8) = 1.0;
  u(9) = -0.5;
  const auto displaced = geometry::local_to_global_with_releases(m, nodes, beam_k(p), hinges, u);
  const auto reference = geometry::local_to_global_with_releases(m, moved, beam_k(p), hinges, std::nullopt);
  ASSERT_TRUE(displaced.has_value() && reference.has_value());
  EXPECT_LT(max_abs(*displaced - *reference) / max_abs(*reference), 1e-14);
  const auto undisplaced = geometry::local_to_global_with_releases(m, nodes, beam_k(p), hinges, std::nullopt);
  EXPECT_GT(max_abs(*displaced - *undisplaced) / max_abs(*reference), 1e-3);

  // The forces variant with an empty force map and no state is the same.
  const auto with_forces = geometry::local_to_global_with_releases_and_forces(m, nodes, beam_k(p), hinges, u,
                                                                              HingeForceMap{}, std::nullopt);
  ASSERT_TRUE(with_forces.has_value());
  EXPECT_TRUE(*with_forces == *displaced);
}

TEST(ElementToGlobal, ForcesVariantUsesSecantsAndLatches) {
  const BeamProps p;
  MemberHinge h = hinge(1);
  h.moment_rotation_mz = MomentRotationCurve{{{0, 0}, {0.01, 1e5}, {0.02, 1.2e5}}};
  const HingeMap hinges{{1, h}};
  const Member m = member_between(6, std::nullopt, 1);
  const NodeMap nodes{{1, node(1, 0, 0, 0)}, {2, node(2, 0, 0, 3.0)}};
  HingeForceMap forces;
  HingeForces end_f{};
  end_f[5] = 1.1e5;
  forces[6] = {HingeForces{}, end_f};

  const auto secant = geometry::local_to_global_with_releases_and_forces(m, nodes, beam_k(p), hinges,
                                                                         std::nullopt, forces, std::nullopt);
  EndModes want;
  want.end_rotations[2] = AxisMode::spring(1.1e5 / 0.015);
  const auto by_modes = geometry::local_to_global_with_modes(m, nodes, beam_k(p), want, {}, std::nullopt);
  ASSERT_TRUE(secant.has_value() && by_modes.has_value());
  EXPECT_LT(max_abs(*secant - *by_modes) / max_abs(*by_modes), 1e-14);

  HingeSecantState state;
  mark_failed(state, {6, true, 5});
  const auto failed = geometry::local_to_global_with_releases_and_forces(m, nodes, beam_k(p), hinges,
                                                                         std::nullopt, forces, HingeStateRef(state));
  want.end_rotations[2] = AxisMode::released();
  const auto free = geometry::local_to_global_with_modes(m, nodes, beam_k(p), want, {}, std::nullopt);
  ASSERT_TRUE(failed.has_value() && free.has_value());
  EXPECT_TRUE(*failed == *free);
}

}  // namespace release_modes_test
}  // namespace keld::hinge_and_release_operations
