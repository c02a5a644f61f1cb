// Curve records: JSON forms, validation texts, unit scaling and the lookups
// (interpolation of stiffness tables, moment-rotation inversions), checked
// against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/moment_rotation/moment_rotation_json.h"
#include "models/stiffness_curve/stiffness_curve_json.h"

namespace keld {
namespace curves_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using test::Case;
using test::Forms;

// ---- JSON forms -------------------------------------------------------------

using MomentRotationForms = Forms<MomentRotationCurve>;
TEST_P(MomentRotationForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    Curves, MomentRotationForms,
    ::testing::Values(
        // Defaults: symmetric, both ends continuous, all written back.
        Case{R"({"points":[[0,0],[0.01,100]]})",
             R"({"points":[[0.0,0.0],[0.01,100.0]],"symmetric":true,"start":"Continuous","end":"Continuous"})"},
        Case{R"([[[0,0],[0.01,100]]])",
             R"({"points":[[0.0,0.0],[0.01,100.0]],"symmetric":true,"start":"Continuous","end":"Continuous"})"},
        Case{R"({"end":{"Failure":null},"symmetric":false,"start":"Stop","points":[]})",
             R"({"points":[],"symmetric":false,"start":"Stop","end":"Failure"})"},
        Case{R"([[[-1e-3,-5]],false,"Yielding","Failure"])",
             R"({"points":[[-0.001,-5.0]],"symmetric":false,"start":"Yielding","end":"Failure"})"},
        Case{"[]", "invalid length 0, expected struct MomentRotationCurve with 4 elements at line 1 column 2"},
        Case{"null", "invalid type: null, expected struct MomentRotationCurve at line 1 column 4"},
        Case{R"("points")", R"(invalid type: string "points", expected struct MomentRotationCurve at line 1 column 8)"},
        Case{R"({"symmetric":true})", "missing field `points` at line 1 column 18"},
        Case{R"({"points":[],"extra":1})",
             "unknown field `extra`, expected one of `points`, `symmetric`, `start`, `end` at line 1 column 20"},
        Case{R"({"points":[],"points":[]})", "duplicate field `points` at line 1 column 21"},
        Case{R"({"points":[],"end":"failure"})",
             "unknown variant `failure`, expected one of `Continuous`, `Stop`, `Yielding`, `Failure` at line 1 "
             "column 28"},
        Case{R"({"points":[],"end":null})", "expected value at line 1 column 20"},
        Case{R"({"points":[],"symmetric":null})", "invalid type: null, expected a boolean at line 1 column 29"},
        Case{R"({"points":[[0,0],[1]]})", "invalid length 1, expected an array of length 2 at line 1 column 20"},
        Case{R"({"points":[[0,0,0]]})", "trailing characters at line 1 column 17"},
        Case{R"({"points":[5]})", "invalid type: integer `5`, expected an array of length 2 at line 1 column 12"},
        Case{R"({"points":[[0,null]]})", "invalid type: null, expected f64 at line 1 column 18"},
        Case{R"([[],true,"Stop","Stop",1])", "trailing characters at line 1 column 24"}));

using MemberStiffnessCurveForms = Forms<MemberStiffnessCurve>;
TEST_P(MemberStiffnessCurveForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    Curves, MemberStiffnessCurveForms,
    ::testing::Values(
        Case{R"({"depends_on":"Vy","points":[[0,1000],[100,500]]})",
             R"({"depends_on":"Vy","points":[[0.0,1000.0],[100.0,500.0]],"signed":false})"},
        Case{R"({"signed":true,"points":[],"depends_on":{"Mz":null}})",
             R"({"depends_on":"Mz","points":[],"signed":true})"},
        Case{R"(["N",[[1,2]]])", R"({"depends_on":"N","points":[[1.0,2.0]],"signed":false})"},
        Case{R"(["N"])", "invalid length 1, expected struct MemberStiffnessCurve with 3 elements at line 1 column 5"},
        Case{"[]", "invalid length 0, expected struct MemberStiffnessCurve with 3 elements at line 1 column 2"},
        Case{R"({"points":[[0,1]]})", "missing field `depends_on` at line 1 column 18"},
        Case{"{}", "missing field `depends_on` at line 1 column 2"},
        Case{R"({"depends_on":"N"})", "missing field `points` at line 1 column 18"},
        Case{R"({"depends_on":"vy","points":[]})",
             "unknown variant `vy`, expected one of `N`, `Vy`, `Vz`, `Mx`, `My`, `Mz` at line 1 column 18"},
        Case{R"({"depends_on":"N","points":[],"Signed":true})",
             "unknown field `Signed`, expected one of `depends_on`, `points`, `signed` at line 1 column 38"},
        Case{R"({"depends_on":"N","depends_on":"N"})", "duplicate field `depends_on` at line 1 column 30"},
        Case{"5", "invalid type: integer `5`, expected struct MemberStiffnessCurve at line 1 column 1"}));

using SupportStiffnessCurveForms = Forms<SupportStiffnessCurve>;
TEST_P(SupportStiffnessCurveForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    Curves, SupportStiffnessCurveForms,
    ::testing::Values(
        Case{R"({"depends_on":"Fz","points":[[0,1e6],[5e4,2e6]]})",
             R"({"depends_on":"Fz","points":[[0.0,1000000.0],[50000.0,2000000.0]],"signed":false})"},
        Case{R"(["My",[],true])", R"({"depends_on":"My","points":[],"signed":true})"},
        Case{R"(["Fx"])", "invalid length 1, expected struct SupportStiffnessCurve with 3 elements at line 1 column 6"},
        Case{R"({"depends_on":"Fz","points":[],"x":0})",
             "unknown field `x`, expected one of `depends_on`, `points`, `signed` at line 1 column 34"},
        Case{R"({"depends_on":"N","points":[]})",
             "unknown variant `N`, expected one of `Fx`, `Fy`, `Fz`, `Mx`, `My`, `Mz` at line 1 column 17"},
        Case{R"({"depends_on":"Fz","points":[[1]]})",
             "invalid length 1, expected an array of length 2 at line 1 column 32"},
        Case{"true", "invalid type: boolean `true`, expected struct SupportStiffnessCurve at line 1 column 4"}));

TEST(CurveWriting, NonFiniteNumbersAreWrittenAsNull) {
  const MomentRotationCurve mr{{{0.0, kNaN}, {kInf, -kInf}}, true, CurveEndBehaviour::Yielding,
                               CurveEndBehaviour::Stop};
  EXPECT_EQ(json::to_text(mr),
            R"({"points":[[0.0,null],[null,null]],"symmetric":true,"start":"Yielding","end":"Stop"})");
  const SupportStiffnessCurve sc{SupportForceComponent::Mx, {{1e16, kNaN}}, false};
  EXPECT_EQ(json::to_text(sc), R"({"depends_on":"Mx","points":[[1e+16,null]],"signed":false})");
}

TEST(CurveReading, NullIsNoCurveWhereTheCurveIsOptional) {
  auto none = json::from_text<std::optional<MemberStiffnessCurve>>("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto some = json::from_text<std::optional<MomentRotationCurve>>(R"([[[0,0],[1,2]]])");
  ASSERT_TRUE(some.has_value());
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->points, (std::vector<CurvePoint>{{0.0, 0.0}, {1.0, 2.0}}));
}

// ---- drivers ----------------------------------------------------------------

TEST(CurveDrivers, ForcesAndMoments) {
  EXPECT_TRUE(is_force(MemberStiffnessCurveDriver::N));
  EXPECT_TRUE(is_force(MemberStiffnessCurveDriver::Vy));
  EXPECT_TRUE(is_force(MemberStiffnessCurveDriver::Vz));
  EXPECT_FALSE(is_force(MemberStiffnessCurveDriver::Mx));
  EXPECT_FALSE(is_force(MemberStiffnessCurveDriver::My));
  EXPECT_FALSE(is_force(MemberStiffnessCurveDriver::Mz));
  EXPECT_TRUE(is_force(SupportForceComponent::Fx));
  EXPECT_TRUE(is_force(SupportForceComponent::Fy));
  EXPECT_TRUE(is_force(SupportForceComponent::Fz));
  EXPECT_FALSE(is_force(SupportForceComponent::Mx));
  EXPECT_FALSE(is_force(SupportForceComponent::My));
  EXPECT_FALSE(is_force(SupportForceComponent::Mz));
}

// ---- stiffness tables -------------------------------------------------------

struct Lookup {
  std::vector<CurvePoint> points;
  double v;
  double expected;
};

class StiffnessInterpolation : public ::testing::TestWithParam<Lookup> {};

TEST_P(StiffnessInterpolation, MatchesHandValues) {
  const auto& c = GetParam();
  EXPECT_NEAR(interpolate_stiffness_curve(c.points, c.v), c.expected, 1e-12 * std::abs(c.expected) + 1e-12)
      << "v=" << c.v;
}

INSTANTIATE_TEST_SUITE_P(
    Curves, StiffnessInterpolation,
    ::testing::Values(
        // No extrapolation: the end stiffnesses hold beyond the table.
        Lookup{{{0, 10}, {1, 20}}, -5.0, 10.0}, Lookup{{{0, 10}, {1, 20}}, 0.0, 10.0},
        Lookup{{{0, 10}, {1, 20}}, 0.5, 15.0}, Lookup{{{0, 10}, {1, 20}}, 1.0, 20.0},
        Lookup{{{0, 10}, {1, 20}}, 3.0, 20.0},
        // Three segments: 10 + (40 - 10)·(2.5 - 1)/(4 - 1) = 25.
        Lookup{{{0, 0.5}, {1, 10}, {4, 40}, {5, 1}}, 2.5, 25.0},
        Lookup{{{0, 0.5}, {1, 10}, {4, 40}, {5, 1}}, 4.5, 20.5},
        // A step (equal values) is taken by the segment before it.
        Lookup{{{0, 5}, {1, 6}, {1, 8}, {2, 9}}, 1.0, 6.0},
        Lookup{{{0, 5}, {1, 6}, {1, 8}, {2, 9}}, 1.5, 8.5},
        // Degenerate tables: one point, no point, a value that is no number.
        Lookup{{{3, 7}}, -1.0, 7.0}, Lookup{{{3, 7}}, 9.0, 7.0}, Lookup{{}, 1.0, 0.0},
        Lookup{{{0, 10}, {1, 20}}, kNaN, 20.0}));

// A spring whose stiffness follows its own force, read by its deformation:
// x = k(x)·e on the stretch where the solution lies, the tangent
// dx/de = k / (1 − e·dk/dx).
TEST(StiffnessCurve, ReadAtDeformation) {
  // 60,000 to 80, 8,000 at 200, 500 at 260, held beyond.
  const std::vector<CurvePoint> points{{0.0, 6e4}, {80.0, 6e4}, {200.0, 8e3}, {260.0, 500.0}};
  const double b = (8e3 - 6e4) / 120.0;
  const double a = 6e4 - b * 80.0;
  const double e = 0.00352;
  const auto r = read_stiffness_curve_at_deformation(points, false, e);
  ASSERT_TRUE(r.has_value());
  const double x = a * e / (1.0 - b * e);
  EXPECT_NEAR(r->value, x, 1e-9 * x);
  EXPECT_NEAR(r->secant, a + b * x, 1e-9 * r->secant);
  EXPECT_NEAR(r->tangent, r->secant / (1.0 - b * e), 1e-9 * r->secant);
  // Unsigned: the reading of −e is the same force.
  EXPECT_NEAR(read_stiffness_curve_at_deformation(points, false, -e)->value, x, 1e-9 * x);
  // On the first stretch, and past the table at its last stiffness.
  EXPECT_NEAR(read_stiffness_curve_at_deformation(points, false, 1e-4)->value, 6.0, 1e-9);
  EXPECT_NEAR(read_stiffness_curve_at_deformation(points, false, 1.0)->value, 500.0, 1e-9);
  EXPECT_NEAR(read_stiffness_curve_at_deformation(points, false, 1.0)->tangent, 500.0, 1e-9);
  EXPECT_EQ(read_stiffness_curve_at_deformation(points, false, 0.0)->value, 0.0);
  EXPECT_FALSE(read_stiffness_curve_at_deformation({}, false, e).has_value());
}

TEST(StiffnessCurve, SignRuleOfTheDriver) {
  // vy driven by N, (0, 1000), (100, 500): |N| = 50 gives 750; signed, -50
  // lies below the table and gives 1000.
  MemberStiffnessCurve c{MemberStiffnessCurveDriver::N, {{0, 1000}, {100, 500}}, false};
  EXPECT_DOUBLE_EQ(c.interpolate(-50.0), 750.0);
  EXPECT_DOUBLE_EQ(c.interpolate(50.0), 750.0);
  c.is_signed = true;
  EXPECT_DOUBLE_EQ(c.interpolate(-50.0), 1000.0);
  EXPECT_DOUBLE_EQ(c.interpolate(50.0), 750.0);

  SupportStiffnessCurve s{SupportForceComponent::Fz, {{-10, 1}, {10, 3}}, false};
  EXPECT_DOUBLE_EQ(s.interpolate(-5.0), 2.5);
  s.is_signed = true;
  EXPECT_DOUBLE_EQ(s.interpolate(-5.0), 1.5);
}

TEST(StiffnessCurve, NormalizeScalesValuesAndStiffnesses) {
  // Document in kN and mm: a moment driver scales by F·L = 1, a rotational
  // stiffness by F·L = 1; a force driver by 1000, a translational stiffness
  // by F/L = 1e6.
  MemberStiffnessCurve m{MemberStiffnessCurveDriver::Vz, {{2, 3}, {4, 5}}, true};
  m.normalize(1000.0, 1e6);
  EXPECT_EQ(m.points, (std::vector<CurvePoint>{{2000, 3e6}, {4000, 5e6}}));
  EXPECT_EQ(m.depends_on, MemberStiffnessCurveDriver::Vz);
  EXPECT_TRUE(m.is_signed);

  SupportStiffnessCurve s{SupportForceComponent::My, {{-1.5, 8}}, false};
  s.normalize(2.0, 0.5);
  EXPECT_EQ(s.points, (std::vector<CurvePoint>{{-3.0, 4.0}}));
  EXPECT_EQ(s.depends_on, SupportForceComponent::My);
  EXPECT_FALSE(s.is_signed);
}

struct Check {
  std::vector<CurvePoint> points;
  const char* expected;  // nullptr: accepted
};

class StiffnessValidation : public ::testing::TestWithParam<Check> {};

TEST_P(StiffnessValidation, FirstFailureInOrder) {
  const auto got = validate_stiffness_curve("member hinge 4", "stiffness_curve_vy", GetParam().points);
  if (GetParam().expected == nullptr) {
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    EXPECT_EQ(got.value_or("accepted"), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, StiffnessValidation,
    ::testing::Values(
        // The count comes before the stiffness of the one point.
        Check{{{0, -1}}, "member hinge 4 stiffness_curve_vy StiffnessCurve must have at least 2 points (got 1)."},
        Check{{}, "member hinge 4 stiffness_curve_vy StiffnessCurve must have at least 2 points (got 0)."},
        Check{{{0, 5}, {1, 0}},
              "member hinge 4 stiffness_curve_vy StiffnessCurve point 1 has non-positive stiffness (0)."},
        // The stiffness comes before the order of the values.
        Check{{{1, -2.5}, {0, 6}},
              "member hinge 4 stiffness_curve_vy StiffnessCurve point 0 has non-positive stiffness (-2.5)."},
        Check{{{1, 5}, {0, 6}},
              "member hinge 4 stiffness_curve_vy StiffnessCurve points must be sorted ascending (point 1 value=0 "
              "< point 0 value=1)."},
        Check{{{0, 1}, {0.5, 2}, {0.25, 3}},
              "member hinge 4 stiffness_curve_vy StiffnessCurve points must be sorted ascending (point 2 "
              "value=0.25 < point 1 value=0.5)."},
        Check{{{0, 5}, {0, 6}}, nullptr}, Check{{{-1e-7, 1e-9}, {1e20, 1}}, nullptr}));

TEST(StiffnessCurve, SupportValidationUsesItsLabelAndAxis) {
  const SupportStiffnessCurve s{SupportForceComponent::Fz, {{0, 1}, {1, -0.001}}, false};
  EXPECT_EQ(s.validate("Support 3", "Warp").value_or(""),
            "Support 3 Warp StiffnessCurve point 1 has non-positive stiffness (-0.001).");
}

// ---- moment-rotation diagrams -----------------------------------------------

MomentRotationCurve diagram(std::vector<CurvePoint> points, bool symmetric = true,
                            CurveEndBehaviour start = CurveEndBehaviour::Continuous,
                            CurveEndBehaviour end = CurveEndBehaviour::Continuous) {
  return MomentRotationCurve{std::move(points), symmetric, start, end};
}

struct DiagramCheck {
  MomentRotationCurve curve;
  const char* expected;  // nullptr: accepted
};

class MomentRotationValidation : public ::testing::TestWithParam<DiagramCheck> {};

TEST_P(MomentRotationValidation, FirstFailureInOrder) {
  const auto got = GetParam().curve.validate("member hinge 4", "my");
  if (GetParam().expected == nullptr) {
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    EXPECT_EQ(got.value_or("accepted"), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, MomentRotationValidation,
    ::testing::Values(
        DiagramCheck{diagram({{0, 0}}), "member hinge 4 my moment-rotation curve must have at least 2 points (got 1)."},
        DiagramCheck{diagram({{0, 0}, {kInf, 5}}),
                     "member hinge 4 my moment-rotation curve point 1 is not finite ([inf, 5.0])."},
        // Finiteness of every point is tested before any order.
        DiagramCheck{diagram({{0, 0}, {-1, 1}, {0.00001, kNaN}}),
                     "member hinge 4 my moment-rotation curve point 2 is not finite ([1e-5, NaN])."},
        DiagramCheck{diagram({{0, 0}, {0.01, 100}, {0.01, 200}}),
                     "member hinge 4 my moment-rotation curve rotations must ascend strictly (point 2 is 0.01 "
                     "after 0.01)."},
        DiagramCheck{diagram({{0, 0}, {0.01, 100}, {0.02, 90}}),
                     "member hinge 4 my moment-rotation curve moments must not decrease (point 2 is 90 after "
                     "100). A softening branch has no single-valued secant; express a moment ceiling with `end: "
                     "Yielding` instead."},
        // For one point the rotations are tested before the moments.
        DiagramCheck{diagram({{0, 0}, {-0.01, -100}}),
                     "member hinge 4 my moment-rotation curve rotations must ascend strictly (point 1 is -0.01 "
                     "after 0)."},
        DiagramCheck{diagram({{0, 0}, {0.01, 100}, {0.05, 100}}), nullptr},
        DiagramCheck{diagram({{0.001, 0}, {0.01, 100}}),
                     "member hinge 4 my moment-rotation curve is symmetric, so it must start at [0, 0] and "
                     "tabulate only positive rotations (got [0.001, 0.0])."},
        DiagramCheck{diagram({{0.00001, 3e16}, {1, 4e16}}),
                     "member hinge 4 my moment-rotation curve is symmetric, so it must start at [0, 0] and "
                     "tabulate only positive rotations (got [1e-5, 3e16])."},
        // A symmetric diagram is not tested for spanning zero.
        DiagramCheck{diagram({{-0.0, 0}, {0.01, 100}}), nullptr},
        DiagramCheck{diagram({{0.001, 0}, {0.01, 100}}, false),
                     "member hinge 4 my moment-rotation curve is asymmetric, so it must span zero rotation (got "
                     "0.001 to 0.01)."},
        DiagramCheck{diagram({{-0.02, -100}, {0, 0}}, false), nullptr},
        DiagramCheck{diagram({{-0.02, -100}, {-0.01, -50}}, false),
                     "member hinge 4 my moment-rotation curve is asymmetric, so it must span zero rotation (got "
                     "-0.02 to -0.01)."},
        // Zero moment must be a stored point: here it is met at rotation 0,
        // between the two points.
        DiagramCheck{diagram({{-0.01, -100}, {0.01, 100}}, false),
                     "member hinge 4 my moment-rotation curve must carry zero moment at zero rotation."},
        DiagramCheck{diagram({{-0.01, -100}, {0, 0}, {0.01, 100}}, false), nullptr},
        // A flat stretch at zero moment maps to its largest rotation, which
        // is stored with moment 0.
        DiagramCheck{diagram({{-0.01, -100}, {-0.002, 0}, {0.002, 0}, {0.01, 100}}, false), nullptr},
        // Zero moment lies below the diagram and the start continues along a
        // flat segment: no rotation at all.
        DiagramCheck{diagram({{-0.01, 10}, {0.01, 10}}, false),
                     "member hinge 4 my moment-rotation curve must carry zero moment at zero rotation."}));

TEST(MomentRotation, NormalizeScalesMomentsOnly) {
  auto c = diagram({{0, 0}, {0.01, 2.5}}, false, CurveEndBehaviour::Stop, CurveEndBehaviour::Failure);
  c.normalize(1000.0);
  EXPECT_EQ(c.points, (std::vector<CurvePoint>{{0, 0}, {0.01, 2500}}));
  EXPECT_FALSE(c.symmetric);
  EXPECT_EQ(c.start, CurveEndBehaviour::Stop);
  EXPECT_EQ(c.end, CurveEndBehaviour::Failure);
}

struct Inversion {
  CurveEndBehaviour start;
  CurveEndBehaviour end;
  double moment;
  std::optional<double> rotation;
};

class RotationForMoment : public ::testing::TestWithParam<Inversion> {};

TEST_P(RotationForMoment, OnAFlatTopDiagram) {
  // (0, 0), (0.01, 100), (0.05, 100): a first slope of 10000 and a flat top.
  const auto& c = GetParam();
  const auto curve = diagram({{0, 0}, {0.01, 100}, {0.05, 100}}, false, c.start, c.end);
  const auto got = curve.rotation_for_moment(c.moment);
  ASSERT_EQ(got.has_value(), c.rotation.has_value()) << "M=" << c.moment;
  if (got) {
    EXPECT_NEAR(*got, *c.rotation, 1e-12) << "M=" << c.moment;
  }
}

using E = CurveEndBehaviour;
INSTANTIATE_TEST_SUITE_P(
    Curves, RotationForMoment,
    ::testing::Values(
        // On the flat top: the largest rotation of the highest segment.
        Inversion{E::Continuous, E::Continuous, 100.0, 0.05}, Inversion{E::Continuous, E::Continuous, 50.0, 0.005},
        Inversion{E::Continuous, E::Continuous, 0.0, 0.0},
        // Above the top: flat end segment, stop, failure, yielding
        // (0.05 + 20·49·0.05/(0.01·100) = 49.05).
        Inversion{E::Continuous, E::Continuous, 120.0, std::nullopt}, Inversion{E::Continuous, E::Stop, 120.0, 0.05},
        Inversion{E::Continuous, E::Failure, 120.0, std::nullopt}, Inversion{E::Continuous, E::Yielding, 120.0, 49.05},
        // Below the first point, mirrored on the first segment: continuing
        // gives -10·0.01/100 = -0.001; a yielding start at (0, 0) has no
        // slope to yield along.
        Inversion{E::Continuous, E::Continuous, -10.0, -0.001}, Inversion{E::Stop, E::Continuous, -10.0, 0.0},
        Inversion{E::Failure, E::Continuous, -10.0, std::nullopt},
        Inversion{E::Yielding, E::Continuous, -10.0, std::nullopt},
        // No number: the last rotation.
        Inversion{E::Continuous, E::Continuous, kNaN, 0.05}));

// dM/dθ: a segment's slope, at a corner the segment the rotation grows
// into, past the ends as each end behaviour goes on.
TEST(MomentRotation, SlopeAtRotation) {
  const auto c = diagram({{-0.01, -50}, {0, 0}, {0.01, 100}, {0.03, 140}}, false, E::Continuous, E::Continuous);
  EXPECT_NEAR(c.slope_at_rotation(0.005), 1e4, 1e-3);
  EXPECT_NEAR(c.slope_at_rotation(0.01), 2e3, 1e-3);   // into the flatter segment
  EXPECT_NEAR(c.slope_at_rotation(-0.01), 5e3, 1e-3);  // past the first point, as it continues
  EXPECT_NEAR(c.slope_at_rotation(0.5), 2e3, 1e-3);
  EXPECT_NEAR(diagram({{0, 0}, {0.01, 100}}, true, E::Continuous, E::Stop).slope_at_rotation(0.5), 0.0, 1e-9);
  // A difference of the moments: to some 1e-6 of the slope on a moment a
  // hundred times it (a tangent for Newton's method, not a reported figure).
  EXPECT_NEAR(diagram({{0, 0}, {0.01, 100}}, true, E::Continuous, E::Yielding).slope_at_rotation(0.5), 100.0 / 49.0,
              1e-4);
  EXPECT_EQ(diagram({{0.01, 5}}).slope_at_rotation(0.5), 0.0);
  EXPECT_EQ(c.slope_at_rotation(std::nan("")), 0.0);
}

TEST(MomentRotation, YieldingEndIsTheSameLineBothWays) {
  // Slope past (0.01, 100): 0.01·100/(49·0.01) = 100/49 per radian, so the
  // moment has grown by 1 at 50 times the end rotation.
  const auto c = diagram({{0, 0}, {0.01, 100}}, true, E::Continuous, E::Yielding);
  ASSERT_TRUE(c.rotation_for_moment(101.0).has_value());
  EXPECT_NEAR(*c.rotation_for_moment(101.0), 0.5, 1e-12);
  EXPECT_NEAR(c.moment_for_rotation(0.5), 101.0, 1e-10);
  // A yielding start mirrors it: past (-0.02, -200) the slope is
  // 0.01·200/(49·0.02) = 2/0.98, so 2 below the first moment lies 0.98 further.
  const auto a = diagram({{-0.02, -200}, {0, 0}}, false, E::Yielding, E::Continuous);
  const double r = -0.02 - 0.98;
  ASSERT_TRUE(a.rotation_for_moment(-202.0).has_value());
  EXPECT_NEAR(*a.rotation_for_moment(-202.0), r, 1e-12);
  EXPECT_NEAR(a.moment_for_rotation(r), -202.0, 1e-10);
}

struct Reading {
  CurveEndBehaviour start;
  CurveEndBehaviour end;
  double rotation;
  double moment;
};

class MomentForRotation : public ::testing::TestWithParam<Reading> {};

TEST_P(MomentForRotation, OnARisingDiagram) {
  // (-0.01, -50), (0, 0), (0.01, 100), (0.03, 140).
  const auto& c = GetParam();
  const auto curve = diagram({{-0.01, -50}, {0, 0}, {0.01, 100}, {0.03, 140}}, false, c.start, c.end);
  EXPECT_NEAR(curve.moment_for_rotation(c.rotation), c.moment, 1e-9) << "theta=" << c.rotation;
}

INSTANTIATE_TEST_SUITE_P(
    Curves, MomentForRotation,
    ::testing::Values(Reading{E::Continuous, E::Continuous, 0.005, 50.0},
                      Reading{E::Continuous, E::Continuous, 0.02, 120.0},
                      Reading{E::Continuous, E::Continuous, -0.005, -25.0},
                      // Past the last point: 140 + 0.02·40/0.02; stop; failure;
                      // yielding 140 + 0.01·140·0.02/(49·0.03).
                      Reading{E::Continuous, E::Continuous, 0.05, 180.0},
                      Reading{E::Continuous, E::Stop, 0.05, 140.0}, Reading{E::Continuous, E::Failure, 0.05, 0.0},
                      Reading{E::Continuous, E::Yielding, 0.05, 140.0 + 1.4 * 0.02 / 1.47},
                      // Before the first point: -50 - 0.01·50/0.01; stop;
                      // failure; yielding -50 + 0.01·50·(-0.01)/(49·0.01).
                      Reading{E::Continuous, E::Continuous, -0.02, -100.0},
                      Reading{E::Stop, E::Continuous, -0.02, -50.0}, Reading{E::Failure, E::Continuous, -0.02, 0.0},
                      Reading{E::Yielding, E::Continuous, -0.02, -50.0 - 0.5 / 49.0},
                      Reading{E::Continuous, E::Continuous, kNaN, 140.0}));

TEST(MomentRotation, EndTestsUseTheReadingOfTheMoment) {
  // Symmetric: -150 reads as 150, past the last moment 100.
  auto c = diagram({{0, 0}, {0.01, 100}}, true, E::Continuous, E::Failure);
  EXPECT_TRUE(c.breaks_at(-150.0));
  EXPECT_TRUE(c.breaks_at(150.0));
  EXPECT_FALSE(c.breaks_at(100.0));
  EXPECT_FALSE(c.moment_reading_is_ill_posed(150.0));
  c.end = E::Yielding;
  EXPECT_FALSE(c.breaks_at(150.0));
  EXPECT_TRUE(c.moment_reading_is_ill_posed(-150.0));
  EXPECT_FALSE(c.moment_reading_is_ill_posed(99.0));

  // Asymmetric: -150 lies below the first moment -100, at the start.
  auto a = diagram({{-0.01, -100}, {0, 0}, {0.01, 100}}, false, E::Failure, E::Continuous);
  EXPECT_TRUE(a.breaks_at(-150.0));
  EXPECT_FALSE(a.breaks_at(150.0));
  a.start = E::Yielding;
  EXPECT_TRUE(a.moment_reading_is_ill_posed(-150.0));
  EXPECT_FALSE(a.breaks_at(-150.0));

  // Fewer than two points never break.
  const auto one = diagram({{0, 0}}, true, E::Failure, E::Failure);
  EXPECT_FALSE(one.breaks_at(5.0));
  EXPECT_FALSE(one.moment_reading_is_ill_posed(5.0));
}

TEST(MomentRotation, LookupsOnTooFewPointsStayInBounds) {
  // Validation refuses these; a lookup that meets one anyway must not read
  // past the table.
  EXPECT_FALSE(diagram({}).rotation_for_moment(1.0).has_value());
  EXPECT_FALSE(diagram({{0.01, 5}}).rotation_for_moment(5.0).has_value());
  EXPECT_EQ(diagram({}).moment_for_rotation(1.0), 0.0);
  EXPECT_EQ(diagram({{0.01, 5}}).moment_for_rotation(1.0), 5.0);
}

}  // namespace curves_test
}  // namespace keld
