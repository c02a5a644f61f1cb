#include "functions/sparse/thread_settings.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "functions/parallel/thread_pool.h"

namespace keld::sparse {
namespace thread_settings_test {

// The host's own BLAS thread count is set to a value the engine never picks
// (3), so that each test can tell the host's setting from the engine's.
class NumericThreadScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    saved_ = status.blas_threads;
    set_threads_(3);
    host_levels_ = status.openmp_max_active_levels;
  }
  void TearDown() override {
    if (set_threads_ != nullptr && saved_ > 0) set_threads_(saved_);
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
