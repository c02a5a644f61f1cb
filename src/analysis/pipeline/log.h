#pragma once
// Progress and failure lines of the calculation pipeline. They go to the
// logger that the host registered under the pipeline's target, and nowhere
// when it registered none: the engine installs no sink of its own.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace keld::pipeline {

inline constexpr std::string_view kLogTarget = "keld_calculations::analysis";

template <typename... Args>
void log_line(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  const std::shared_ptr<spdlog::logger> logger = spdlog::get(std::string(kLogTarget));
  if (logger && logger->should_log(level)) logger->log(level, format, std::forward<Args>(args)...);
}

}  // namespace keld::pipeline
