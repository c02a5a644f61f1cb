/*
 * These tests fix what the LU solver accepts beyond Cholesky, namely indefinite and unsymmetric
 * matrices, and how it reports singular or NaN values. Small systems are checked against a known
 * solution and a grid matrix by its residual. One prepared factor is then shared by many pool
 * tasks to show that solving does not disturb it.
 */
#include "functions/sparse/sparse_lu.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/test_matrices.h"

namespace keld::sparse {
namespace sparse_lu_test {

using test_matrices::from_dense;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SparseLu, InfoTellsWhetherTheFactorisationCanBeSolvedWith) {
  struct Case {
    std::string name;
    Eigen::MatrixXd k;
    SolverInfo info;
  };
  // The unsymmetric matrix has a zero at (0, 0), which from_dense does not even store, so
  // elimination cannot start there without an interchange. Its determinant is 0·1 - 2·3 = -6, so
  // it is regular, while the rank one matrix has 1·1 - 1·1 = 0.
  const std::vector<Case> cases = {
      {"indefinite", (Eigen::MatrixXd(2, 2) << 1, 2, 2, 1).finished(), SolverInfo::Success},
      {"unsymmetric", (Eigen::MatrixXd(2, 2) << 0, 2, 3, 1).finished(), SolverInfo::Success},
      {"rank one", (Eigen::MatrixXd(2, 2) << 1, 1, 1, 1).finished(), SolverInfo::Singular},
      {"NaN entry", (Eigen::MatrixXd(2, 2) << 4, kNaN, kNaN, 4).finished(), SolverInfo::Singular},
  };
  for (const Case& c : cases) {
    const SparseLu lu = SparseLu::prepare(from_dense(c.k));
    EXPECT_EQ(lu.info(), c.info) << c.name;
    if (lu.info() != SolverInfo::Success) {
      EXPECT_THROW((void)lu.solve(Eigen::MatrixXd::Ones(2, 1)), std::logic_error) << c.name;
      continue;
    }
    const Eigen::MatrixXd x_true = (Eigen::MatrixXd(2, 2) << 1.5, -2, 0.25, 7).finished();
    // The load is built from a chosen solution, so the error of x itself can be checked, not just
    // the residual.
    const auto x = lu.solve(c.k * x_true);
    ASSERT_TRUE(x.has_value()) << c.name;
    EXPECT_LE((*x - x_true).norm(), 1e-14 * x_true.norm()) << c.name;
  }
  EXPECT_EQ(SparseLu::prepare(SparseMatrix()).solve(Eigen::MatrixXd(0, 3))->cols(), 3);
  EXPECT_THROW((void)SparseLu::prepare(from_dense(Eigen::MatrixXd::Identity(2, 2))).solve(Eigen::MatrixXd::Ones(3, 1)),
               std::invalid_argument);
}

// One factor, solved from many pool tasks at once (each solve has its own
// workspace); a load that is not finite gives no solution.
TEST(SparseLu, OneFactorServesParallelSolves) {
  const SparseMatrix k = test_matrices::grid_stiffness(5, 3.0);
  const SparseLu lu = SparseLu::prepare(k);
  ASSERT_EQ(lu.info(), SolverInfo::Success);
  const auto n = static_cast<Eigen::Index>(k.nrows());
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 1);
  const auto base = lu.solve(b);
  ASSERT_TRUE(base.has_value());
  EXPECT_LE((spmm_sparse_dense(k, *base) - b).norm(), 1e-12 * b.norm());
  constexpr std::size_t tasks = 16;
  // A negative error marks a task whose solve gave no solution. Each task writes only its own
  // slot, so the vector needs no lock, and the checks run after the loop on the test's own thread.
  std::vector<double> errors(tasks, -1.0);
  parallel::parallel_for(tasks, [&](std::size_t t) {
    const double scale = 1.0 + static_cast<double>(t);
    // The system is linear, so a load scaled by 1 + t must give base scaled by the same factor.
    // Different loads per task would expose a workspace shared between solves.
    if (const auto x = lu.solve(scale * b)) errors[t] = (*x - scale * *base).norm() / (scale * base->norm());
  });
  for (std::size_t t = 0; t < tasks; ++t) {
    EXPECT_GE(errors[t], 0.0) << "task " << t;
    EXPECT_LE(errors[t], 1e-12) << "task " << t;
  }
  Eigen::MatrixXd nan_load = b;
  nan_load(3, 0) = kNaN;
  EXPECT_FALSE(lu.solve(nan_load).has_value());
}

}  // namespace sparse_lu_test
}  // namespace keld::sparse
