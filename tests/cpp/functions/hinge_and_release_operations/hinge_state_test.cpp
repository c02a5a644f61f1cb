// Hinge runtime state and the modes of hinge DOFs that carry curves.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "functions/hinge_and_release_operations/hinge_state.h"

namespace keld::hinge_and_release_operations {
namespace hinge_state_test {

MomentRotationCurve diagram(std::vector<CurvePoint> points, bool symmetric,
                            CurveEndBehaviour start = CurveEndBehaviour::Continuous,
                            CurveEndBehaviour end = CurveEndBehaviour::Continuous) {
  MomentRotationCurve c;
  c.points = std::move(points);
  c.symmetric = symmetric;
  c.start = start;
  c.end = end;
  return c;
}

MemberStiffnessCurve stiffness(MemberStiffnessCurveDriver by, std::vector<CurvePoint> points, bool is_signed) {
  MemberStiffnessCurve c;
  c.depends_on = by;
  c.points = std::move(points);
  c.is_signed = is_signed;
  return c;
}

HingeForces moment_about(std::size_t dof, double m) {
  HingeForces f{};
  f[dof] = m;
  return f;
}

// The moment of the bilinear diagram of the tangent test at θ (both signs).
double moment_at(double theta) {
  const double r = std::abs(theta);
  const double m = r <= 0.004 ? 5e4 * r : 200.0 + 625.0 * (r - 0.004);
  return theta < 0.0 ? -m : m;
}

std::string show(const AxisMode& m) {
  switch (m.kind) {
    case AxisMode::Kind::Held: return "Fixed";
    case AxisMode::Kind::Released: return "Released";
    case AxisMode::Kind::Spring: return "Spring " + std::to_string(m.stiffness);
    case AxisMode::Kind::NoCurve: return "NoCurve";
  }
  return "?";
}

TEST(HingeRuntimeState, LatchesSecantsAndFailedMembers) {
  HingeSecantState state;
  const HingeDofKey a{7, true, 3};
  EXPECT_FALSE(is_failed(state, a));
  EXPECT_EQ(k_used(state, a), std::nullopt);
  mark_failed(state, a);
  mark_failed(state, a);
  mark_failed(state, {2, false, 5});
  mark_failed(state, {7, false, 4});
  EXPECT_TRUE(is_failed(state, a));
  EXPECT_FALSE(is_failed(state, {7, false, 3}));
  EXPECT_EQ(failed_members(state), (std::vector<std::uint32_t>{2, 7}));
  EXPECT_EQ(state.failed.size(), 3u);

  set_k_used(state, a, 100.0);
  set_k_used(state, a, 250.0);
  EXPECT_EQ(k_used(state, a), 250.0);

  const HingeStateRef view(state);
  EXPECT_EQ(view.memory(7, true, 3), (HingeDofMemory{250.0, true}));
  EXPECT_EQ(view.memory(7, false, 4), (HingeDofMemory{std::nullopt, true}));
  EXPECT_EQ(view.memory(9, false, 0), HingeDofMemory{});

  // A copy is independent.
  HingeSecantState copy = state;
  set_k_used(copy, a, 1.0);
  EXPECT_EQ(k_used(state, a), 250.0);
}

TEST(CurveAxisMode, MemoryCurvesAndFallThrough) {
  const double nan = std::nan("");
  MemberHinge h;
  h.moment_rotation_mx = diagram({{0, 0}, {0.01, 100}, {0.02, 150}}, true);
  h.moment_rotation_my = diagram({{0, 0}, {0.01, 100}}, false, CurveEndBehaviour::Stop);
  h.moment_rotation_mz = diagram({{0, 0}, {0.01, 100}}, true, CurveEndBehaviour::Continuous,
                                 CurveEndBehaviour::Failure);
  h.stiffness_curve_vy = stiffness(MemberStiffnessCurveDriver::N, {{0, 1000}, {100, 500}}, false);
  h.stiffness_curve_vz = stiffness(MemberStiffnessCurveDriver::N, {{0, 1000}, {100, 500}}, true);
  // The diagram governs over a stiffness curve on the same DOF.
  h.stiffness_curve_mx = stiffness(MemberStiffnessCurveDriver::Mx, {{0, 7}, {1, 7}}, false);
  h.rotational_release_my = 1e6;  // a release value never overrides the curve

  HingeForces axial{};
  axial[0] = -50.0;
  const HingeForces mx_neg = moment_about(3, -50.0);
  const HingeForces my_neg = moment_about(4, -50.0);
  const HingeForces my_zero = moment_about(4, 0.0);
  const HingeForces mz_past = moment_about(5, 100.5);

  struct Row {
    const char* what;
    std::size_t dof;
    const HingeForces* forces;
    HingeDofMemory memory;
    AxisMode want;
  };
  const Row rows[] = {
      {"vx without a curve", 0, nullptr, {}, AxisMode::no_curve()},
      {"index 6", 6, &axial, {}, AxisMode::no_curve()},
      {"failed wins over a positive secant", 3, &mx_neg, {250.0, true}, AxisMode::released()},
      {"secant 0", 3, &mx_neg, {0.0, false}, AxisMode::released()},
      {"negative secant", 1, &axial, {-4.0, false}, AxisMode::released()},
      {"NaN secant", 1, &axial, {nan, false}, AxisMode::released()},
      {"secant without the curve", 3, &mx_neg, {250.0, false}, AxisMode::spring(250.0)},
      {"symmetric diagram reads |M|", 3, &mx_neg, {}, AxisMode::spring(10000.0)},
      {"symmetric diagram, no forces", 3, nullptr, {}, AxisMode::spring(10000.0)},
      {"stop below the first point: rigid", 4, &my_neg, {}, AxisMode::held()},
      {"zero moment: initial mode", 4, &my_zero, {}, AxisMode::spring(10000.0)},
      {"past a Failure end", 5, &mz_past, {}, AxisMode::released()},
      {"stiffness curve reads |N|", 1, &axial, {}, AxisMode::spring(750.0)},
      {"signed stiffness curve", 2, &axial, {}, AxisMode::spring(1000.0)},
      {"stiffness curve, no forces", 1, nullptr, {}, AxisMode::spring(1000.0)},
  };
  for (const Row& row : rows) {
    const AxisMode got = curve_axis_mode_with_memory(h, row.dof, row.forces, row.memory);
    EXPECT_EQ(got.kind, row.want.kind) << row.what << ": " << show(got);
    EXPECT_NEAR(got.stiffness, row.want.stiffness, 1e-9 * row.want.stiffness) << row.what;
  }
  EXPECT_EQ(curve_axis_mode(h, 3, nullptr), AxisMode::spring(10000.0));
}

TEST(CurveAxisMode, InitialModeSkipsPointsWithoutAUsableRatio) {
  EXPECT_EQ(initial_axis_mode(diagram({{-0.02, -150}, {0, 0}, {0.01, 100}}, false)), AxisMode::spring(7500.0));
  EXPECT_EQ(initial_axis_mode(diagram({{0, 0}, {0.01, 0}, {0.02, 40}}, true)), AxisMode::spring(2000.0));
  EXPECT_EQ(initial_axis_mode(diagram({{0, 0}, {0, 100}}, true)), AxisMode::released());
  // A stiffness curve without points frees the DOF.
  MemberHinge h;
  h.stiffness_curve_vx = stiffness(MemberStiffnessCurveDriver::N, {}, false);
  EXPECT_EQ(curve_axis_mode(h, 0, nullptr), AxisMode::released());
}

TEST(CurveAxisMode, ReadByTheHingesOwnTurn) {
  MemberHinge h;
  h.moment_rotation_mz = diagram({{0, 0}, {0.01, 100}}, true, CurveEndBehaviour::Continuous,
                                 CurveEndBehaviour::Yielding);
  // Past the yielding end: θ = 101/1000; M(θ) = 100 + 0.01·100·(θ − 0.01)/0.49.
  const auto mode = curve_axis_mode_by_deformation(h, 5, moment_about(5, 101.0), 1000.0);
  ASSERT_TRUE(mode.has_value());
  ASSERT_EQ(mode->kind, AxisMode::Kind::Spring);
  EXPECT_NEAR(mode->stiffness, (100.0 + 0.01 * 100.0 * 0.091 / 0.49) / 0.101, 1e-9);
  // Symmetric: a negative moment reads the same.
  EXPECT_EQ(curve_axis_mode_by_deformation(h, 5, moment_about(5, -101.0), 1000.0)->stiffness, mode->stiffness);
  // Below the end the turn is read too: 5/1000 lies on the first segment.
  EXPECT_NEAR(curve_axis_mode_by_deformation(h, 5, moment_about(5, 5.0), 1000.0)->stiffness, 1e4, 1e-6);

  EXPECT_EQ(curve_axis_mode_by_deformation(h, 5, moment_about(5, 101.0), std::nullopt), std::nullopt);
  EXPECT_EQ(curve_axis_mode_by_deformation(h, 5, moment_about(5, 101.0), 0.0), std::nullopt);
  EXPECT_EQ(curve_axis_mode_by_deformation(h, 5, moment_about(5, 101.0), std::nan("")), std::nullopt);
  EXPECT_EQ(curve_axis_mode_by_deformation(h, 4, moment_about(4, 101.0), 1000.0), std::nullopt);
  // A positive subnormal secant still counts.
  EXPECT_TRUE(curve_axis_mode_by_deformation(h, 5, moment_about(5, 101.0), 4.9e-324).has_value());
}

// The tangent a hinge adds: the slope of its segment, the chord to the
// iterate before where that lies on another segment.
TEST(CurveAxisMode, TangentIsTheSlopeOrTheChordAcrossACorner) {
  MemberHinge h;
  // 50,000 then 625 per radian, knee at (0.004, 200).
  h.moment_rotation_my = diagram({{0, 0}, {0.004, 200}, {0.1, 260}}, true);
  const auto at = [&](double theta, std::optional<double> before = std::nullopt) {
    // A secant of 1 makes the moment the turn itself.
    return curve_axis_tangent(h, 4, moment_about(4, moment_at(theta)), moment_at(theta) / theta, before);
  };
  EXPECT_NEAR(*at(0.002), 5e4, 1e-3);
  EXPECT_NEAR(*at(0.05), 625.0, 1e-3);
  // At the knee itself the segment a loading hinge enters.
  EXPECT_NEAR(*at(0.004), 625.0, 1e-3);
  EXPECT_NEAR(*at(-0.05), 625.0, 1e-3);
  // Across the knee: the chord, from either side.
  const double chord = (200.0 + 625.0 * 0.001 - 0.003 * 5e4) / 0.002;
  EXPECT_NEAR(*at(0.005, 0.003), chord, 1e-6);
  EXPECT_NEAR(*at(0.003, 0.005), chord, 1e-6);
  // On one segment, or folded across zero on a symmetric diagram: the slope.
  EXPECT_NEAR(*at(0.05, 0.02), 625.0, 1e-3);
  EXPECT_NEAR(*at(0.002, -0.05), 5e4, 1e-3);
  EXPECT_EQ(curve_axis_tangent(h, 5, moment_about(5, 1.0), 1.0), std::nullopt);
}

}  // namespace hinge_state_test
}  // namespace keld::hinge_and_release_operations
