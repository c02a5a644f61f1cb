/*
 * Checks sparse Cholesky solves in two steps: SymbolicCholesky::analyse works from a matrix's
 * pattern, then NumericCholesky::factorise combines that analysis with the values and gives a
 * factor to solve with. Results are measured against a closed form or by their residual, and one
 * analysis is also shared by parallel tasks. Failed factorisations come back as values with an
 * error text, whereas a right-hand side of the wrong length throws.
 */
#include "functions/sparse/cholmod_view.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/test_matrices.h"

namespace keld::sparse {
namespace cholmod_view_test {

using test_matrices::grid_stiffness;
using test_matrices::spring_chain;

// The norms run over all columns together, so a caller with several columns passes them one at a
// time to keep a bad one from hiding behind the others. b must not be zero, as its norm is the
// divisor.
double relative_residual(const SparseMatrix& k, const Eigen::MatrixXd& x, const Eigen::MatrixXd& b) {
  return (spmm_sparse_dense(k, x) - b).norm() / b.norm();
}

TEST(CholmodCholesky, SpringChainGivesTheClosedFormDisplacements) {
  constexpr std::size_t n = 50;
  constexpr double k = 2.0e7;  // N/m
  constexpr double p = 1.5e3;  // N
  // Only the upper triangle is read, so both storage forms give the same.
  for (const test_matrices::Stored stored : {test_matrices::Stored::Full, test_matrices::Stored::UpperTriangle}) {
    const SparseMatrix chain = spring_chain(n, k, stored);
    const auto symbolic = SymbolicCholesky::analyse(chain);
    ASSERT_TRUE(symbolic.has_value()) << symbolic.error();
    EXPECT_EQ(symbolic->dimension(), n);
    const auto factor = NumericCholesky::factorise(*symbolic, chain);
    ASSERT_TRUE(factor.has_value()) << factor.error();
    Eigen::MatrixXd f = Eigen::MatrixXd::Zero(n, 1);
    f(n - 1, 0) = p;
    const Eigen::MatrixXd u = factor->solve(f);
    for (std::size_t i = 0; i < n; ++i) {
      // The end load passes through every spring, so each stretches by p / k = 7.5e-5 m and node i
      // moves by i + 1 of these: node 49 by 3.75e-3 m.
      const double exact = static_cast<double>(i + 1) * p / k;
      EXPECT_NEAR(u(static_cast<Eigen::Index>(i), 0), exact, 1e-12 * exact) << "node " << i;
    }
  }
}

TEST(CholmodCholesky, FrameLikeSystemSolvesToRelativeResidual1e12) {
  const SparseMatrix k = grid_stiffness(9, 1.0e6);  // 2187 unknowns
  const auto symbolic = SymbolicCholesky::analyse(k);
  ASSERT_TRUE(symbolic.has_value()) << symbolic.error();
  // The factor holds at least one triangle of K with its diagonal, which is more than half the
  // entries when both triangles are stored.
  EXPECT_GE(symbolic->factor_size(), k.nnz() / 2);
  const auto factor = NumericCholesky::factorise(*symbolic, k);
  ASSERT_TRUE(factor.has_value()) << factor.error();
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(k.nrows()), 3);
  const Eigen::MatrixXd x = factor->solve(b);
  ASSERT_EQ(x.cols(), 3);
  for (Eigen::Index j = 0; j < 3; ++j) {
    EXPECT_LE(relative_residual(k, x.col(j), b.col(j)), 1e-12) << "column " << j;
  }
  EXPECT_EQ(factor->solve(Eigen::MatrixXd(static_cast<Eigen::Index>(k.nrows()), 0)).cols(), 0);
}

TEST(CholmodCholesky, OneAnalysisServesFactorisationsInParallelTasks) {
  const SparseMatrix pattern = grid_stiffness(7, 1.0);
  const auto symbolic = SymbolicCholesky::analyse(pattern);
  ASSERT_TRUE(symbolic.has_value()) << symbolic.error();
  constexpr std::size_t tasks = 12;
  // Each task writes only to its own slot, so no lock is needed. The start value 1.0 lies above
  // the limit of 1e-12, so a task that leaves early fails the check below.
  std::vector<double> residuals(tasks, 1.0);
  std::vector<std::string> errors(tasks);
  parallel::parallel_for(tasks, [&](std::size_t t) {
    // Same pattern, different values for each task.
    const SparseMatrix k = grid_stiffness(7, 1.0 + static_cast<double>(t));
    const auto factor = NumericCholesky::factorise(*symbolic, k);
    if (!factor) {
      errors[t] = factor.error();
      return;
    }
    const Eigen::MatrixXd b = Eigen::MatrixXd::Constant(static_cast<Eigen::Index>(k.nrows()), 1, 1.0);
    residuals[t] = relative_residual(k, factor->solve(b), b);
  });
  for (std::size_t t = 0; t < tasks; ++t) {
    EXPECT_EQ(errors[t], "") << "task " << t;
    EXPECT_LE(residuals[t], 1e-12) << "task " << t;
  }
}

TEST(CholmodCholesky, FailuresAreValues) {
  // Not positive definite: diag(1, -1, 1).
  SparseAssembler a(3);
  a.add(0, 0, 1.0);
  a.add(1, 1, -1.0);
  a.add(2, 2, 1.0);
  const SparseMatrix indefinite = a.to_csc();
  // The analysis depends on the pattern, not on the signs of the values, so it succeeds here; the
  // pivot -1 stops only the factorisation.
  const auto symbolic = SymbolicCholesky::analyse(indefinite);
  ASSERT_TRUE(symbolic.has_value()) << symbolic.error();
  const auto factor = NumericCholesky::factorise(*symbolic, indefinite);
  ASSERT_FALSE(factor.has_value());
  EXPECT_NE(factor.error().find("not positive definite"), std::string::npos) << factor.error();

  // A matrix of another size than the analysis.
  const auto wrong = NumericCholesky::factorise(*symbolic, spring_chain(4, 1.0));
  ASSERT_FALSE(wrong.has_value());

  // A right-hand side of the wrong length is a caller error.
  const auto chain = spring_chain(4, 1.0);
  // The temporary analysis is destroyed at the end of this statement, so the factor must not need
  // that object later.
  const auto good = NumericCholesky::factorise(*SymbolicCholesky::analyse(chain), chain);
  ASSERT_TRUE(good.has_value());
  EXPECT_THROW((void)good->solve(Eigen::MatrixXd::Ones(3, 1)), std::invalid_argument);
}

}  // namespace cholmod_view_test
}  // namespace keld::sparse
