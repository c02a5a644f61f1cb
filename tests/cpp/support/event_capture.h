#pragma once
// Captures the solver events a test provokes: registers the logger
// "keld::diagnostics" with an in-memory sink for the capture's lifetime and
// drops it again afterwards, so that no other test sees it.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace keld::test {

class EventCapture {
 public:
  explicit EventCapture(spdlog::level::level_enum level = spdlog::level::debug)
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    spdlog::drop("keld::diagnostics");
    logger_ = std::make_shared<spdlog::logger>("keld::diagnostics", sink_);
    logger_->set_pattern("%v");
    logger_->set_level(level);
    spdlog::register_logger(logger_);
  }
  ~EventCapture() { spdlog::drop("keld::diagnostics"); }
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  // The lines logged so far, oldest first (message text only).
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const spdlog::details::log_msg_buffer& m : sink_->last_raw()) {
      out.emplace_back(m.payload.data(), m.payload.size());
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace keld::test
