/*
 * Checks a cache that keeps a matrix's column pointers together with its Cholesky analysis.
 * store_combo_symbolic_cholesky fills both, after adding the given diagonal springs to the
 * pattern. combo_symbolic_for then hands out the stored analysis only for a matching pattern,
 * while reusable_cholesky_for falls back to an analysis of its own, and same_analysis tells the
 * two outcomes apart. The last test reads one filled cache from many pool tasks.
 */
#include "functions/sparse/combo_symbolic.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/test_matrices.h"

namespace keld::sparse {
namespace combo_symbolic_test {

using test_matrices::grid_stiffness;
using test_matrices::spring_chain;
using Springs = std::vector<std::pair<std::size_t, double>>;

// Copies the column pointers into a vector, the form in which the cache stores them. They tell how
// many entries each column has but not in which rows, so equal results do not prove equal
// patterns.
std::vector<std::uint64_t> col_ptr_of(const SparseMatrix& k) { return {k.col_ptr().begin(), k.col_ptr().end()}; }

// 4 × 4, symmetric positive definite, two entries in each column: the pairs
// (0, 1), (2, 3) coupled, or (0, 2), (1, 3). Equal column pointers, other
// row indices.
SparseMatrix coupled_pairs(std::size_t a, std::size_t b, std::size_t c, std::size_t d, double scale = 1.0) {
  // The four indices must be 0 to 3 in some order, without repeats. Each column then holds 4 and 1
  // (times scale), which gives the column pointers 0, 2, 4, 6, 8 for either pairing and the
  // eigenvalues 3 and 5.
  SparseAssembler m(4);
  for (std::size_t i = 0; i < 4; ++i) m.add(i, i, 4.0 * scale);
  for (const auto& [p, q] : {std::pair{a, b}, std::pair{c, d}}) {
    m.add(p, q, scale);
    m.add(q, p, scale);
  }
  return m.to_csc();
}

TEST(ComboSymbolic, PatternAndAnalysisAreStoredTogetherAndReused) {
  const SparseMatrix k = grid_stiffness(4, 1.0e3);
  ComboSymbolicCache state;
  store_combo_symbolic_cholesky(state, k, {});
  ASSERT_TRUE(state.combo_symbolic_pattern.has_value());
  ASSERT_TRUE(state.combo_symbolic_cholesky != nullptr);
  EXPECT_EQ(*state.combo_symbolic_pattern, col_ptr_of(k));

  // Another set of values on the pattern: the stored analysis serves it.
  const SparseMatrix tangent = grid_stiffness(4, 2.0e3);
  const auto shared = combo_symbolic_for(state, tangent);
  ASSERT_TRUE(shared.has_value());
  // A correct solution would not prove reuse, since a new analysis gives it too; hence the
  // analyses themselves are compared.
  EXPECT_TRUE(shared->same_analysis(*state.combo_symbolic_cholesky));
  auto reusable = reusable_cholesky_for(state, tangent);
  ASSERT_TRUE(reusable.has_value()) << reusable.error();
  EXPECT_TRUE(reusable->symbolic().same_analysis(*state.combo_symbolic_cholesky));
  const Eigen::MatrixXd b = Eigen::MatrixXd::Ones(static_cast<Eigen::Index>(k.nrows()), 1);
  const auto u = reusable->factorize_and_solve(tangent, b);
  const auto fresh = solve_sparse_cholesky(tangent, b);
  ASSERT_TRUE(u.has_value() && fresh.has_value());
  EXPECT_LE((*u - *fresh).norm(), 1e-13 * fresh->norm());
}

TEST(ComboSymbolic, SpringsOutsideThePatternExtendItBeforeTheAnalysis) {
  // Four DOFs, the last one without any stiffness of its own (no stored
  // diagonal): only a support spring gives it one.
  SparseAssembler a(4);
  a.add(0, 0, 2.0);
  a.add(1, 1, 2.0);
  a.add(0, 1, -1.0);
  a.add(1, 0, -1.0);
  a.add(2, 2, 1.0);
  const SparseMatrix k = a.to_csc();
  // DOF and stiffness. The spring on DOF 3 creates a diagonal entry, the one on DOF 2 only raises
  // a stored value, so the column pointers go from 0, 2, 4, 5, 5 to 0, 2, 4, 5, 6.
  const Springs springs = {{3, 5.0}, {2, 1.0}};
  ComboSymbolicCache state;
  store_combo_symbolic_cholesky(state, k, springs);
  const SparseMatrix with_springs = sparse_add_diagonal(k, springs);
  ASSERT_TRUE(state.combo_symbolic_pattern.has_value());
  EXPECT_EQ(*state.combo_symbolic_pattern, col_ptr_of(with_springs));
  EXPECT_NE(*state.combo_symbolic_pattern, col_ptr_of(k));
  EXPECT_TRUE(combo_symbolic_for(state, with_springs).has_value());
  // The lookup needs the matrix with its springs already added; the bare K no longer fits the
  // stored pattern.
  EXPECT_FALSE(combo_symbolic_for(state, k).has_value());

  // Springs on stored diagonals leave the pattern as it was.
  const SparseMatrix chain = spring_chain(5, 1.0);
  // Storing again replaces the earlier pattern and analysis of four DOFs.
  store_combo_symbolic_cholesky(state, chain, Springs{{4, 3.0}});
  EXPECT_EQ(*state.combo_symbolic_pattern, col_ptr_of(chain));
  EXPECT_TRUE(combo_symbolic_for(state, chain).has_value());
}

TEST(ComboSymbolic, EqualColumnPointersWithOtherRowsGetAnAnalysisOfTheirOwn) {
  const SparseMatrix stored = coupled_pairs(0, 1, 2, 3);
  const SparseMatrix other = coupled_pairs(0, 2, 1, 3);
  // Without equal column pointers, the miss below would say nothing about the comparison of row
  // indices.
  ASSERT_EQ(col_ptr_of(stored), col_ptr_of(other));
  ComboSymbolicCache state;
  store_combo_symbolic_cholesky(state, stored, {});
  EXPECT_FALSE(combo_symbolic_for(state, other).has_value());
  auto reusable = reusable_cholesky_for(state, other);
  ASSERT_TRUE(reusable.has_value());
  EXPECT_FALSE(reusable->symbolic().same_analysis(*state.combo_symbolic_cholesky));
  // (0, 2) and (1, 3) coupled by [[4, 1], [1, 4]]: a load (5, 5, 5, 5) gives 1 everywhere.
  const auto u = reusable->factorize_and_solve(other, Eigen::MatrixXd::Constant(4, 1, 5.0));
  ASSERT_TRUE(u.has_value());
  EXPECT_LE((*u - Eigen::MatrixXd::Ones(4, 1)).norm(), 1e-14);
}

TEST(ComboSymbolic, PoolTasksShareTheStoredAnalysis) {
  ComboSymbolicCache state;
  store_combo_symbolic_cholesky(state, grid_stiffness(5, 1.0), {});
  // The cache is filled before the tasks start and only read through this const reference while
  // they run.
  const ComboSymbolicCache& shared = state;
  const SparseMatrix base = grid_stiffness(5, 1.0);
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(base.nrows()), 1);
  const auto reference = solve_sparse_cholesky(base, b);
  ASSERT_TRUE(reference.has_value());
  constexpr std::size_t tasks = 16;
  std::vector<std::string> failures(tasks);
  parallel::parallel_for(tasks, [&](std::size_t t) {
    const double scale = 1.0 + 0.5 * static_cast<double>(t);
    const SparseMatrix k = grid_stiffness(5, scale);
    // One per task, because each factorisation overwrites the numbers of the one before.
    auto reusable = reusable_cholesky_for(shared, k);
    if (!reusable) {
      failures[t] = reusable.error();
      return;
    }
    if (!reusable->symbolic().same_analysis(*shared.combo_symbolic_cholesky)) failures[t] = "own analysis";
    // Two refactorisations in the same storage: K and 2K.
    for (const double extra : {1.0, 2.0}) {
      const SparseMatrix ks = grid_stiffness(5, scale * extra);
      const auto u = reusable->factorize_and_solve(ks, b);
      // A matrix s times the base gives the base solution divided by s, so multiplying by s must
      // bring back the reference. For t = 3 and extra = 2, s = 2.5 × 2 = 5. Testing u first keeps
      // a failed solve from being dereferenced.
      if (!u || (*u * scale * extra - *reference).norm() > 1e-12 * reference->norm()) failures[t] += " wrong";
    }
  });
  for (std::size_t t = 0; t < tasks; ++t) EXPECT_EQ(failures[t], "") << "task " << t;
}

}  // namespace combo_symbolic_test
}  // namespace keld::sparse
