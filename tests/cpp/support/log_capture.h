#pragma once
// Captures what one logger target writes while the capture lives: the
// target is registered with an in-memory sink at trace level and dropped
// again afterwards, so that no other test sees it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace keld::test {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : target_(target), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    spdlog::drop(target_);
    auto logger = std::make_shared<spdlog::logger>(target_, sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
  }
  ~LogCapture() { spdlog::drop(target_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "{level} {text}" per line, oldest first.
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const spdlog::details::log_msg_buffer& m : sink_->last_raw()) {
      const auto level = spdlog::level::to_string_view(m.level);
      out.push_back(std::string(level.data(), level.size()) + " " + std::string(m.payload.data(), m.payload.size()));
    }
    return out;
  }

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace keld::test
