// Constraints on a reduced sparse system: the one-hot test, the penalty and
// its scale, exact fixing of a variable, and a penalty that meets a fixed
// variable.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <optional>
#include <utility>
#include <vector>

#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/reduced_constraints.h"
#include "support/matrix_checks.h"

namespace keld::support_utils {
namespace reduced_constraints_test {

sparse::SparseMatrix from_dense(const Eigen::MatrixXd& a) {
  sparse::SparseAssembler assembler(static_cast<std::size_t>(a.rows()));
  for (Eigen::Index j = 0; j < a.cols(); ++j) {
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
      assembler.add(static_cast<std::size_t>(i), static_cast<std::size_t>(j), a(i, j));
    }
  }
  return assembler.to_csc();
}

// A dense vector as a constraint row (zeros left out).
ConstraintRow row_of(const std::vector<double>& c) {
  ConstraintRow row;
  for (std::size_t t = 0; t < c.size(); ++t) {
    if (c[t] != 0.0) row.emplace_back(t, c[t]);
  }
  return row;
}

// A stiff, symmetric, positive-definite test matrix with distinct diagonals.
Eigen::MatrixXd spd(int n) {
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) {
    a(i, i) = 4.0e5 * (i + 1);
    if (i + 1 < n) a(i, i + 1) = a(i + 1, i) = -1.0e5;
  }
  return a;
}

TEST(OneHot, OtherEntriesUpToFivePercentInEuclideanSize) {
  struct Case {
    std::vector<double> c;
    std::optional<std::size_t> pivot;
  };
  const std::vector<Case> cases = {
      {{0.0, 1.0, 0.04, 0.0}, 1},   // 0.0016 <= 0.0025
      {{0.0, 1.0, 0.06, 0.0}, {}},  // 0.0036 > 0.0025
      {{0.0, -2.0, 0.0, 0.1}, 1},   // sign does not matter
      {{0.0, 0.0, 0.0}, {}},
      {{0.6, 0.8}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_one_hot_constraint(row_of(c.c)), c.pivot) << c.c.size() << " " << c.c.back();
  }
}

TEST(ReducedPenalty, AddsAlphaTimesTheNormalisedOuterProduct) {
  Eigen::MatrixXd k(2, 2);
  k << 2e6, 0.0, 0.0, 5e5;
  sparse::SparseMatrix k_r = from_dense(k);
  Eigen::VectorXd f(2);
  f << 3.0, 4.0;
  const double alpha = penalty_alpha(k_r);
  EXPECT_EQ(alpha, 2e9);
  apply_reduced_constraints(k_r, f, ReducedConstraints{{}, {row_of({0.6, 0.8})}}, alpha);
  Eigen::MatrixXd want(2, 2);
  want << 2e6 + 2e9 * 0.36, 2e9 * 0.48, 2e9 * 0.48, 5e5 + 2e9 * 0.64;
  EXPECT_LT((test::to_dense(k_r) - want).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_EQ(f, (Eigen::VectorXd(2) << 3.0, 4.0).finished());  // the load is not changed

  // An all-zero row changes nothing; an empty system gives 1000.
  const Eigen::MatrixXd before = test::to_dense(k_r);
  apply_reduced_constraints(k_r, f, ReducedConstraints{{}, {ConstraintRow{}}}, alpha);
  EXPECT_EQ(test::to_dense(k_r), before);
  EXPECT_EQ(penalty_alpha(sparse::SparseMatrix{}), 1000.0);
}

TEST(ReducedPenalty, ScaleDoesNotGrowWithTheNumberOfConstraints) {
  // Four penalty constraints on a 6 × 6 system: each adds the same α, the
  // one of the unconstrained matrix, so the result is K + α Σ ĉ ĉᵀ.
  const Eigen::MatrixXd k = spd(6);
  sparse::SparseMatrix k_r = from_dense(k);
  Eigen::VectorXd f = Eigen::VectorXd::Ones(6);
  const std::vector<std::vector<double>> rows = {
      {1.0, 2.0, 0, 0, 0, 0}, {0, 1.0, -1.0, 0, 0, 0}, {0, 0, 0, 3.0, 4.0, 0}, {0, 0, 0, 0, 1.0, 1.0}};
  ReducedConstraints constraints;
  Eigen::MatrixXd want = k;
  const double alpha = penalty_alpha(k_r);
  EXPECT_EQ(alpha, 1000.0 * 2.4e6);
  for (const auto& r : rows) {
    constraints.penalty_rows.push_back(row_of(r));
    const Eigen::VectorXd c = Eigen::Map<const Eigen::VectorXd>(r.data(), 6).normalized();
    want += alpha * c * c.transpose();
  }
  apply_reduced_constraints(k_r, f, constraints, alpha);
  EXPECT_LT((test::to_dense(k_r) - want).cwiseAbs().maxCoeff(), 1e-12 * alpha);
}

TEST(ReducedExact, FixedVariableLosesItsRowAndColumn) {
  for (const bool stored_diagonal : {true, false}) {
    Eigen::MatrixXd k = spd(4);
    if (!stored_diagonal) k(2, 2) = 0.0;
    sparse::SparseMatrix k_r = from_dense(k);
    Eigen::VectorXd f(4);
    f << 1.0, 2.0, 3.0, 4.0;
    constrain_single_dof(k_r, f, 2);
    Eigen::MatrixXd want = k;
    want.row(2).setZero();
    want.col(2).setZero();
    want(2, 2) = 1.0;
    EXPECT_EQ(test::to_dense(k_r), want) << stored_diagonal;
    EXPECT_EQ(f, (Eigen::VectorXd(4) << 1.0, 2.0, 0.0, 4.0).finished());
  }
  sparse::SparseMatrix k_r = from_dense(spd(2));
  Eigen::VectorXd f = Eigen::VectorXd::Zero(2);
  EXPECT_THROW(constrain_single_dof(k_r, f, 2), std::out_of_range);
}

TEST(ReducedExact, PenaltyOnAFixedVariableDoesNotMoveIt) {
  // Variable 0 is fixed; the constraint u0 + u1 = 0 then means u1 = 0. A
  // penalty that kept u0 in it would instead let u0 take -u1 against its
  // unit diagonal, moving the fixed variable and freeing u1.
  const Eigen::MatrixXd k = spd(3);
  sparse::SparseMatrix k_r = from_dense(k);
  Eigen::VectorXd f(3);
  f << 0.0, 1.0e3, 2.0e3;
  const double alpha = penalty_alpha(k_r);
  apply_reduced_constraints(k_r, f, ReducedConstraints{{0}, {row_of({1.0, 1.0, 0.0})}}, alpha);
  const Eigen::VectorXd u = test::to_dense(k_r).lu().solve(f);
  EXPECT_EQ(u[0], 0.0);
  // Held by the penalty: three orders below the free neighbour (free, it
  // would be of the same order).
  EXPECT_LT(std::fabs(u[1]), 1e-3 * std::fabs(u[2]));
  EXPECT_LT(test::rel(u[2], 2.0e3 / k(2, 2)), 1e-4);
}

}  // namespace reduced_constraints_test
}  // namespace keld::support_utils
