#include "functions/geometry/lever.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace keld::geometry {
namespace lever_test {

struct Case {
  const char* what;
  double component;  // m
  double length;     // m
  bool round_off;
};

// A component is judged against the length it belongs to, not against 1 m:
// the same 1e-9 m is round-off across a 2 m link and a lever across a 0.1 m
// one, and a 1 mm lever stays one across any link a frame has.
constexpr Case kCases[] = {
    {"0.1 + 0.2 - 0.3 across 2 m", (0.1 + 0.2) - 0.3, 2.0, true},
    {"the same in mm, converted", 300.00000000000006 * 1e-3 - 0.3, 2.0, true},
    {"1e-9 m across 2 m", 1e-9, 2.0, true},
    {"at the threshold", 2e-9, 2.0, true},
    {"just above it", 2.1e-9, 2.0, false},
    {"1e-9 m across 0.1 m", 1e-9, 0.1, false},
    {"1 mm across 2 m", 1e-3, 2.0, false},
    {"-1 mm across 2 m", -1e-3, 2.0, false},
    {"1 mm across 25 m", 1e-3, 25.0, false},
    {"0 across 0", 0.0, 0.0, true},
    {"NaN is no round-off", std::numeric_limits<double>::quiet_NaN(), 2.0, false},
};

TEST(Lever, RoundOffIsJudgedAgainstTheLength) {
  for (const Case& c : kCases) EXPECT_EQ(is_round_off(c.component, c.length), c.round_off) << c.what;
}

TEST(Lever, SignificantLeverDropsOnlyTheRoundOff) {
  // A link from (0, 0.3, 0.3) to (2, 0.1 + 0.2, 0.301): along X and 1 mm
  // across Z are levers, the 5.5e-17 m across Y is not.
  const Vec3 r{2.0, (0.1 + 0.2) - 0.3, 0.301 - 0.3};
  ASSERT_NE(r[1], 0.0);
  const Vec3 kept = significant_lever(r, norm(r));
  EXPECT_EQ(kept, (Vec3{2.0, 0.0, r[2]}));
  // Scaled to mm the same components are dropped and kept.
  const Vec3 mm{r[0] * 1e3, r[1] * 1e3, r[2] * 1e3};
  EXPECT_EQ(significant_lever(mm, norm(mm)), (Vec3{2000.0, 0.0, mm[2]}));
  EXPECT_EQ(significant_lever(Vec3{0.0, 0.0, 0.0}, 0.0), (Vec3{0.0, 0.0, 0.0}));
}

}  // namespace lever_test
}  // namespace keld::geometry
