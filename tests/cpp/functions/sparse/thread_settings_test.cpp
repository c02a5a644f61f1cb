#include "functions/sparse/thread_settings.h"

#include <dlfcn.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "functions/parallel/thread_pool.h"

namespace keld::sparse {
namespace thread_settings_test {

// Threads of other processes running, as the tests' load probe reports it.
std::atomic<int> g_others{0};
int probe() { return g_others.load(); }

int online() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

TEST(BlasThreadsUnderLoad, TakeWhatOtherProcessesLeaveFree) {
  struct Case {
    int wanted, usable, online, others, threads;
  };
  const Case cases[] = {
      {8, 8, 8, 0, 8},    // an idle machine: all the factorisation wants
      {3, 8, 8, 0, 3},    // never more than the work asks for
      {8, 8, 8, 3, 5},    // three processors busy elsewhere
      {8, 8, 8, 8, 1},    // all busy: one thread, never none
      {8, 8, 8, 40, 1},   // more running elsewhere than processors
      {8, 4, 16, 6, 4},   // a process on 4 of 16 processors: the other 10 take the others' threads
      {8, 4, 16, 14, 2},  // ... until they are busy too
      {8, 8, 8, -1, 8},   // load unknown: as on an idle machine
      {0, 8, 8, 0, 1},    // a factorisation always has its own thread
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::blas_threads_under_load(c.wanted, c.usable, c.online, c.others), c.threads)
        << c.wanted << " " << c.usable << " " << c.online << " " << c.others;
  }
}

// The host's own BLAS thread count is set to a value the engine never picks
// (3), so that each test can tell the host's setting from the engine's. The
// machine reads as idle unless a test sets `g_others`.
class NumericThreadScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_others = 0;
    detail::set_load_probe(&probe);
    set_threads_ = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    const ThreadControlStatus status = thread_control_status();
    if (set_threads_ == nullptr || !status.blas_found || !status.openmp_found) {
      // CI installs OpenBLAS and libgomp, so there their absence means the
      // engine lost its BLAS thread control: that must not pass as a skip.
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string_view(ci) == "true") {
        FAIL() << "the engine's BLAS thread control is missing: OpenBLAS or libgomp thread control not found";
      }
      GTEST_SKIP() << "OpenBLAS or libgomp thread control not present";
    }
    // Idle OpenBLAS threads are set to sleep soon when the engine loads,
    // unless the environment chose their spin itself.
    if (std::getenv("OPENBLAS_THREAD_TIMEOUT") == nullptr) {
      EXPECT_TRUE(status.blas_waits_briefly);
    }
    saved_ = status.blas_threads;
    set_threads_(3);
    host_levels_ = status.openmp_max_active_levels;
  }
  void TearDown() override {
    if (set_threads_ != nullptr && saved_ > 0) set_threads_(saved_);
    detail::set_load_probe(nullptr);
  }

  // Waits up to a few seconds for the BLAS thread count to become `threads`.
  static bool becomes(int threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (blas() != threads && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return blas() == threads;
  }

  static int blas() { return thread_control_status().blas_threads; }
  static int levels() { return thread_control_status().openmp_max_active_levels; }

  void (*set_threads_)(int) = nullptr;
  int saved_ = 0;
  int host_levels_ = -1;
};

constexpr double kHuge = 1e18;  // flops enough for every pool thread

TEST_F(NumericThreadScopeTest, OutsidePoolTasksBlasThreadsFollowTheWork) {
  const int pool = parallel::pool_size();
  struct Case {
    double flops;
    int threads;
  };
  const Case cases[] = {{0.0, 1},
                        {0.5 * kFlopsPerBlasThread, 1},
                        {2.5 * kFlopsPerBlasThread, std::min(2, pool)},
                        {kHuge, pool},
                        {-1.0, 1},
                        {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const Case& c : cases) {
    {
      const NumericThreadScope scope(ThreadUse::Engine, c.flops);
      EXPECT_EQ(blas(), c.threads) << c.flops;
      EXPECT_EQ(levels(), 0);
    }
    EXPECT_EQ(blas(), 3);
    EXPECT_EQ(levels(), host_levels_);
  }
}

TEST_F(NumericThreadScopeTest, OutsidePoolTasksTwoAtOnceShareTheProcessors) {
  const int pool = parallel::pool_size();
  {
    const NumericThreadScope scope(ThreadUse::Engine, kHuge);
    EXPECT_EQ(blas(), pool);
    EXPECT_EQ(levels(), 0);
    {
      const NumericThreadScope nested(ThreadUse::Engine, kHuge);
      EXPECT_EQ(blas(), 1) << "two factorisations at once share the processors";
      EXPECT_EQ(levels(), 0);
    }
    EXPECT_EQ(blas(), pool);
    EXPECT_EQ(levels(), 0);
  }
  EXPECT_EQ(blas(), 3);
  EXPECT_EQ(levels(), host_levels_);
}

TEST_F(NumericThreadScopeTest, LoneFactorisationFollowsTheMachinesLoad) {
  const int pool = parallel::pool_size();
  if (pool < 2) GTEST_SKIP() << "one usable processor";
  g_others = online() - 2;  // two processors free when the factorisation starts
  const NumericThreadScope scope(ThreadUse::Engine, kHuge);
  EXPECT_EQ(blas(), std::min(2, pool));
  g_others = online();  // every processor taken by other work while it runs
  EXPECT_TRUE(becomes(1)) << blas();
  g_others = 0;  // the other work ends: the threads come back once the load stays low
  EXPECT_TRUE(becomes(pool)) << blas();
}

TEST_F(NumericThreadScopeTest, EnvironmentUseTouchesNothing) {
  const NumericThreadScope scope(ThreadUse::Environment, kHuge);
  EXPECT_EQ(blas(), 3);
  EXPECT_EQ(levels(), host_levels_);
}

TEST_F(NumericThreadScopeTest, InsidePoolTasksBlasKeepsToOneThread) {
  std::vector<int> inside(4, 0);
  std::vector<int> inside_levels(4, -1);
  std::vector<int> after(4, -1);
  parallel::parallel_for(4, [&](std::size_t i) {
    {
      const NumericThreadScope scope(ThreadUse::Engine, kHuge);
      inside[i] = blas();
      inside_levels[i] = levels();
    }
    after[i] = levels();
  });
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(inside[i], 1) << "task " << i;
    EXPECT_EQ(inside_levels[i], 0) << "task " << i;
  }
  EXPECT_EQ(blas(), 3);
  EXPECT_EQ(levels(), host_levels_);

  // A factorisation outside the tasks while one runs inside: one thread for
  // both, then the outside one gets the pool back.
  const NumericThreadScope outside(ThreadUse::Engine, kHuge);
  EXPECT_EQ(blas(), parallel::pool_size());
  int during = 0;
  parallel::parallel_for(1, [&](std::size_t) {
    const NumericThreadScope scope(ThreadUse::Engine, kHuge);
    during = blas();
  });
  EXPECT_EQ(during, 1);
  EXPECT_EQ(blas(), parallel::pool_size());
}

}  // namespace thread_settings_test
}  // namespace keld::sparse
