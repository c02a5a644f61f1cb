#pragma once
// The status band of a utilization.

#include <array>

#include "models/unitychecks/unity_check_result.h"

namespace keld::unity_checks {

// Green at or below thresholds[0], Yellow at or below thresholds[1], Orange
// at or below thresholds[2], Red above; a NaN or infinite utilization is Red
// (a check that cannot say is never a pass). Indeterminate is decided by the
// caller, never from a number.
[[nodiscard]] UnityStatus status_from_utilization(double utilization, const std::array<double, 3>& thresholds);

}  // namespace keld::unity_checks
