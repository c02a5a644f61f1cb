#include "functions/eigen/eigen_solver.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "functions/sparse/sparse_matrix.h"
#include "models/results/message_codes.h"

namespace keld::eigen {
namespace eigen_solver_test {

using sparse::SparseAssembler;
using sparse::SparseMatrix;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

SparseMatrix diagonal(const std::vector<double>& d) {
  SparseAssembler a(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) a.add(i, i, d[i]);
  return a.to_csc();
}

SparseMatrix from_dense(const Eigen::MatrixXd& d) {
  SparseAssembler a(static_cast<std::size_t>(d.rows()));
  for (Eigen::Index c = 0; c < d.cols(); ++c) {
    for (Eigen::Index r = 0; r < d.rows(); ++r)
      a.add(static_cast<std::size_t>(r), static_cast<std::size_t>(c), d(r, c));
  }
  return a.to_csc();
}

Eigen::MatrixXd to_dense(const SparseMatrix& m) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(m.nrows()), static_cast<Eigen::Index>(m.ncols()));
  for (std::size_t c = 0; c < m.ncols(); ++c) {
    const auto rows = m.col_rows(c);
    const auto values = m.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      d(static_cast<Eigen::Index>(rows[p]), static_cast<Eigen::Index>(c)) += values[p];
    }
  }
  return d;
}

// n point masses m on n + 1 springs k between two walls, both triangles
// stored. With `walls` the chain is n + 2 DOFs long and its two end DOFs are
// the walls (to be constrained); without, the n masses are joined by n − 1
// springs and float free.
SparseMatrix chain_stiffness(std::size_t dofs, double k) {
  SparseAssembler a(dofs);
  for (std::size_t i = 0; i + 1 < dofs; ++i) {
    a.add(i, i, k);
    a.add(i + 1, i + 1, k);
    a.add(i, i + 1, -k);
    a.add(i + 1, i, -k);
  }
  return a.to_csc();
}

double quadratic_form(const SparseMatrix& m, const Eigen::VectorXd& x) {
  return x.dot(sparse::spmm_sparse_dense(m, x).col(0));
}

EigenSolution solve_ok(const SparseMatrix& k, const SparseMatrix& b, const std::vector<std::uint64_t>& held,
                       std::size_t count, double tolerance = 1e-10, std::uint32_t max_iterations = 200) {
  auto solution = smallest_eigenpairs(k, b, held, count, tolerance, max_iterations);
  EXPECT_TRUE(solution.has_value()) << (solution ? "" : solution.error());
  return solution ? *solution : EigenSolution{};
}

std::string solve_error(const SparseMatrix& k, const SparseMatrix& b, const std::vector<std::uint64_t>& held,
                        std::size_t count) {
  auto solution = smallest_eigenpairs(k, b, held, count, 1e-8, 50);
  return solution ? std::string("(solved)") : solution.error();
}

// ---- the whole solver against closed forms ----

// A diagonal pencil of 40 DOFs, 5 of them held (one listed twice and one
// beyond n): λᵢ = kᵢ / mᵢ exactly, each vector a single K-unit entry.
TEST(EigenSolver, DiagonalPencilGivesItsRatiosAscendingWithKStarUnitVectors) {
  const std::size_t n = 40;
  std::vector<double> kd(n), md(n);
  for (std::size_t i = 0; i < n; ++i) {
    kd[i] = 10.0 + 7.0 * static_cast<double>((i * 17) % n);  // a permutation of distinct values
    md[i] = 1.0 + 0.5 * static_cast<double>(i % 3);
  }
  const std::vector<std::uint64_t> held = {3, 0, 17, 3, 39, 1000};
  const SparseMatrix k = diagonal(kd);
  const SparseMatrix b = diagonal(md);

  std::vector<std::pair<double, std::size_t>> expected;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0 && i != 3 && i != 17 && i != 39) expected.emplace_back(kd[i] / md[i], i);
  }
  std::ranges::sort(expected);

  const EigenSolution solution = solve_ok(k, b, held, 4);
  EXPECT_TRUE(solution.converged);
  EXPECT_GE(solution.iterations, 2u);
  ASSERT_EQ(solution.pairs.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j) {
    const EigenPair& pair = solution.pairs[j];
    SCOPED_TRACE(j);
    EXPECT_NEAR(pair.value, expected[j].first, 1e-10 * expected[j].first);
    if (j > 0) {
      EXPECT_LE(solution.pairs[j - 1].value, pair.value);
    }
    for (const std::uint64_t h : {0, 3, 17, 39}) EXPECT_EQ(pair.vector(static_cast<Eigen::Index>(h)), 0.0);
    EXPECT_NEAR(quadratic_form(k, pair.vector), 1.0, 1e-12);
    // The vector is the DOF's unit direction scaled to xᵀKx = 1.
    const auto dof = static_cast<Eigen::Index>(expected[j].second);
    EXPECT_NEAR(std::fabs(pair.vector(dof)), 1.0 / std::sqrt(kd[expected[j].second]), 1e-9);
    EXPECT_NEAR(pair.vector.norm(), std::fabs(pair.vector(dof)), 1e-9);
  }
}

// n masses between two walls: λⱼ = 4k/m sin²(jπ / (2(n + 1))), with the
// walls as two held DOFs of the global numbering. The vectors are sine
// shapes: they satisfy K x = λ M x and are K-orthonormal.
TEST(EigenSolver, SpringMassChainMatchesItsAnalyticFrequencies) {
  const std::size_t masses = 60;
  const double spring = 2.5e4;
  const double mass = 3.0;
  const SparseMatrix k = chain_stiffness(masses + 2, spring);
  std::vector<double> md(masses + 2, mass);
  md.front() = md.back() = 0.0;  // the walls carry no mass
  const SparseMatrix m = diagonal(md);
  const std::vector<std::uint64_t> held = {masses + 1, 0};

  const EigenSolution solution = solve_ok(k, m, held, 6);
  EXPECT_TRUE(solution.converged);
  ASSERT_EQ(solution.pairs.size(), 6u);
  for (std::size_t j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    const double s = std::sin(static_cast<double>(j + 1) * std::numbers::pi / (2.0 * static_cast<double>(masses + 1)));
    const double exact = 4.0 * spring / mass * s * s;
    const EigenPair& pair = solution.pairs[j];
    EXPECT_NEAR(pair.value, exact, 1e-9 * exact);
    const Eigen::VectorXd residual =
        sparse::spmm_sparse_dense(k, pair.vector) - pair.value * sparse::spmm_sparse_dense(m, pair.vector);
    // Over the free DOFs (the walls' rows hold the reactions). The test on
    // the values (1e-10) leaves the vectors about its square root off.
    EXPECT_LT(residual.segment(1, masses).norm(), 1e-4 * pair.value * mass * pair.vector.norm());
    EXPECT_NEAR(quadratic_form(k, pair.vector), 1.0, 1e-10);
    EXPECT_NEAR(quadratic_form(m, pair.vector), 1.0 / pair.value, 1e-8 / pair.value);
    for (std::size_t i = 0; i < j; ++i) {
      EXPECT_NEAR(solution.pairs[i].vector.dot(sparse::spmm_sparse_dense(k, pair.vector).col(0)), 0.0, 1e-8);
    }
  }
}

// Buckling-like: B indefinite. A diagonal pencil turned by a fixed rotation
// (K' = Rᵀ K R, B' = Rᵀ B R keep the values, lose the diagonal form): the 4
// values of smallest magnitude, negatives included, ascending.
TEST(EigenSolver, IndefiniteBSelectsBySmallestMagnitudeAndOrdersAscending) {
  const std::size_t n = 24;
  std::vector<double> kd(n), bd(n);
  for (std::size_t i = 0; i < n; ++i) {
    kd[i] = 1.0 + static_cast<double>(i);
    bd[i] = (i % 2 == 0 ? 1.0 : -1.0) / (1.0 + 0.1 * static_cast<double>(i));
  }
  // Values k/b: 1, -2.2, 3.6, -5.2, 7, -8.8, …: the four of smallest
  // magnitude are -5.2, -2.2, 1, 3.6.
  Eigen::MatrixXd kk = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  Eigen::MatrixXd bb = kk;
  for (std::size_t i = 0; i < n; ++i) {
    kk(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = kd[i];
    bb(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = bd[i];
  }
  Eigen::MatrixXd seed(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  for (Eigen::Index r = 0; r < seed.rows(); ++r) {
    for (Eigen::Index c = 0; c < seed.cols(); ++c)
      seed(r, c) = std::sin(1.0 + 3.0 * static_cast<double>(r) + 7.0 * static_cast<double>(c));
  }
  const Eigen::MatrixXd rotation = Eigen::HouseholderQR<Eigen::MatrixXd>(seed).householderQ();
  Eigen::MatrixXd kr = rotation.transpose() * kk * rotation;
  Eigen::MatrixXd br = rotation.transpose() * bb * rotation;
  kr = 0.5 * (kr + kr.transpose()).eval();
  br = 0.5 * (br + br.transpose()).eval();

  const EigenSolution solution = solve_ok(from_dense(kr), from_dense(br), {}, 4);
  EXPECT_TRUE(solution.converged);
  ASSERT_EQ(solution.pairs.size(), 4u);
  const std::vector<double> expected = {-5.2, -2.2, 1.0, 3.6};
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(solution.pairs[j].value, expected[j], 1e-8) << j;
}

// A free-floating chain is a mechanism: K is singular, so K + σB is
// factorised with σ = 1e-6 tr K / tr B; the rigid-body value comes back
// ≈ 0 and the elastic ones are those of the free-free chain,
// 4k/m sin²(jπ / (2n)). The vectors are K*-unit.
TEST(EigenSolver, MechanismIsShiftedAndGivesARigidBodyValueNearZero) {
  const std::size_t masses = 30;
  const double spring = 100.0;
  const double mass = 2.0;
  const SparseMatrix k = chain_stiffness(masses, spring);
  const SparseMatrix m = diagonal(std::vector<double>(masses, mass));
  const double sigma = 1e-6 * sparse_diag_trace(k) / sparse_diag_trace(m);
  ASSERT_GT(sigma, 0.0);

  const EigenSolution solution = solve_ok(k, m, {}, 4);
  EXPECT_TRUE(solution.converged);
  ASSERT_EQ(solution.pairs.size(), 4u);
  const double first_elastic = 4.0 * spring / mass * std::pow(std::sin(std::numbers::pi / (2.0 * masses)), 2);
  EXPECT_LT(std::fabs(solution.pairs[0].value), 1e-6 * first_elastic);
  // The rigid-body mode is a uniform translation.
  const Eigen::VectorXd& rigid = solution.pairs[0].vector;
  EXPECT_LT((rigid.array() - rigid(0)).matrix().norm(), 1e-6 * rigid.norm());
  const SparseMatrix k_star = build_shifted(k, m, sigma);
  for (std::size_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const double exact =
        4.0 * spring / mass * std::pow(std::sin(static_cast<double>(j) * std::numbers::pi / (2.0 * masses)), 2);
    if (j > 0) {
      EXPECT_NEAR(solution.pairs[j].value, exact, 1e-8 * exact);
    }
    EXPECT_NEAR(quadratic_form(k_star, solution.pairs[j].vector), 1.0, 1e-9);
  }
}

// Modes of (almost) no frequency beside stiff ones: inverse iteration
// magnifies the soft part of every start column by the spread of the
// spectrum (1e11 and 1e12 here), so that the stiff part lies below any
// relative drop test after the first solve. Every stiff mode must still
// come, and only the DOFs without mass (5 here) have no mode.
TEST(EigenSolver, AWideSpectrumLosesNoMode) {
  struct Case {
    std::string_view name;
    std::vector<double> k;
    std::vector<double> b;
    std::size_t asked;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"positive definite", {1e-4, 1.0, 1e7, 2e7, 5.0, 5.0}, {1.0, 1.0, 1.0, 1.0, 0.0, 0.0}, 4, {1e-4, 1.0, 1e7, 2e7}},
      // A heavy free mass makes K singular; the shift, 1e-6 of tr K / tr B,
      // is 1e-5, while the light mass on the stiff spring sits at 1e7.
      {"shifted", {0.0, 1e7, 1.0, 5.0}, {1e6, 1.0, 1.0, 0.0}, 3, {0.0, 1.0, 1e7}},
      // More asked than B acts on: the four directions it does.
      {"asked beyond the mass", {1e-4, 1.0, 1e7, 2e7, 5.0, 5.0}, {1.0, 1.0, 1.0, 1.0, 0.0, 0.0}, 6,
       {1e-4, 1.0, 1e7, 2e7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EigenSolution solution = solve_ok(diagonal(c.k), diagonal(c.b), {}, c.asked);
    ASSERT_EQ(solution.pairs.size(), c.values.size());
    for (std::size_t j = 0; j < c.values.size(); ++j) {
      EXPECT_NEAR(solution.pairs[j].value, c.values[j], 1e-9 * std::max(c.values[j], 1.0)) << j;
    }
    const std::optional<std::string> reason = fewer_pairs_reason(solution, c.asked, kFewerModesMass);
    if (c.values.size() == c.asked) {
      EXPECT_FALSE(reason.has_value());
    } else {
      EXPECT_EQ(reason.value_or("(none)"),
                "the mass acts in only 4 independent direction(s) of the free degrees of freedom, and a direction it "
                "does not act in has no mode");
    }
  }
}

TEST(EigenSolver, FewerModesWarningNamesTheAnalysisTheCountsAndTheReason) {
  const SolverMessage w = fewer_modes_warning("Modal analysis", 6, 2, "a reason");
  EXPECT_EQ(w.code, "eigen_fewer_modes");
  EXPECT_EQ(w.message, "Modal analysis: 6 modes were asked, 2 found: a reason.");
}

// ---- sizes, iterations and tolerance ----

TEST(EigenSolver, CountAndSizeRules) {
  const SparseMatrix k = diagonal({4.0, 9.0, 1.0});
  const SparseMatrix b = diagonal({1.0, 1.0, 1.0});

  // k = 0 returns no pairs, checked before the DOFs and B.
  const SparseMatrix zero_b = diagonal({0.0, 0.0, 0.0});
  for (const auto& [held, mass] : std::vector<std::pair<std::vector<std::uint64_t>, const SparseMatrix*>>{
           {{}, &b}, {{0, 1, 2}, &b}, {{}, &zero_b}}) {
    const auto none = smallest_eigenpairs(k, *mass, held, 0, 1e-8, 10);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->pairs.empty());
    EXPECT_TRUE(none->converged);
    EXPECT_FALSE(non_convergence_warning(*none, "Modal analysis", 1e-8).has_value());
  }

  // n = 0 fails even for k = 0.
  for (const std::size_t count : {0u, 3u}) {
    const auto empty = smallest_eigenpairs(SparseMatrix(), SparseMatrix(), {}, count, 1e-8, 10);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), kEmptySystem);
  }

  // nf < k: at most nf pairs, all of them exact.
  const EigenSolution few = solve_ok(k, b, {1}, 5);
  ASSERT_EQ(few.pairs.size(), 2u);
  EXPECT_DOUBLE_EQ(few.pairs[0].value, 1.0);
  EXPECT_DOUBLE_EQ(few.pairs[1].value, 4.0);
  EXPECT_EQ(few.pairs[0].vector(1), 0.0);
  EXPECT_EQ(fewer_pairs_reason(few, 5, kFewerModesMass).value_or("(none)"),
            "the free degrees of freedom number only 2, and each gives at most one mode");
  EXPECT_FALSE(fewer_pairs_reason(few, 2, kFewerModesMass).has_value());
}

TEST(EigenSolver, IterationCapAndToleranceDecideConvergence) {
  const SparseMatrix k = chain_stiffness(52, 1.0);
  std::vector<double> md(52, 1.0);
  const SparseMatrix m = diagonal(md);
  const std::vector<std::uint64_t> held = {0, 51};

  struct Case {
    double tolerance;
    std::uint32_t max_iterations;
    bool converged;
    std::uint32_t iterations;  // 0: anything from 2 to max_iterations
  };
  const std::vector<Case> cases = {
      {1e-8, 0, false, 1},                       // one iteration runs: no previous values to compare
      {1e-8, 1, false, 1},  {1e30, 5, true, 2},  // the earliest convergence is in the second iteration
      {-1.0, 7, false, 7},                       // a negative tolerance never converges
      {kNaN, 7, false, 7},                       // nor does NaN
      {1e-8, 500, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << ", max " << c.max_iterations);
    const auto solution = smallest_eigenpairs(k, m, held, 3, c.tolerance, c.max_iterations);
    ASSERT_TRUE(solution.has_value());
    EXPECT_EQ(solution->converged, c.converged);
    if (c.iterations > 0) {
      EXPECT_EQ(solution->iterations, c.iterations);
    } else {
      EXPECT_GE(solution->iterations, 2u);
      EXPECT_LT(solution->iterations, c.max_iterations);
    }
    // The pairs of the last iteration come back either way, ascending.
    ASSERT_EQ(solution->pairs.size(), 3u);
    EXPECT_LE(solution->pairs[0].value, solution->pairs[1].value);
    EXPECT_LE(solution->pairs[1].value, solution->pairs[2].value);
  }
}

TEST(EigenSolver, NonConvergenceWarningNamesAnalysisIterationsAndTolerance) {
  const SparseMatrix k = chain_stiffness(52, 1.0);
  const SparseMatrix m = diagonal(std::vector<double>(52, 1.0));
  const auto stopped = smallest_eigenpairs(k, m, std::vector<std::uint64_t>{0, 51}, 3, 1e-7, 3);
  ASSERT_TRUE(stopped.has_value());
  ASSERT_FALSE(stopped->converged);
  const auto warning = non_convergence_warning(*stopped, "Buckling analysis", 1e-7);
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->code, "eigen_not_converged");
  EXPECT_EQ(warning->message,
            "Buckling analysis: the eigen iteration did not converge within 3 iterations (tolerance 0.0000001); the "
            "values and shapes of the last iteration are reported and may be inaccurate.");

  const auto settled = smallest_eigenpairs(k, m, std::vector<std::uint64_t>{0, 51}, 3, 1e-7, 500);
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->converged);
  EXPECT_FALSE(non_convergence_warning(*settled, "Buckling analysis", 1e-7).has_value());
}

// The sparse × dense products run on the pool: one thread or all of them
// give the same pairs, bit for bit, and so does a second run.
TEST(EigenSolver, SameResultOnOneThreadAndOnThePool) {
  // Long enough that its block projections run as several tasks.
  const std::size_t n = 9000;
  const SparseMatrix k = chain_stiffness(n, 7.0);
  std::vector<double> md(n);
  for (std::size_t i = 0; i < n; ++i) md[i] = 1.0 + 0.25 * static_cast<double>(i % 5);
  const SparseMatrix m = diagonal(md);
  const std::vector<std::uint64_t> held = {0, n - 1};

  const EigenSolution pooled = solve_ok(k, m, held, 5, 1e-9, 300);
  EigenSolution single;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = solve_ok(k, m, held, 5, 1e-9, 300);
  }
  const EigenSolution again = solve_ok(k, m, held, 5, 1e-9, 300);
  ASSERT_EQ(pooled.pairs.size(), 5u);
  for (const EigenSolution* other : {static_cast<const EigenSolution*>(&single), &again}) {
    ASSERT_EQ(other->pairs.size(), pooled.pairs.size());
    EXPECT_EQ(other->iterations, pooled.iterations);
    for (std::size_t j = 0; j < pooled.pairs.size(); ++j) {
      EXPECT_EQ(other->pairs[j].value, pooled.pairs[j].value) << j;
      EXPECT_EQ(other->pairs[j].vector, pooled.pairs[j].vector) << j;
    }
  }
}

// ---- failures, in the order of the checks ----

TEST(EigenSolver, ErrorTexts) {
  const SparseMatrix identity = diagonal({1.0, 1.0});
  // B's only entries sum to an exactly zero stored value, or sit on held DOFs.
  SparseAssembler cancel(2);
  cancel.add(0, 0, 1.0);
  cancel.add(0, 0, -1.0);
  const SparseMatrix cancelled = cancel.to_csc();
  ASSERT_EQ(cancelled.nnz(), 1u);

  struct Case {
    const char* what;
    SparseMatrix k;
    SparseMatrix b;
    std::vector<std::uint64_t> held;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"all held", identity, identity, {1, 0, 1}, kAllConstrained},
      {"B only on held DOFs", identity, diagonal({0.0, 5.0}), {1}, kZeroB},
      {"B stored zero", identity, cancelled, {}, kZeroB},
      {"indefinite K, tr B = 0",
       from_dense((Eigen::Matrix2d() << 1.0, 2.0, 2.0, 1.0).finished()),
       diagonal({1.0, -1.0}),
       {},
       kNoShift},
      {"tr K < 0", diagonal({-1.0, -1.0}), identity, {}, kNoShift},
      {"tr K NaN", diagonal({kNaN, 1.0}), identity, {}, kNoShift},
      {"shift too small for a negative stiffness", diagonal({10.0, -1.0}), identity, {}, kShiftFailed},
      // B's entries so small that every iterated column's norm underflows.
      {"collapsed", identity, diagonal({1e-300, 1e-300}), {}, kCollapsed},
      {"NaN in B", identity, diagonal({1.0, kNaN}), {}, kNonFiniteSolve},
      {"infinity in B", identity, diagonal({kInf, 1.0}), {}, kNonFiniteSolve},
  };
  for (const Case& c : cases) EXPECT_EQ(solve_error(c.k, c.b, c.held, 1), c.text) << c.what;

  EXPECT_THROW((void)smallest_eigenpairs(identity, diagonal({1.0, 1.0, 1.0}), {}, 1, 1e-8, 10), std::invalid_argument);
}

TEST(EigenSolver, StartBlockIsTheFixedSeedSequenceColumnByColumn) {
  const Eigen::MatrixXd one = start_block(1, 1);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one(0, 0), -0.3245402495965425);

  const Eigen::MatrixXd two = start_block(2, 2);
  EXPECT_EQ(two(0, 0), -0.3245402495965425);
  EXPECT_EQ(two(0, 1), 0.20221807305384065);
  EXPECT_EQ(two(1, 0), 0.1660226166951394);
  EXPECT_EQ(two(1, 1), 0.23598952648764426);

  const Eigen::MatrixXd wide = start_block(300, 20);
  EXPECT_GE(wide.minCoeff(), -0.5);
  EXPECT_LT(wide.maxCoeff(), 0.5);
  // The fill order is column-major: a taller block starts with the same column.
  EXPECT_EQ(wide.col(0).head(1)(0), -0.3245402495965425);
  EXPECT_EQ(start_block(600, 10).col(0).tail(300), wide.col(1));
}

// ---- the steps ----

TEST(EigenSolverSteps, ReduceToFreeAndShiftDropExactZerosAndKeepNaN) {
  Eigen::Matrix3d d;
  d << 4.0, 1.0, 0.0, 1.0, kNaN, 2.0, 0.0, 2.0, 9.0;
  const SparseMatrix m = from_dense(d);
  // DOF 1 held: the free DOFs 0 and 2 become 0 and 1.
  const std::vector<std::optional<std::size_t>> free_index = {0, std::nullopt, 1};
  const SparseMatrix reduced = reduce_to_free(m, free_index, 2);
  EXPECT_EQ(reduced.nrows(), 2u);
  EXPECT_EQ(reduced.nnz(), 2u);  // the coupling 0–2 is an exact zero
  EXPECT_EQ(to_dense(reduced), (Eigen::Matrix2d() << 4.0, 0.0, 0.0, 9.0).finished());

  const std::vector<std::optional<std::size_t>> keep_nan = {std::nullopt, 0, std::nullopt};
  const SparseMatrix nan_only = reduce_to_free(m, keep_nan, 1);
  ASSERT_EQ(nan_only.nnz(), 1u);
  EXPECT_TRUE(std::isnan(nan_only.values()[0]));

  const SparseMatrix a = diagonal({2.0, 3.0});
  const SparseMatrix b = from_dense((Eigen::Matrix2d() << 1.0, 0.5, 0.5, 1.0).finished());
  EXPECT_EQ(to_dense(build_shifted(a, b, 0.5)), (Eigen::Matrix2d() << 2.5, 0.25, 0.25, 3.5).finished());
  // σ = 0 adds nothing to the pattern.
  EXPECT_EQ(build_shifted(a, b, 0.0).nnz(), 2u);
  EXPECT_DOUBLE_EQ(sparse_diag_trace(b), 2.0);
  EXPECT_TRUE(std::isnan(sparse_diag_trace(m)));
  EXPECT_DOUBLE_EQ(sparse_diag_trace(reduced), 13.0);
}

TEST(EigenSolverSteps, OrthonormalizeDropsDependentZeroAndNaNColumns) {
  Eigen::MatrixXd y(4, 6);
  y.col(0) << 1.0, 2.0, 0.0, 1.0;
  y.col(1) << 0.0, 0.0, 0.0, 0.0;  // zero: skipped
  y.col(2) << 2.0, 4.0, 0.0, 2.0;  // parallel to column 0
  y.col(3) << 1.0, 0.0, 3.0, -1.0;
  y.col(4) << kNaN, 0.0, 1.0, 0.0;                    // NaN: dropped
  y.col(5) = y.col(0) + 1e-12 * y.col(3) + y.col(3);  // within the drop ratio of the span
  const Eigen::MatrixXd q = orthonormalize(y);
  ASSERT_EQ(q.cols(), 2);
  EXPECT_TRUE((q.transpose() * q).isApprox(Eigen::Matrix2d::Identity(), 1e-14));
  // Basis order follows the columns: q0 ∥ y0.
  EXPECT_NEAR(std::fabs(q.col(0).dot(y.col(0).normalized())), 1.0, 1e-14);

  EXPECT_EQ(orthonormalize(Eigen::MatrixXd::Zero(5, 3)).cols(), 0);
  EXPECT_EQ(orthonormalize(Eigen::MatrixXd::Zero(5, 3)).rows(), 5);
}

// More rows than one task of the block projections takes and more columns
// than one panel: the drop test and the orthogonality hold across both.
TEST(EigenSolverSteps, OrthonormalizeAcrossPanelsAndRowTasks) {
  const Eigen::Index rows = 10000;
  Eigen::MatrixXd y = Eigen::MatrixXd::Random(rows, 21);
  y.col(9) = 2.0 * y.col(0) - y.col(3);                              // dependent
  y.col(12).setZero();                                               // zero
  y(40, 15) = kNaN;                                                  // not finite
  y.col(19) = y.col(2) + 1e-12 * Eigen::VectorXd::Random(rows);      // within the drop ratio
  const Eigen::MatrixXd q = orthonormalize(y);
  ASSERT_EQ(q.cols(), 17);
  EXPECT_LE((q.transpose() * q - Eigen::MatrixXd::Identity(17, 17)).norm(), 1e-13);
  for (const Eigen::Index j : {0, 3, 8, 10, 16, 20}) {
    EXPECT_LE((y.col(j) - q * (q.transpose() * y.col(j))).norm(), 1e-13 * y.col(j).norm()) << j;
  }
  // Order kept: columns 0 to 8, then column 10 in the tenth place.
  const Eigen::VectorXd tenth = y.col(10) - q.leftCols(9) * (q.leftCols(9).transpose() * y.col(10));
  EXPECT_NEAR(std::fabs(q.col(9).dot(tenth.normalized())), 1.0, 1e-13);

  // Columns that share one direction and differ from it by parts down to
  // 1e-10 of their norm, as a block solve leaves them: every part is kept
  // and the basis stays orthogonal to round-off.
  const Eigen::MatrixXd parts = Eigen::MatrixXd::Random(rows, 21);
  Eigen::MatrixXd alike(rows, 21);
  for (Eigen::Index j = 0; j < 21; ++j) {
    alike.col(j) = parts.col(0) + std::pow(10.0, -0.5 * static_cast<double>(j)) * parts.col(j);
  }
  const Eigen::MatrixXd basis = orthonormalize_independent(alike);
  ASSERT_EQ(basis.cols(), 21);
  EXPECT_LE((basis.transpose() * basis - Eigen::MatrixXd::Identity(21, 21)).norm(), 1e-13);
  for (Eigen::Index j = 0; j < 21; ++j) {
    EXPECT_LE((parts.col(j) - basis * (basis.transpose() * parts.col(j))).norm(), 1e-5 * parts.col(j).norm()) << j;
  }
}

TEST(EigenSolverSteps, ReducedEigenproblemOrdersByMagnitudeAndNormalisesToKr) {
  Eigen::Matrix3d kr;
  kr << 4.0, 1.0, 0.0, 1.0, 3.0, 0.5, 0.0, 0.5, 2.0;
  Eigen::Matrix3d br;
  br << 1.0, 0.2, 0.0, 0.2, -2.0, 0.1, 0.0, 0.1, 0.5;
  const auto result = reduced_generalized_eig(kr, br);
  ASSERT_TRUE(result.has_value());
  const auto& [values, s] = *result;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE((s.transpose() * kr * s).isApprox(Eigen::Matrix3d::Identity(), 1e-13));
  for (std::size_t j = 0; j < 3; ++j) {
    if (j > 0) {
      EXPECT_LE(std::fabs(values[j - 1]), std::fabs(values[j]));
    }
    const Eigen::Vector3d v = s.col(static_cast<Eigen::Index>(j));
    EXPECT_LT((kr * v - values[j] * br * v).norm(), 1e-12 * std::fabs(values[j])) << j;
  }
  // Against the dense generalised solver: the same values.
  const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::Matrix3d> reference(br, kr);  // B v = μ K v
  std::vector<double> expected;
  for (Eigen::Index i = 0; i < 3; ++i) expected.push_back(1.0 / reference.eigenvalues()(i));
  std::ranges::sort(expected, [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(values[j], expected[j], 1e-12 * std::fabs(expected[j]));

  // A reduced value within 2⁻⁵² of 0 gives +∞, which goes last.
  const auto infinite =
      reduced_generalized_eig(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1.0, 0.0, 2.0).asDiagonal());
  ASSERT_TRUE(infinite.has_value());
  EXPECT_EQ(infinite->first, (std::vector<double>{0.5, 1.0, kInf}));

  const auto indefinite =
      reduced_generalized_eig((Eigen::Matrix2d() << 1.0, 2.0, 2.0, 1.0).finished(), Eigen::Matrix2d::Identity());
  ASSERT_FALSE(indefinite.has_value());
  EXPECT_EQ(indefinite.error(), kReducedNotPositive);
  const auto not_finite =
      reduced_generalized_eig((Eigen::Matrix2d() << kNaN, 0.0, 0.0, 1.0).finished(), Eigen::Matrix2d::Identity());
  ASSERT_FALSE(not_finite.has_value());
  EXPECT_EQ(not_finite.error(), kReducedNotPositive);
}

}  // namespace eigen_solver_test
}  // namespace keld::eigen
