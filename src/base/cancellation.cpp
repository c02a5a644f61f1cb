#include "base/cancellation.h"

namespace keld::base {

namespace {

// Interrupts recorded so far. A counter rather than a flag: a token made
// after an interrupt must not see it, and nothing ever has to reset it.
std::atomic<std::uint64_t> g_interrupts{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "updated from a signal handler");

thread_local const CancellationToken* t_current = nullptr;

}  // namespace

CancellationToken::CancellationToken(bool follow_interrupts) noexcept
    : follows_interrupts_(follow_interrupts), interrupts_seen_(g_interrupts.load(std::memory_order_relaxed)) {}

bool CancellationToken::cancelled() const noexcept {
  return cancelled_.load(std::memory_order_relaxed) ||
         (follows_interrupts_ && g_interrupts.load(std::memory_order_relaxed) != interrupts_seen_);
}

void record_interrupt() noexcept { g_interrupts.fetch_add(1, std::memory_order_relaxed); }

const CancellationToken* current_cancellation() noexcept { return t_current; }

CancellationScope::CancellationScope(const CancellationToken* token) noexcept : previous_(t_current) {
  t_current = token;
}

CancellationScope::~CancellationScope() { t_current = previous_; }

bool interrupted() noexcept { return t_current != nullptr && t_current->cancelled(); }

void throw_if_interrupted() {
  if (interrupted()) throw Interrupted{};
}

}  // namespace keld::base
