#pragma once
// What the first-order solves' timing lines need: the logger's target, the
// clock and the seconds since a start.

#include <chrono>

namespace keld::first_order {

inline constexpr const char* kLogTarget = "keld_calculations::models::keld::keld";

using Clock = std::chrono::steady_clock;

[[nodiscard]] inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace keld::first_order
