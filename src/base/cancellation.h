#pragma once
// Stopping a calculation part-way, when the user presses Ctrl-C.
//
// A call owns a token. While it runs, the token is the current one of the
// thread running the call and of every pool task started on its behalf (the
// thread pool carries it into its tasks), so that code deep down asks
// `throw_if_interrupted()` between units of work (solves, load steps,
// iterations, loop indices) without a token in every signature.
//
// Stopping throws `Interrupted`. It is deliberately not a std::exception:
// the handlers that turn a failed step into an error text or try a fallback
// catch std::exception, and must not take a stop for a failure and go on.

#include <atomic>
#include <cstdint>

namespace keld::base {

// Thrown where a calculation notices that its token was cancelled.
struct Interrupted {};

class CancellationToken {
 public:
  // A token that follows interrupts also counts as cancelled once
  // `record_interrupt()` has been called after it was made.
  explicit CancellationToken(bool follow_interrupts = false) noexcept;
  CancellationToken(const CancellationToken&) = delete;
  CancellationToken& operator=(const CancellationToken&) = delete;

  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool cancelled() const noexcept;

 private:
  std::atomic<bool> cancelled_{false};
  bool follows_interrupts_;
  std::uint64_t interrupts_seen_;
};

// Counts one interrupt, cancelling every token that follows interrupts.
// Async-signal-safe (one lock-free atomic increment): made for a signal
// handler, which may run on any thread while the tokens come and go.
void record_interrupt() noexcept;

// The calling thread's current token; null outside any call.
[[nodiscard]] const CancellationToken* current_cancellation() noexcept;

// Makes `token` (which may be null) the calling thread's current token for
// the scope's lifetime. Scopes nest.
class CancellationScope {
 public:
  explicit CancellationScope(const CancellationToken* token) noexcept;
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  const CancellationToken* previous_;
};

// True when the calling thread's current token is cancelled.
[[nodiscard]] bool interrupted() noexcept;

// Throws Interrupted when the calling thread's current token is cancelled.
void throw_if_interrupted();

}  // namespace keld::base
