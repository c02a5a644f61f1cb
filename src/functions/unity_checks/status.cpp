/*
 * Grades a utilization by the first limit it does not exceed; infinities of either sign are caught
 * before any comparison.
 */
#include "functions/unity_checks/status.h"

#include <cmath>

namespace keld::unity_checks {

UnityStatus status_from_utilization(double u, const std::array<double, 3>& t) {
  if (!std::isfinite(u)) return UnityStatus::Red;
  if (u <= t[0]) return UnityStatus::Green;
  if (u <= t[1]) return UnityStatus::Yellow;
  if (u <= t[2]) return UnityStatus::Orange;
  return UnityStatus::Red;
}

}  // namespace keld::unity_checks
