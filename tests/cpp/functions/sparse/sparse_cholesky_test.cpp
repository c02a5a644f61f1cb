/*
 * These tests pin down the contract of the Cholesky solvers: which values yield a factor, what a
 * solve returns or throws, and how one symbolic analysis serves several value sets. Small
 * hand-solved systems check exact answers, and a grid stiffness matrix checks the residual. The
 * reusable solver is driven through one long sequence, from analysis only to factor, new values,
 * failure and recovery, so the order of its steps matters.
 */
#include "functions/sparse/sparse_cholesky.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/test_matrices.h"

namespace keld::sparse {
namespace sparse_cholesky_test {

using test_matrices::column;
using test_matrices::couples_01_23;
using test_matrices::dense;
using test_matrices::from_dense;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SparseCholesky, InfoTellsWhetherTheValuesHaveAFactor) {
  struct Case {
    std::string name;
    Eigen::MatrixXd k;
    SolverInfo info;
  };
  // The second pivot decides the finite cases: 3 - 1/4 is positive, 1 - 2·2 = -3 is negative, and
  // 1 - 1·1 = 0 is not strictly positive. The NaN and infinity cases must be reported through
  // info() as well, not by an exception from prepare.
  const std::vector<Case> cases = {
      {"positive definite", (Eigen::MatrixXd(2, 2) << 4, 1, 1, 3).finished(), SolverInfo::Success},
      {"indefinite", (Eigen::MatrixXd(2, 2) << 1, 2, 2, 1).finished(), SolverInfo::NotPositiveDefinite},
      {"semi-definite", (Eigen::MatrixXd(2, 2) << 1, 1, 1, 1).finished(), SolverInfo::NotPositiveDefinite},
      {"NaN entry", (Eigen::MatrixXd(2, 2) << 4, kNaN, kNaN, 4).finished(), SolverInfo::NotPositiveDefinite},
      {"infinite diagonal", (Eigen::MatrixXd(2, 2) << kInf, 1, 1, 4).finished(), SolverInfo::NotPositiveDefinite},
  };
  for (const Case& c : cases) {
    const SparseCholesky cholesky = SparseCholesky::prepare(from_dense(c.k));
    EXPECT_EQ(cholesky.info(), c.info) << c.name;
    // Solving without a factor is a caller error and throws, unlike bad data in the load, which
    // gives an empty result further down.
    if (cholesky.info() != SolverInfo::Success) {
      EXPECT_THROW((void)cholesky.solve(Eigen::MatrixXd::Ones(2, 1)), std::logic_error) << c.name;
      continue;
    }
    // [[4, 1], [1, 3]] x = (5, 4) → x = (1, 1).
    const auto x = cholesky.solve((Eigen::MatrixXd(2, 1) << 5, 4).finished());
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR((*x)(0, 0), 1.0, 1e-15);
    EXPECT_NEAR((*x)(1, 0), 1.0, 1e-15);
    EXPECT_FALSE(cholesky.solve((Eigen::MatrixXd(2, 1) << kNaN, 4).finished()).has_value());
  }
  const SparseCholesky empty = SparseCholesky::prepare(SparseMatrix());
  ASSERT_EQ(empty.info(), SolverInfo::Success);
  // With no rows there is nothing to solve, but the solution still keeps the column count of the
  // load.
  EXPECT_EQ(empty.solve(Eigen::MatrixXd(0, 2))->cols(), 2);
}

// One analysis, the factors of several value sets on it: each solves its own
// system, and a matrix of another pattern is refused.
TEST(SparseCholesky, SharedAnalysisFactorisesEveryValueSetOfItsPattern) {
  const SparseMatrix pattern = test_matrices::grid_stiffness(4, 1.0);
  const auto analysis = SymbolicCholesky::analyse(pattern);
  ASSERT_TRUE(analysis.has_value());
  const auto n = static_cast<Eigen::Index>(pattern.nrows());
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 3);
  // Both scales give the same pattern, since scaling changes values only, so the single analysis
  // fits both. The exact solution is unknown here, therefore the residual k·x - b is measured
  // against the size of b.
  for (const double scale : {1.0, 250.0}) {
    const SparseMatrix k = test_matrices::grid_stiffness(4, scale);
    const SparseCholesky cholesky = SparseCholesky::prepare(*analysis, k);
    ASSERT_EQ(cholesky.info(), SolverInfo::Success);
    EXPECT_EQ(cholesky.dimension(), pattern.nrows());
    const auto x = cholesky.solve(b);
    ASSERT_TRUE(x.has_value());
    EXPECT_LE((spmm_sparse_dense(k, *x) - b).norm(), 1e-12 * b.norm()) << "scale " << scale;
  }
  // A side of 3 gives 3·27 = 81 DOFs against 3·64 = 192 in the analysis.
  EXPECT_THROW((void)SparseCholesky::prepare(*analysis, test_matrices::grid_stiffness(3, 1.0)), std::logic_error);
}

TEST(ReusableCholesky, RefactorisesInPlaceAndRecoversAfterAFailure) {
  const SparseMatrix k1 = couples_01_23(1.0);
  const SparseMatrix k2 = couples_01_23(3.0);
  auto reusable = ReusableCholesky::create(k1);
  ASSERT_TRUE(reusable.has_value()) << reusable.error();
  // create only takes the pattern from k1. Until the first factorisation there is no factor, so
  // solve must throw even though k1 has valid values.
  EXPECT_NE(reusable->info(), SolverInfo::Success);
  EXPECT_THROW((void)reusable->solve(Eigen::MatrixXd::Ones(4, 1)), std::logic_error);

  const Eigen::MatrixXd f = column({5.0, 5.0, 10.0, -10.0});
  // Each block [[4, 1], [1, 4]]: (1, 1) gives (5, 5), (10/3, -10/3) gives (10, -10).
  const auto u1 = reusable->factorize_and_solve(k1, f);
  ASSERT_TRUE(u1.has_value());
  const Eigen::MatrixXd expected1 = column({1.0, 1.0, 10.0 / 3.0, -10.0 / 3.0});
  EXPECT_LE((*u1 - expected1).norm(), 1e-14 * expected1.norm());
  const auto u2 = reusable->factorize_and_solve(k2, f);
  ASSERT_TRUE(u2.has_value());
  // k2 is 3·k1, so the same load gives a third of the displacements. A leftover factor of k1 would
  // return expected1 itself and fail here.
  EXPECT_LE((*u2 - expected1 / 3.0).norm(), 1e-14 * expected1.norm());

  // Values that are not positive definite on the same pattern: the LU answer.
  const SparseMatrix indefinite = from_dense(dense({{1, 2, 0, 0}, {2, 1, 0, 0}, {0, 0, 4, 1}, {0, 0, 1, 4}}));
  // from_dense drops exact zeros, so this matrix stores the same eight entries as k1. Its first
  // block has the second pivot 1 - 2·2 = -3.
  EXPECT_FALSE(reusable->factorize(indefinite));
  EXPECT_EQ(reusable->info(), SolverInfo::NotPositiveDefinite);
  // factorize alone reports the failure, while factorize_and_solve still has to deliver an answer.
  // For the first block x = (-1, 2): 1·(-1) + 2·2 = 3 and 2·(-1) + 1·2 = 0.
  const auto u3 = reusable->factorize_and_solve(indefinite, column({3.0, 0.0, 5.0, 5.0}));
  ASSERT_TRUE(u3.has_value());
  EXPECT_NEAR((*u3)(0, 0), -1.0, 1e-14);
  EXPECT_NEAR((*u3)(1, 0), 2.0, 1e-14);

  // And the next positive definite values factorise from scratch.
  const auto u4 = reusable->factorize_and_solve(k1, f);
  ASSERT_TRUE(u4.has_value());
  EXPECT_LE((*u4 - expected1).norm(), 1e-14 * expected1.norm());
  // Several columns at once through the kept workspace.
  Eigen::MatrixXd two(4, 2);
  two << f, 2.0 * f;
  // No new factorisation is made here: solve uses the factor of k1 left by the call for u4.
  const auto u5 = reusable->solve(two);
  ASSERT_TRUE(u5.has_value());
  EXPECT_LE((u5->col(1) - 2.0 * expected1).norm(), 1e-14 * expected1.norm());
}

}  // namespace sparse_cholesky_test
}  // namespace keld::sparse
