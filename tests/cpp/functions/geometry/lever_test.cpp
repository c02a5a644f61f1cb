#include "functions/geometry/lever.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace keld::geometry {
namespace lever_test {

struct Case {
  const char* what;
  double component;  // m, or mm where the case says so
  double length;     // the same unit
  double reach;      // the same unit
  bool round_off;
};

// 600 km from the origin (map coordinates) and the same in mm.
constexpr double kFar = 6e5;
constexpr double kFarMm = 6e8;
// 8 ε of the reach: the line for round-off of the coordinates, 1.066e-9 m
// at 600 km.
constexpr double kFarLine = 8.0 * std::numeric_limits<double>::epsilon() * kFar;

// A component is judged against the length it belongs to, not against 1 m:
// the same 1e-9 m is round-off across a 2 m link and a lever across a 0.1 m
// one, and a 1 mm lever stays one across any link a frame has. Far from the
// origin the coordinates' own round-off, a few ulps of them, is no lever
// either, however short the link; a real micrometre there is one.
const Case kCases[] = {
    {"0.1 + 0.2 - 0.3 across 2 m", (0.1 + 0.2) - 0.3, 2.0, 0.3, true},
    {"the same in mm, converted", 300.00000000000006 * 1e-3 - 0.3, 2.0, 0.3, true},
    {"1e-9 m across 2 m", 1e-9, 2.0, 2.0, true},
    {"at the threshold", 2e-9, 2.0, 2.0, true},
    {"just above it", 2.1e-9, 2.0, 2.0, false},
    {"1e-9 m across 0.1 m", 1e-9, 0.1, 0.1, false},
    {"1 mm across 2 m", 1e-3, 2.0, 2.0, false},
    {"-1 mm across 2 m", -1e-3, 2.0, 2.0, false},
    {"1 mm across 25 m", 1e-3, 25.0, 25.0, false},
    {"0 across 0", 0.0, 0.0, 0.0, true},
    {"NaN is no round-off", std::numeric_limits<double>::quiet_NaN(), 2.0, 2.0, false},
    {"one ulp at 600 km across 50 mm (2.3e-9 of it)", std::nextafter(kFar, 1e6) - kFar, 0.05, kFar, true},
    {"-8 ulps at 600 km across 50 mm", -8.0 * (kFar - std::nextafter(kFar, 0.0)), 0.05, kFar, true},
    {"at 8 ε of 600 km", kFarLine, 0.05, kFar, true},
    {"just above 8 ε of 600 km", 1.01 * kFarLine, 0.05, kFar, false},
    {"a real 1e-6 m at 600 km", 1e-6, 0.05, kFar, false},
    {"the same 1.1e-9 m near the origin", 1.1e-9, 0.05, 1.0, false},
    {"one ulp at 600 km in mm across 50 mm", std::nextafter(kFarMm, 1e9) - kFarMm, 50.0, kFarMm, true},
    {"a real 1e-3 mm at 600 km in mm", 1e-3, 50.0, kFarMm, false},
    {"a typed offset has no reach", 1.5e-10, 0.05, 0.0, false},
};

TEST(Lever, RoundOffIsJudgedAgainstTheLengthAndTheReach) {
  for (const Case& c : kCases) EXPECT_EQ(is_round_off(c.component, c.length, c.reach), c.round_off) << c.what;
}

TEST(Lever, SignificantLeverDropsOnlyTheRoundOff) {
  // A link from (0, 0.3, 0.3) to (2, 0.1 + 0.2, 0.301): along X and 1 mm
  // across Z are levers, the 5.5e-17 m across Y is not.
  const Vec3 r{2.0, (0.1 + 0.2) - 0.3, 0.301 - 0.3};
  ASSERT_NE(r[1], 0.0);
  const Vec3 kept = significant_lever(r, norm(r), 2.0);
  EXPECT_EQ(kept, (Vec3{2.0, 0.0, r[2]}));
  // Scaled to mm the same components are dropped and kept.
  const Vec3 mm{r[0] * 1e3, r[1] * 1e3, r[2] * 1e3};
  EXPECT_EQ(significant_lever(mm, norm(mm), 2000.0), (Vec3{2000.0, 0.0, mm[2]}));
  EXPECT_EQ(significant_lever(Vec3{0.0, 0.0, 0.0}, 0.0, 0.0), (Vec3{0.0, 0.0, 0.0}));
}

TEST(Lever, ChordFarFromTheOriginKeepsOnlyWhatTheCoordinatesResolve) {
  // A 50 mm chord along Y at X = 600 km, its end one ulp off line in X: the
  // ulp is gone, the 50 mm and a real 1e-6 m across Z stay; in mm the same.
  const Vec3 a{kFar, 0.0, 0.0};
  EXPECT_EQ(significant_chord(a, Vec3{std::nextafter(kFar, 1e6), 0.05, 0.0}), (Vec3{0.0, 0.05, 0.0}));
  EXPECT_EQ(significant_chord(a, Vec3{kFar, 0.05, 1e-6}), (Vec3{0.0, 0.05, 1e-6}));
  const Vec3 a_mm{kFarMm, 0.0, 0.0};
  EXPECT_EQ(significant_chord(a_mm, Vec3{std::nextafter(kFarMm, 1e9), 50.0, 0.0}), (Vec3{0.0, 50.0, 0.0}));
  // Near the origin the coordinates resolve far less: 1e-13 m across
  // a 0.05 m member stays a slope of the member's axis.
  EXPECT_EQ(significant_chord(Vec3{1.0, 0.0, 0.0}, Vec3{1.0 + 1e-13, 0.05, 0.0})[0], (1.0 + 1e-13) - 1.0);
  EXPECT_EQ(reach(Vec3{-7.0, 1.0, 2.0}, Vec3{3.0, -8.0, 0.0}), 8.0);
}

}  // namespace lever_test
}  // namespace keld::geometry
