#pragma once
// Debug lines of the second-order solve. They go to the logger the host
// registered under the solver's target, at debug level, and nowhere when it
// registered none or keeps that level off. Callers test `solve_debug_enabled`
// before they compute anything that only a line would show.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace keld::second_order {

inline constexpr std::string_view kSolveLogTarget = "keld_calculations::models::keld::keld";

[[nodiscard]] inline std::shared_ptr<spdlog::logger> solve_logger() {
  return spdlog::get(std::string(kSolveLogTarget));
}

[[nodiscard]] inline bool solve_debug_enabled() {
  const std::shared_ptr<spdlog::logger> logger = solve_logger();
  return logger && logger->should_log(spdlog::level::debug);
}

template <typename... Args>
void solve_debug(fmt::format_string<Args...> format, Args&&... args) {
  const std::shared_ptr<spdlog::logger> logger = solve_logger();
  if (logger && logger->should_log(spdlog::level::debug)) logger->debug(format, std::forward<Args>(args)...);
}

}  // namespace keld::second_order
