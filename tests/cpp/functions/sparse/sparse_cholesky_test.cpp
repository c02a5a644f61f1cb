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
namespace {

using test_matrices::from_dense;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SparseCholesky, InfoTellsWhetherTheValuesHaveAFactor) {
  struct Case {
    std::string name;
    Eigen::MatrixXd k;
    SolverInfo info;
  };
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
  for (const double scale : {1.0, 250.0}) {
    const SparseMatrix k = test_matrices::grid_stiffness(4, scale);
    const SparseCholesky cholesky = SparseCholesky::prepare(*analysis, k);
    ASSERT_EQ(cholesky.info(), SolverInfo::Success);
    EXPECT_EQ(cholesky.dimension(), pattern.nrows());
    const auto x = cholesky.solve(b);
    ASSERT_TRUE(x.has_value());
    EXPECT_LE((spmm_sparse_dense(k, *x) - b).norm(), 1e-12 * b.norm()) << "scale " << scale;
  }
  EXPECT_THROW((void)SparseCholesky::prepare(*analysis, test_matrices::grid_stiffness(3, 1.0)), std::logic_error);
}

}  // namespace
}  // namespace keld::sparse
