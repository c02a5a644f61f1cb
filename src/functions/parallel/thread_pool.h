#pragma once
// The process-wide work-stealing thread pool.
//
// One oneTBB arena, created on first use (never at import) and sized to the
// processors this process may run on, serves every parallel loop of the
// engine: load cases and combinations, per-member element matrices, the
// columns of sparse × dense products, buckling runs. Several calculations on
// different Python threads share it. An exception thrown by a task is
// re-raised in the thread that started the loop, once the loop's tasks have
// ended.
//
// Loops run through `parallel_for` below, which also marks each task body so
// that the numeric kernels can tell they run inside a pool task (the sparse
// factorisation then keeps its BLAS to one thread: the pool already keeps
// every processor busy), and gives each task body the cancellation token of
// the call that started the loop. A task asks the token before each index
// (each range for `parallel_for_ranges`): a cancelled call's loop ends with
// `base::Interrupted`, re-raised in the calling thread like any task's
// exception, while the loops of other calls sharing the pool go on.

#include <cstddef>
#include <type_traits>
#include <utility>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "base/cancellation.h"

namespace keld::parallel {

// The pool. Thread-safe; the first call creates it.
[[nodiscard]] tbb::task_arena& thread_pool();

// The number of threads the pool runs at once: the usable processors (the
// process's affinity mask and CPU quota taken into account), at least 1.
[[nodiscard]] int pool_size();

// True while the calling thread runs a task body of a pool loop, or is one of
// the pool's worker threads (which only ever run tasks).
[[nodiscard]] bool in_pool_task() noexcept;

namespace detail {

// Marks the calling thread as running a pool task for the scope's lifetime,
// on behalf of the call that owns `token`. Scopes nest (a loop inside a task,
// or a task of another call taken on while waiting for an inner loop).
class PoolTaskScope {
 public:
  explicit PoolTaskScope(const base::CancellationToken* token) noexcept;
  ~PoolTaskScope();
  PoolTaskScope(const PoolTaskScope&) = delete;
  PoolTaskScope& operator=(const PoolTaskScope&) = delete;

 private:
  base::CancellationScope cancellation_;
};

}  // namespace detail

// Runs f() inside the pool and returns its result: a parallel loop that f
// starts uses the pool's threads. Called from a pool task it simply runs f.
// f sees the caller's cancellation token even where the pool hands it to one
// of its own threads.
template <typename F>
decltype(auto) execute(F&& f) {
  const base::CancellationToken* token = base::current_cancellation();
  return thread_pool().execute([&]() -> decltype(auto) {
    const base::CancellationScope cancellation(token);
    return std::forward<F>(f)();
  });
}

// Runs body(i) for every i in [0, n) as tasks of the pool, with adaptive
// work-stealing splits down to single indices when threads are idle. The
// calling thread takes part and returns when every index is done. Each index
// must be independent of the others; results belong in per-index slots so
// that their order does not depend on scheduling.
template <typename Body>
void parallel_for(std::size_t n, Body&& body) {
  static_assert(std::is_invocable_v<Body&, std::size_t>, "body(i) with a std::size_t index");
  if (n == 0) return;
  const base::CancellationToken* token = base::current_cancellation();
  execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        const detail::PoolTaskScope task(token);
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          base::throw_if_interrupted();
                          body(i);
                        }
                      });
  });
}

// The same over ranges of indices: body(begin, end) for disjoint ranges that
// cover [0, n). For loops whose bodies share set-up work per range.
template <typename Body>
void parallel_for_ranges(std::size_t n, Body&& body) {
  static_assert(std::is_invocable_v<Body&, std::size_t, std::size_t>, "body(begin, end)");
  if (n == 0) return;
  const base::CancellationToken* token = base::current_cancellation();
  execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        const detail::PoolTaskScope task(token);
                        base::throw_if_interrupted();
                        body(range.begin(), range.end());
                      });
  });
}

}  // namespace keld::parallel
