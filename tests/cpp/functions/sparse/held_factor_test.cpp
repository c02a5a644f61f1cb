#include "functions/sparse/held_factor.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/matrix_checks.h"

namespace keld::sparse {
namespace held_factor_test {

// 0–1–2 a chain of springs, 3 coupled to nothing, 4 empty.
SparseMatrix chain() {
  SparseAssembler a(5);
  a.add(0, 0, 2.0);
  a.add(0, 1, -1.0);
  a.add(1, 0, -1.0);
  a.add(1, 1, 2.0);
  a.add(1, 2, -1.0);
  a.add(2, 1, -1.0);
  a.add(2, 2, 2.0);
  a.add(3, 3, 4.0);
  return a.to_csc();
}

TEST(PrincipalSubmatrix, KeepsTheListedRowsAndColumnsInOrder) {
  const SparseMatrix k = chain();
  const std::vector<std::size_t> kept{1, 2, 3};
  const Eigen::MatrixXd sub = test::to_dense(principal_submatrix(k, kept));
  Eigen::MatrixXd expected(3, 3);
  expected << 2, -1, 0, -1, 2, 0, 0, 0, 4;
  EXPECT_EQ(sub, expected);
  EXPECT_THROW((void)principal_submatrix(k, std::vector<std::size_t>{2, 1}), std::out_of_range);
  EXPECT_THROW((void)principal_submatrix(k, std::vector<std::size_t>{5}), std::out_of_range);
}

TEST(HeldFactor, FactorisesOnlyTheCoupledFreeDofs) {
  const SparseMatrix k = chain();
  const std::vector<std::size_t> held{0, 0};
  const HeldFactor factor = HeldFactor::factorise(k, held);
  EXPECT_TRUE(factor.is_cholesky());
  const std::span<const std::size_t> free = factor.block().free_dofs();
  EXPECT_EQ(std::vector<std::size_t>(free.begin(), free.end()), (std::vector<std::size_t>{1, 2}));
  const std::span<const std::size_t> decoupled = factor.block().decoupled_dofs();
  EXPECT_EQ(std::vector<std::size_t>(decoupled.begin(), decoupled.end()), (std::vector<std::size_t>{3, 4}));

  Eigen::MatrixXd f = Eigen::MatrixXd::Zero(5, 2);
  f(0, 0) = 7.0;  // on a held DOF: ignored
  f(2, 0) = 3.0;
  f(3, 1) = 8.0;
  const std::optional<Eigen::MatrixXd> x = factor.solve(f);
  ASSERT_TRUE(x.has_value());
  // [2 -1; -1 2] x = [0; 3] → x = [1; 2].
  EXPECT_NEAR((*x)(1, 0), 1.0, 1e-14);
  EXPECT_NEAR((*x)(2, 0), 2.0, 1e-14);
  EXPECT_EQ((*x)(0, 0), 0.0);
  EXPECT_EQ((*x)(3, 1), 2.0);
  EXPECT_EQ((*x)(4, 1), 0.0);

  f(4, 1) = 1.0;  // a load where nothing gives stiffness
  EXPECT_FALSE(factor.solve(f).has_value());
  EXPECT_THROW((void)HeldFactor::factorise(k, std::vector<std::size_t>{5}), std::out_of_range);
}

// Not positive definite: the LU of the block solves it.
TEST(HeldFactor, IndefiniteBlockFallsBackToLu) {
  SparseAssembler a(2);
  a.add(0, 0, 1.0);
  a.add(0, 1, 2.0);
  a.add(1, 0, 2.0);
  a.add(1, 1, 1.0);
  const HeldFactor factor = HeldFactor::factorise(a.to_csc(), {});
  EXPECT_FALSE(factor.is_cholesky());
  EXPECT_EQ(factor.info(), SolverInfo::Success);
  Eigen::MatrixXd f(2, 1);
  f << 3.0, 3.0;
  const std::optional<Eigen::MatrixXd> x = factor.solve(f);
  ASSERT_TRUE(x.has_value());
  EXPECT_NEAR((*x)(0, 0), 1.0, 1e-12);
  EXPECT_NEAR((*x)(1, 0), 1.0, 1e-12);
}

// A singular block of coupled DOFs with an entirely zero diagonal (which
// the nudge leaves alone): neither Cholesky nor the LU factorises it, and
// every solve fails.
TEST(HeldFactor, BlockWithoutAnyFactorFailsEverySolve) {
  SparseAssembler a(3);
  a.add(0, 1, 1.0);
  a.add(0, 2, 1.0);
  a.add(1, 0, 1.0);
  a.add(2, 0, 1.0);
  const HeldFactor factor = HeldFactor::factorise(a.to_csc(), {});
  EXPECT_EQ(factor.block().free_dofs().size(), 3U);
  EXPECT_EQ(factor.info(), SolverInfo::Singular);
  EXPECT_FALSE(factor.solve(Eigen::MatrixXd::Ones(3, 1)).has_value());
}

}  // namespace held_factor_test
}  // namespace keld::sparse
