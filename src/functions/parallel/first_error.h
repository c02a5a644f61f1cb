#pragma once
// The one error of a parallel member loop.
//
// Each task that fails offers its text; the first offer that gets the lock
// without waiting while the slot is empty is kept, every other one is
// dropped, and every offer raises the stop flag, which the tasks read before
// their next member so that the loop ends early. The text kept is the first
// to reach the slot, not necessarily that of the lowest member index.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace keld::parallel {

class FirstError {
 public:
  void offer(std::string error) {
    {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (lock.owns_lock() && !error_) error_ = std::move(error);
    }
    stop_.store(true, std::memory_order_relaxed);
  }
  [[nodiscard]] bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  // The kept text; call after the loop has ended.
  [[nodiscard]] std::optional<std::string> take() { return std::move(error_); }

 private:
  std::mutex mutex_;
  std::optional<std::string> error_;
  std::atomic<bool> stop_{false};
};

}  // namespace keld::parallel
