#include "functions/sparse/linear_solvers.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/test_matrices.h"

namespace keld::sparse {
namespace linear_solvers_test {

using test_matrices::column;
using test_matrices::couples_01_23;
using test_matrices::couples_02_13;
using test_matrices::dense;
using test_matrices::from_dense;
using test_matrices::grid_stiffness;
using test_matrices::spring_chain;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double relative_residual(const SparseMatrix& k, const Eigen::MatrixXd& x, const Eigen::MatrixXd& b) {
  return (spmm_sparse_dense(k, x) - b).norm() / b.norm();
}

double diagonal(const SparseMatrix& k, std::size_t j) {
  const auto rows = k.col_rows(j);
  for (std::size_t p = 0; p < rows.size(); ++p) {
    if (rows[p] == j) return k.col_values(j)[p];
  }
  return 0.0;
}

// --- The solver chains on closed-form systems ---------------------------

TEST(SparseSolvers, EveryChainGivesTheSpringChainsClosedForm) {
  constexpr std::size_t n = 40;
  constexpr double k = 3.0e6;  // N/m
  constexpr double p = 2.5e3;  // N
  const SparseMatrix chain = spring_chain(n, k);
  Eigen::MatrixXd f = Eigen::MatrixXd::Zero(n, 1);
  f(n - 1, 0) = p;
  const std::vector<std::pair<std::string, std::optional<Eigen::MatrixXd>>> solutions = {
      {"cholesky", solve_sparse_cholesky(chain, f)},
      {"cholesky only", solve_sparse_cholesky_only(chain, f)},
      {"lu", solve_sparse_lu(chain, f)},
      {"penalty system", solve_sparse_system(chain, f, {})},
      {"multi rhs", solve_sparse_system_multi_rhs(chain, f, {})},
      {"dense lu", solve_dense_lu(sparse_to_dense_symmetric(chain), f)},
  };
  for (const auto& [name, u] : solutions) {
    ASSERT_TRUE(u.has_value()) << name;
    ASSERT_EQ(u->rows(), static_cast<Eigen::Index>(n)) << name;
    for (std::size_t i = 0; i < n; ++i) {
      const double exact = static_cast<double>(i + 1) * p / k;
      EXPECT_NEAR((*u)(static_cast<Eigen::Index>(i), 0), exact, 1e-11 * exact) << name << ", node " << i;
    }
  }
}

TEST(SparseSolvers, IndefiniteMatrixFallsBackToLu) {
  // Symmetric, eigenvalues 3 and -1: no Cholesky factor, an LU one.
  const SparseMatrix k = from_dense(dense({{1, 2}, {2, 1}}));
  const Eigen::MatrixXd f = column({3.0, 0.0});
  EXPECT_FALSE(solve_sparse_cholesky_only(k, f).has_value());
  const auto u = solve_sparse_cholesky(k, f);
  ASSERT_TRUE(u.has_value());
  // x = A⁻¹ f = (1/-3) [[1, -2], [-2, 1]] (3, 0) = (-1, 2).
  EXPECT_NEAR((*u)(0, 0), -1.0, 1e-14);
  EXPECT_NEAR((*u)(1, 0), 2.0, 1e-14);
  const LuOutcome lu = solve_sparse_lu_classified(k, f);
  EXPECT_EQ(lu.info, SolverInfo::Success);
}

TEST(SparseSolvers, SingularOrNonFiniteSystemsGiveNoSolution) {
  struct Case {
    std::string name;
    Eigen::MatrixXd k;
    Eigen::MatrixXd f;
  };
  const std::vector<Case> cases = {
      // An exactly zero pivot: UMFPACK only warns of it.
      {"rank one", dense({{1, 1}, {1, 1}}), column({1.0, 2.0})},
      {"zero row and column", dense({{2, 0, 0}, {0, 0, 0}, {0, 0, 3}}), column({1.0, 1.0, 1.0})},
      // A NaN entry: no pivot is exactly zero, the pivots are NaN.
      {"NaN in the matrix", dense({{4, kNaN}, {kNaN, 4}}), column({1.0, 1.0})},
      {"infinite diagonal", dense({{kInf, 1}, {1, 4}}), column({1.0, 1.0})},
      // A regular matrix, but a load that is not finite.
      {"NaN in the load", dense({{4, 1}, {1, 4}}), column({kNaN, 1.0})},
      {"overflowing solution", dense({{1e-300, 0}, {0, 1}}), column({1e300, 1.0})},
  };
  for (const Case& c : cases) {
    const SparseMatrix k = from_dense(c.k);
    EXPECT_FALSE(solve_sparse_cholesky(k, c.f).has_value()) << c.name;
    EXPECT_FALSE(solve_sparse_cholesky_only(k, c.f).has_value()) << c.name;
    EXPECT_FALSE(solve_sparse_lu(k, c.f).has_value()) << c.name;
    EXPECT_EQ(solve_sparse_lu_classified(k, c.f).info, SolverInfo::Singular) << c.name;
    // The cached chain nudges the diagonal before its LU: that makes the
    // exactly singular matrices regular (with huge answers), never the
    // non-finite ones.
    if (c.name != "rank one" && c.name != "zero row and column") {
      EXPECT_FALSE(solve_sparse_system_multi_rhs(k, c.f, {}).has_value()) << c.name;
    }
    EXPECT_FALSE(solve_dense_lu(c.k, c.f).has_value()) << c.name;
  }
}

TEST(SparseSolvers, NudgedZeroDiagonalGivesTheRelativeShiftSolution) {
  // diag(0, 2, 3): the median |diagonal| is 2, so each diagonal gains 2e-14,
  // and the LU then gives u(0) = f(0) / 2e-14.
  SparseAssembler a(3);
  a.add(1, 1, 2.0);
  a.add(2, 2, 3.0);
  const SparseMatrix k = a.to_csc();
  const Eigen::MatrixXd f = column({1.0e-6, 4.0, 9.0});
  EXPECT_FALSE(solve_sparse_lu(k, f).has_value());  // zero pivot before the nudge
  const SparseMatrix nudged = nudge_diagonal_off_exact_zero(k);
  EXPECT_EQ(diagonal(nudged, 0), 2.0e-14);
  EXPECT_EQ(diagonal(nudged, 1), 2.0 + 2.0e-14);
  const auto u = solve_sparse_lu(nudged, f);
  ASSERT_TRUE(u.has_value());
  EXPECT_NEAR((*u)(0, 0), 1.0e-6 / 2.0e-14, 1e-12 * 5.0e7);
  EXPECT_NEAR((*u)(1, 0), 2.0, 1e-12);
  EXPECT_NEAR((*u)(2, 0), 3.0, 1e-12);
}

TEST(SparseSolvers, NudgeLeavesMatricesWithoutANonZeroDiagonalAlone) {
  // An entirely zero diagonal, and a matrix without rows.
  const SparseMatrix off_diagonal = from_dense(dense({{0, 1}, {1, 0}}));
  EXPECT_EQ(nudge_diagonal_off_exact_zero(off_diagonal), off_diagonal);
  EXPECT_EQ(nudge_diagonal_off_exact_zero(SparseMatrix()), SparseMatrix());
  // The LU gets it unchanged and solves it (a permutation).
  const auto u = solve_sparse_lu(nudge_diagonal_off_exact_zero(off_diagonal), column({5.0, 7.0}));
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ((*u)(0, 0), 7.0);
  EXPECT_EQ((*u)(1, 0), 5.0);
}

// --- Penalty boundary conditions ----------------------------------------

TEST(PenaltyBoundaryConditions, PenaltyIsRelativeToTheLargestDiagonalAndAtLeast1e10) {
  // Largest |diagonal| 0.5: the maximum is taken with 1.0.
  const SparseMatrix small = from_dense(dense({{0.5, 0.1}, {0.1, -0.25}}));
  const std::vector<std::size_t> held = {1};
  const SparseMatrix penalised = apply_penalty_to_k(small, held);
  EXPECT_EQ(diagonal(penalised, 1), -0.25 + 1.0e10);
  EXPECT_EQ(diagonal(penalised, 0), 0.5);

  const SparseMatrix large = from_dense(dense({{3.0e4, 0}, {0, -7.0e5}}));
  EXPECT_EQ(diagonal(apply_penalty_to_k(large, held), 1), -7.0e5 + 7.0e15);
  // A DOF listed twice gets it twice; a missing diagonal entry is created.
  SparseAssembler a(3);
  a.add(0, 0, 2.0);
  a.add(0, 2, 1.0);
  a.add(2, 0, 1.0);
  const std::vector<std::size_t> twice = {2, 2, 1};
  const SparseMatrix k = apply_penalty_to_k(a.to_csc(), twice);
  EXPECT_EQ(diagonal(k, 2), 4.0e10);  // max |diag| = 2
  EXPECT_EQ(diagonal(k, 1), 2.0e10);
}

TEST(PenaltyBoundaryConditions, LoadRowsAreZeroedAndAnEmptyListChangesNothing) {
  const SparseMatrix k = spring_chain(4, 2.0);
  Eigen::VectorXd f = Eigen::VectorXd::Constant(4, 3.0);  // a vector binds too
  const SparseMatrix same = apply_penalty_bc_sparse(k, f, {});
  EXPECT_EQ(same, k);
  EXPECT_EQ(f, Eigen::VectorXd::Constant(4, 3.0));

  const std::vector<std::size_t> held = {0, 3};
  const SparseMatrix penalised = apply_penalty_bc_sparse(k, f, held);
  EXPECT_EQ(f(0), 0.0);
  EXPECT_EQ(f(3), 0.0);
  EXPECT_EQ(f(1), 3.0);
  EXPECT_EQ(diagonal(penalised, 3), 2.0 + 4.0e10);  // max |diag| = 4
  EXPECT_EQ(penalised.col_ptr().size(), k.col_ptr().size());
  EXPECT_TRUE(std::ranges::equal(penalised.row_indices(), k.row_indices()));

  const std::vector<std::size_t> outside = {4};
  try {
    (void)apply_penalty_bc_sparse(k, f, outside);
    FAIL() << "an index outside the matrix was accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Matrix index out of bounds.");
  }
}

TEST(PenaltyBoundaryConditions, HeldDofsOfTheSpringChainComeOutNearZero) {
  // A chain of 5 springs, its last node held by the penalty, loaded at node 2.
  constexpr double k = 1.0e5;
  constexpr double p = 10.0;
  const SparseMatrix chain = spring_chain(5, k);
  Eigen::MatrixXd f = Eigen::MatrixXd::Zero(5, 1);
  f(2, 0) = p;
  const std::vector<std::size_t> held = {4};
  const auto u = solve_sparse_system(chain, f, held);
  ASSERT_TRUE(u.has_value());
  // Node 2 between a stiffness k/3 below (springs 0, 1, 2) and k/2 above
  // (springs 3, 4 to the held node 4): u2 = P / (k/3 + k/2).
  const double u2 = p / (k / 3.0 + k / 2.0);
  EXPECT_NEAR((*u)(2, 0), u2, 1e-8 * u2);
  EXPECT_NEAR((*u)(0, 0), u2 / 3.0, 1e-8 * u2);
  EXPECT_LE(std::abs((*u)(4, 0)), 1e-9 * u2);
}

// --- Many right-hand sides ----------------------------------------------

TEST(MultiRightHandSide, OneFactorisationEqualsColumnByColumnSolves) {
  const SparseMatrix k = grid_stiffness(6, 2.0e5);
  const auto n = static_cast<Eigen::Index>(k.nrows());
  const std::vector<std::size_t> held = {0, 1, 2, 50, 51, 300};
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 3);
  const auto block = solve_sparse_system_multi_rhs(k, b, held);
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->cols(), 3);
  const SparseMatrix penalised = apply_penalty_to_k(k, held);
  for (Eigen::Index j = 0; j < 3; ++j) {
    const auto single = solve_sparse_system(k, b.col(j), held);
    ASSERT_TRUE(single.has_value());
    // One factor, but a block of columns and a single one take different
    // BLAS kernels: they agree to the solve's round-off.
    EXPECT_LE((block->col(j) - single->col(0)).norm(), 1e-9 * single->norm()) << "column " << j;
    // A held row is zero in the right-hand side of every column: the solved
    // system is the penalised one with those rows of b cleared.
    Eigen::MatrixXd cleared = b.col(j);
    for (const std::size_t d : held) cleared(static_cast<Eigen::Index>(d), 0) = 0.0;
    EXPECT_LE(relative_residual(penalised, block->col(j), cleared), 1e-10) << "column " << j;
  }
  EXPECT_EQ(solve_sparse_system_multi_rhs(k, Eigen::MatrixXd(n, 0), held)->cols(), 0);
}

TEST(MultiRightHandSide, WrongRowCountIsACallerError) {
  const SparseMatrix k = spring_chain(4, 1.0);
  EXPECT_THROW((void)solve_sparse_system_multi_rhs(k, Eigen::MatrixXd::Ones(3, 2), {}), std::invalid_argument);
  EXPECT_THROW((void)solve_sparse_lu(k, Eigen::MatrixXd::Ones(5, 1)), std::invalid_argument);
}

// --- Definiteness of tangents -------------------------------------------

TEST(TangentDefiniteness, OnlyClearlyNegativeEigenvaluesCountAsIndefinite) {
  struct Case {
    std::string name;
    Eigen::MatrixXd k;
    std::vector<std::size_t> held;
    bool indefinite;
  };
  // σ = 1e-8 × max(max |diag|, 1) = 2e-8 for the matrices below.
  const std::vector<Case> cases = {
      {"positive definite", dense({{2, 1, 0}, {1, 2, 0}, {0, 0, 1}}), {}, false},
      {"negative below the shift", dense({{2, 0, 0}, {0, 1, 0}, {0, 0, -1e-9}}), {}, false},
      {"clearly negative", dense({{2, 0, 0}, {0, 1, 0}, {0, 0, -1e-3}}), {}, true},
      {"negative eigenvalue of a coupled pair", dense({{2, 3, 0}, {3, 2, 0}, {0, 0, 1}}), {}, true},
      {"negative DOF held by the penalty", dense({{2, 0, 0}, {0, 1, 0}, {0, 0, -1e-3}}), {2}, false},
      // No stored diagonal for DOF 2: the shift creates it (a new pattern).
      {"DOF without any stiffness", dense({{2, 0, 0}, {0, 1, 0}, {0, 0, 0}}), {}, false},
      {"pure coupling", dense({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}), {}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tangent_is_indefinite(from_dense(c.k), c.held), c.indefinite) << c.name;
  }
}

// Positive definiteness is the existence of the Cholesky factor, on the
// matrix's own round-off: a soft pair that has lost its definiteness by
// 1e-6 of its stiffness is found beside a DOF 1e14 times stiffer, which a
// shift of 1e-8 of the largest diagonal would hide.
TEST(TangentDefiniteness, PositiveDefiniteIsAFactorBesideAStiffDof) {
  const Eigen::MatrixXd soft_lost = dense({{1e14, 0, 0}, {0, 1, 1 + 1e-6}, {0, 1 + 1e-6, 1}});
  EXPECT_FALSE(is_positive_definite(from_dense(soft_lost), {}));
  EXPECT_FALSE(tangent_is_indefinite(from_dense(soft_lost), {}));
  const Eigen::MatrixXd soft_kept = dense({{1e14, 0, 0}, {0, 1, 1 - 1e-6}, {0, 1 - 1e-6, 1}});
  EXPECT_TRUE(is_positive_definite(from_dense(soft_kept), {}));
  // The penalty holds the DOF whose diagonal is negative.
  const Eigen::MatrixXd held = dense({{2, 0, 0}, {0, 1, 0}, {0, 0, -1e-3}});
  EXPECT_FALSE(is_positive_definite(from_dense(held), {}));
  EXPECT_TRUE(is_positive_definite(from_dense(held), std::vector<std::size_t>{2}));
}

// The shift is a share of the largest diagonal: beside a DOF of 1e14 a
// soft pair that has lost 50 of its 100 is hidden by 1e-8 of it (1e6) and
// found at a round-off share of 1.8e-13 (18), which still passes a pair
// that is only singular.
TEST(TangentDefiniteness, TheShiftIsTheCallersShareOfTheLargestDiagonal) {
  constexpr double kRoundOffShare = 1.8e-13;
  const Eigen::MatrixXd lost = dense({{1e14, 0, 0}, {0, 100, 150}, {0, 150, 100}});
  EXPECT_FALSE(tangent_is_indefinite(from_dense(lost), {}));
  EXPECT_TRUE(tangent_is_indefinite(from_dense(lost), {}, kRoundOffShare));
  const Eigen::MatrixXd singular = dense({{1e14, 0, 0}, {0, 100, 100}, {0, 100, 100}});
  EXPECT_FALSE(tangent_is_indefinite(from_dense(singular), {}, kRoundOffShare));
}

// --- Dense LU -------------------------------------------------------------

TEST(DenseLu, SolvesWithPivotingAndRefusesSingularBlocks) {
  // A zero in the leading position needs the row exchange.
  const Eigen::MatrixXd a = dense({{0, 2, 1}, {1, 1, 0}, {3, 0, 1}});
  const Eigen::MatrixXd x_true = dense({{1, -2}, {2, 0}, {-1, 5}});
  const auto x = solve_dense_lu(a, a * x_true);
  ASSERT_TRUE(x.has_value());
  EXPECT_LE((*x - x_true).norm(), 1e-14 * x_true.norm());
  EXPECT_FALSE(solve_dense_lu(dense({{1, 2}, {2, 4}}), column({1.0, 1.0})).has_value());
  EXPECT_EQ(solve_dense_lu(Eigen::MatrixXd(0, 0), Eigen::MatrixXd(0, 2))->cols(), 2);
  EXPECT_THROW((void)solve_dense_lu(Eigen::MatrixXd::Identity(2, 2), Eigen::MatrixXd::Ones(3, 1)),
               std::invalid_argument);
}

// --- Cached factorisations -----------------------------------

TEST(CachedCholesky, SharedAnalysisGivesTheNumbersOfAFreshSolve) {
  const SparseMatrix pattern = grid_stiffness(5, 1.0);
  const auto cached = CachedSymbolicCholesky::create(pattern);
  ASSERT_TRUE(cached.has_value()) << cached.error();
  const auto n = static_cast<Eigen::Index>(pattern.nrows());
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 2);
  for (const double scale : {1.0, 7.5e4}) {
    const SparseMatrix k = grid_stiffness(5, scale);
    const auto reused = cached->factorize_numerical_and_solve(k, b);
    const auto fresh = solve_sparse_cholesky(k, b);
    ASSERT_TRUE(reused.has_value() && fresh.has_value());
    EXPECT_LE((*reused - *fresh).norm(), 1e-13 * fresh->norm()) << "scale " << scale;

    const auto factor = cached->factorize_cholesky_only(k);
    ASSERT_TRUE(factor.has_value());
    const auto again = factor->solve(b);
    ASSERT_TRUE(again.has_value());
    EXPECT_LE((*again - *fresh).norm(), 1e-13 * fresh->norm()) << "scale " << scale;
  }
}

TEST(CachedCholesky, IndefiniteValuesFallBackToTheNudgedLu) {
  const SparseMatrix spd = from_dense(dense({{4, 1}, {1, 4}}));
  const auto cached = CachedSymbolicCholesky::create(spd);
  ASSERT_TRUE(cached.has_value());
  const SparseMatrix indefinite = from_dense(dense({{1, 2}, {2, 1}}));
  EXPECT_FALSE(cached->factorize_cholesky_only(indefinite).has_value());
  const auto u = cached->factorize_numerical_and_solve(indefinite, column({3.0, 0.0}));
  ASSERT_TRUE(u.has_value());
  // The nudge (1e-14 × the median |diagonal| 1) changes the answer (-1, 2)
  // only in the last digits.
  EXPECT_NEAR((*u)(0, 0), -1.0, 1e-12);
  EXPECT_NEAR((*u)(1, 0), 2.0, 1e-12);
  // Singular values on the pattern: the nudge makes them regular, with the
  // huge answer of a nearly free structure, about 1 / (2 × 1e-14).
  const auto free = cached->factorize_numerical_and_solve(from_dense(dense({{1, 1}, {1, 1}})), column({1.0, 0.0}));
  ASSERT_TRUE(free.has_value());
  EXPECT_NEAR((*free)(0, 0), 5.0e13, 0.01 * 5.0e13);
  EXPECT_NEAR((*free)(1, 0), -5.0e13, 0.01 * 5.0e13);
}

TEST(CachedCholesky, AnalysisOfAnotherPatternWithEqualColumnPointersIsNeverUsed) {
  const SparseMatrix a = couples_01_23();
  const SparseMatrix b = couples_02_13();
  ASSERT_TRUE(std::ranges::equal(a.col_ptr(), b.col_ptr()));
  ASSERT_FALSE(std::ranges::equal(a.row_indices(), b.row_indices()));
  const auto cached = CachedSymbolicCholesky::create(a);
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE(cached->symbolic().matches_pattern(a));
  EXPECT_FALSE(cached->symbolic().matches_pattern(b));
  const Eigen::MatrixXd f = Eigen::MatrixXd::Ones(4, 1);
  EXPECT_THROW((void)NumericCholesky::factorise(cached->symbolic(), b), std::logic_error);
  EXPECT_THROW((void)cached->factorize_numerical_and_solve(b, f), std::logic_error);
  EXPECT_THROW((void)cached->factorize_cholesky_only(b), std::logic_error);
  auto reusable = ReusableCholesky::from_symbolic(cached->symbolic());
  ASSERT_TRUE(reusable.has_value());
  EXPECT_THROW((void)reusable->factorize(b), std::logic_error);
}

TEST(CachedCholesky, FactorsFromOneAnalysisInParallelPoolTasks) {
  const SparseMatrix pattern = grid_stiffness(6, 1.0);
  const auto cached = CachedSymbolicCholesky::create(pattern);
  ASSERT_TRUE(cached.has_value());
  const auto n = static_cast<Eigen::Index>(pattern.nrows());
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 2);
  const auto base = solve_sparse_cholesky(pattern, b);
  ASSERT_TRUE(base.has_value());
  constexpr std::size_t tasks = 24;
  std::vector<double> errors(tasks, -1.0);
  parallel::parallel_for(tasks, [&](std::size_t t) {
    // K scaled by s gives the base solution divided by s.
    const double scale = 1.0 + static_cast<double>(t);
    const SparseMatrix k = grid_stiffness(6, scale);
    const auto u = t % 2 == 0 ? cached->factorize_numerical_and_solve(k, b)
                              : cached->factorize_cholesky_only(k).and_then(
                                    [&](const CachedNumericalCholesky& f) { return f.solve(b); });
    if (u) errors[t] = (*u * scale - *base).norm() / base->norm();
  });
  for (std::size_t t = 0; t < tasks; ++t) {
    EXPECT_GE(errors[t], 0.0) << "task " << t << " found no solution";
    EXPECT_LE(errors[t], 1e-12) << "task " << t;
  }
}

}  // namespace linear_solvers_test
}  // namespace keld::sparse
