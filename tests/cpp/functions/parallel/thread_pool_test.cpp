/*
 * Checks the shared pool's loops from the caller's side: each index runs exactly once, nested
 * loops complete, and a task's exception comes out of the call that started the loop. Tasks report
 * through atomics, since they may run on several threads at once, and the totals are read only
 * after the loop has returned or its thread is joined. The last test runs two loops at once under
 * different cancellation tokens.
 */
#include "functions/parallel/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace keld::parallel {
namespace thread_pool_test {

TEST(ThreadPool, SizedToTheUsableProcessors) {
  EXPECT_GE(pool_size(), 1);
  // hardware_concurrency() may return 0 when the count is unknown; the max keeps the upper bound
  // at 1, in line with the lower bound above.
  EXPECT_LE(pool_size(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(&thread_pool(), &thread_pool());
}

TEST(ThreadPool, ParallelForRunsEveryIndexOnceAndMarksTheTasks) {
  EXPECT_FALSE(in_pool_task());
  constexpr std::size_t n = 10000;
  std::vector<std::atomic<int>> hits(n);
  std::atomic<bool> all_marked = true;
  parallel_for(n, [&](std::size_t i) {
    hits[i].fetch_add(1);
    if (!in_pool_task()) all_marked = false;
  });
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
  EXPECT_TRUE(all_marked.load());
  EXPECT_FALSE(in_pool_task());

  std::atomic<std::size_t> covered = 0;
  parallel_for_ranges(n, [&](std::size_t begin, std::size_t end) {
    EXPECT_LT(begin, end);
    covered += end - begin;
  });
  // The sum alone would also match if one range overlapped another and a gap made up for it; the
  // per-index count above is the stricter check.
  EXPECT_EQ(covered.load(), n);
  parallel_for(0, [](std::size_t) { FAIL() << "no index in an empty loop"; });
}

TEST(ThreadPool, NestedLoopsAndTaskExceptionsReachTheCaller) {
  std::atomic<int> inner = 0;
  parallel_for(8, [&](std::size_t) { parallel_for(8, [&](std::size_t) { ++inner; }); });
  EXPECT_EQ(inner.load(), 64);

  EXPECT_THROW(parallel_for(100,
                            [](std::size_t i) {
                              if (i == 57) throw std::runtime_error("task 57 failed");
                            }),
               std::runtime_error);
  EXPECT_FALSE(in_pool_task()) << "the marks unwind with the exception";
}

// Two calls share the pool; cancelling one ends its loop with Interrupted
// (in the thread that started it) and leaves the other one's loop running.
TEST(ThreadPool, ACancelledCallsLoopStopsAndAnotherCallsLoopGoesOn) {
  base::CancellationToken stopped;
  const base::CancellationToken running;
  constexpr std::size_t n = 2000;
  std::atomic<std::size_t> stopped_done = 0;
  std::atomic<std::size_t> running_done = 0;
  std::atomic<bool> tokens_seen = true;
  std::atomic<bool> other_finished = false;

  std::thread other([&] {
    // Set inside the new thread, because the test expects each calling thread to have its own
    // current token.
    const base::CancellationScope scope(&running);
    parallel_for(n, [&](std::size_t) {
      if (base::current_cancellation() != &running) tokens_seen = false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++running_done;
    });
    other_finished = true;
  });

  const base::CancellationScope scope(&stopped);
  // EXPECT_THROW does not leave the test on failure, so the join below is still reached;
  // destroying a joinable std::thread would terminate the program.
  EXPECT_THROW(parallel_for(n,
                            [&](std::size_t) {
                              if (base::current_cancellation() != &stopped) tokens_seen = false;
                              std::this_thread::sleep_for(std::chrono::microseconds(200));
                              // The atomic increment returns each value once, so exactly one task
                              // sees 100 and cancels.
                              if (++stopped_done == 100) stopped.cancel();
                            }),
               base::Interrupted);
  other.join();
  // Tasks already under way may still finish after the cancel at 100, so the bound is a loose 1000
  // of 2000.
  EXPECT_LT(stopped_done.load(), n / 2) << "the cancelled loop ran on";
  EXPECT_TRUE(other_finished.load());
  EXPECT_EQ(running_done.load(), n);
  EXPECT_TRUE(tokens_seen.load()) << "a task ran under another call's token";
  EXPECT_EQ(base::current_cancellation(), &stopped);
}

}  // namespace thread_pool_test
}  // namespace keld::parallel
