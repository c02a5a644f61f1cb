/*
 * Checks that a utilization maps to the right status band for three ascending limits, with each
 * limit belonging to the band below it.
 */
#include "functions/unity_checks/status.h"

#include <limits>

#include <gtest/gtest.h>

namespace keld::unity_checks {
namespace status_test {

TEST(StatusFromUtilization, BandsAreClosedAboveAndANonNumberIsRed) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 3> t{0.8, 0.95, 1.0};
  // Negative infinity lies below 0.8 yet must be Red, so finiteness has to be decided before the
  // limits are compared.
  const std::pair<double, UnityStatus> cases[] = {
      {-1.0, UnityStatus::Green}, {0.8, UnityStatus::Green},  {0.81, UnityStatus::Yellow},
      {0.95, UnityStatus::Yellow}, {1.0, UnityStatus::Orange}, {1.0000001, UnityStatus::Red},
      {inf, UnityStatus::Red},     {nan, UnityStatus::Red},    {-inf, UnityStatus::Red},
  };
  for (const auto& [u, expected] : cases) EXPECT_EQ(status_from_utilization(u, t), expected) << u;
}

}  // namespace status_test
}  // namespace keld::unity_checks
