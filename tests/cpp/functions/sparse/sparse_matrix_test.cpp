/*
 * These tests cover the path from triplets to compressed columns and the operations on the result:
 * sums, diagonal changes, diagonal statistics, dense conversion and products with dense matrices.
 * The stored pattern matters as much as the values, so many tests count entries or compare whole
 * matrices, stored zeros included. Small integers and binary fractions allow exact comparison,
 * while pseudo-random matrices are compared with Eigen's dense product within a tolerance. A
 * helper checks the column layout wherever assembly itself is under test.
 */
#include "functions/sparse/sparse_matrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/matrix_checks.h"

namespace keld::sparse {
namespace sparse_matrix_test {

using Diagonal = std::vector<std::pair<std::size_t, double>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Entry {
  std::size_t row;
  std::size_t col;
  double value;
};

// Goes through add, so a 0.0 in the list leaves no entry. A test that needs a stored zero lists
// two values that cancel, such as 1.0 and -1.0 at the same place.
SparseMatrix build(std::size_t n, const std::vector<Entry>& entries) {
  SparseAssembler a(n);
  for (const Entry& e : entries) a.add(e.row, e.col, e.value);
  return a.to_csc();
}

// The stored entries of a matrix in storage order, as (row, col, value).
std::vector<std::tuple<std::size_t, std::size_t, double>> stored(const SparseMatrix& m) {
  std::vector<std::tuple<std::size_t, std::size_t, double>> out;
  for (std::size_t j = 0; j < m.ncols(); ++j) {
    for (std::size_t p = 0; p < m.col_rows(j).size(); ++p) out.emplace_back(m.col_rows(j)[p], j, m.col_values(j)[p]);
  }
  return out;
}

// Checks the storage invariants: ncols + 1 pointers from 0 to nnz, rows below
// nrows, ascending and unique inside each column.
void expect_well_formed(const SparseMatrix& m) {
  // The remaining checks rely on the pointer array having its full length. A fatal failure returns
  // from this helper only; the calling test carries on.
  ASSERT_EQ(m.col_ptr().size(), m.ncols() + 1);
  EXPECT_EQ(m.col_ptr().front(), 0u);
  EXPECT_EQ(m.col_ptr().back(), m.nnz());
  EXPECT_EQ(m.values().size(), m.nnz());
  for (std::size_t j = 0; j < m.ncols(); ++j) {
    const auto rows = m.col_rows(j);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      EXPECT_LT(rows[p], m.nrows());
      if (p > 0) {
        EXPECT_LT(rows[p - 1], rows[p]) << "column " << j;
      }
    }
  }
}

TEST(SparseAssembler, OrdersByColumnThenRowAndSumsRepeatsInAddingOrder) {
  // Added out of order, with (1, 2) three times and (0, 0) twice.
  const SparseMatrix m = build(3, {{2, 2, 5.0},
                                   {1, 2, 1.0},
                                   {0, 0, 2.0},
                                   {2, 0, -1.0},
                                   {1, 2, 0.25},
                                   {0, 2, 3.0},
                                   {0, 0, 0.5},
                                   {1, 2, 0.125}});
  expect_well_formed(m);
  EXPECT_EQ(m.nrows(), 3u);
  EXPECT_EQ(m.ncols(), 3u);
  using T = std::tuple<std::size_t, std::size_t, double>;
  // The three values at (1, 2) sum to 1.0 + 0.25 + 0.125 = 1.375. All of these are exact in
  // binary, so the comparison needs no tolerance.
  EXPECT_EQ(stored(m), (std::vector<T>{{0, 0, 2.5}, {2, 0, -1.0}, {0, 2, 3.0}, {1, 2, 1.375}, {2, 2, 5.0}}));
  // Column 1 is empty, so its start and its end are both 2.
  EXPECT_EQ(std::vector<std::size_t>(m.col_ptr().begin(), m.col_ptr().end()), (std::vector<std::size_t>{0, 2, 2, 5}));
}

TEST(SparseAssembler, ToCscLeavesTheTripletsAsTheyWere) {
  SparseAssembler a(2);
  a.add(1, 1, 1.0);
  a.add(0, 1, 2.0);
  a.add(1, 1, 3.0);
  // A copy, so that sorting or merging inside to_csc would show up as a difference. The second
  // conversion below must also start from the same triplets.
  const std::vector<Triplet> before = a.triplets();
  const SparseMatrix first = a.to_csc();
  EXPECT_EQ(a.triplets(), before);
  EXPECT_EQ(a.to_csc(), first);
}

TEST(SparseAssembler, ExactZerosAreDroppedButZeroSumsStayStored) {
  // (0, 0, 1.5) and (0, 0, -1.5) sum to a stored 0.0; (1, 1, 0.0) and
  // (1, 0, -0.0) never enter; a NaN does.
  SparseAssembler a(2);
  a.add(0, 0, 1.5);
  a.add(0, 0, -1.5);
  a.add(1, 1, 0.0);
  a.add(1, 0, -0.0);
  a.add(0, 1, kNaN);
  // Five adds leave three triplets: zeros are dropped on entry, and the cancelling pair is merged
  // only during conversion.
  EXPECT_EQ(a.triplets().size(), 3u);
  const SparseMatrix m = a.to_csc();
  ASSERT_EQ(m.nnz(), 2u);
  EXPECT_EQ(m.col_rows(0)[0], 0u);
  EXPECT_EQ(m.col_values(0)[0], 0.0);
  // NaN is unequal to itself, so the value needs isnan and cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(m.col_rows(1).size() == 1 && m.col_rows(1)[0] == 0u && std::isnan(m.col_values(1)[0]));

  EXPECT_EQ(build(1, {{0, 0, 0.0}}).nnz(), 0u);
}

TEST(SparseAssembler, EmptyAndZeroSizedMatrices) {
  const SparseMatrix empty = SparseAssembler(4).to_csc();
  expect_well_formed(empty);
  EXPECT_EQ(empty.nnz(), 0u);
  EXPECT_EQ(empty.ncols(), 4u);
  // Even with no columns there is one column pointer, 0, which the helper reads as both front and
  // back. The default-constructed matrix must compare equal to this one.
  const SparseMatrix none = SparseAssembler(0).to_csc();
  expect_well_formed(none);
  EXPECT_EQ(none, SparseMatrix());
}

TEST(SparseAssembler, TripletOutsideTheMatrixStopsTheConversion) {
  // The cases put the row, the column and then both outside a 3 × 3 matrix.
  for (const auto& [row, col] : {std::pair<std::size_t, std::size_t>{3, 0}, {0, 3}, {7, 9}}) {
    SparseAssembler a(3);
    a.add(0, 0, 1.0);
    // The bad triplet is added outside the try block, so add must accept it and only the
    // conversion may report it.
    a.add(row, col, 2.0);
    try {
      (void)a.to_csc();
      FAIL() << "no error for (" << row << ", " << col << ")";
    } catch (const std::logic_error& e) {
      const std::string text = e.what();
      // rfind from position 0 can match only at the start, so this tests the prefix of the
      // message.
      EXPECT_EQ(text.rfind("SparseAssembler: failed to build CSC matrix from triplets: ", 0), 0u) << text;
      EXPECT_NE(text.find(std::to_string(row)), std::string::npos) << text;
    }
  }
}

TEST(SparseAssembler, AssembleElementScattersThroughTheDofMapAndSumsSharedDofs) {
  // Two members sharing global DOFs 3..9: the shared diagonal block gets
  // both contributions; zero entries of k never enter the pattern.
  Eigen::Matrix<double, 14, 14> k = Eigen::Matrix<double, 14, 14>::Zero();
  for (int i = 0; i < 14; ++i) k(i, i) = 1.0 + i;
  k(0, 7) = k(7, 0) = -0.5;
  std::array<std::size_t, 14> first{};
  std::array<std::size_t, 14> second{};
  for (std::size_t e = 0; e < 14; ++e) {
    first[e] = e < 7 ? 10 + e : 3 + (e - 7);  // start at DOFs 10..16, end at 3..9
    second[e] = e < 7 ? 3 + e : 17 + (e - 7); // start at 3..9, end at 17..23
  }
  SparseAssembler a = SparseAssembler::with_capacity(24, 2 * 196);
  a.assemble_element(first, k);
  a.assemble_element(second, k);
  // Each element matrix has 14 diagonal entries and two off-diagonal ones that are not zero, which
  // makes 16 triplets per member.
  EXPECT_EQ(a.triplets().size(), 2u * 16u);
  const SparseMatrix m = a.to_csc();
  expect_well_formed(m);
  // The members touch DOFs 3 to 23, which is 21 diagonal entries. The off-diagonal ones are (10,
  // 3) and (3, 17) with their mirrors; DOFs 0 to 2 stay empty.
  EXPECT_EQ(m.nnz(), 21u + 4u);
  const Eigen::MatrixXd d = sparse_to_dense_symmetric(m);
  // DOF 3 is local index 7 of the first member, with k(7, 7) = 8, and local index 0 of the second,
  // with k(0, 0) = 1.
  EXPECT_EQ(d(3, 3), 8.0 + 1.0);  // end UX of the first, start UX of the second
  EXPECT_EQ(d(9, 9), 14.0 + 7.0);
  EXPECT_EQ(d(10, 3), -0.5);
  EXPECT_EQ(d(3, 17), -0.5);
  EXPECT_EQ(d(0, 0), 0.0);
}

TEST(SparseOperations, AddSumsSharedEntriesAndKeepsStoredZeros) {
  // The two values at (1, 1) cancel, which leaves a stored zero there.
  const SparseMatrix a = build(3, {{0, 0, 1.0}, {1, 0, 2.0}, {2, 2, 4.0}, {1, 1, 1.0}, {1, 1, -1.0}});
  const SparseMatrix b = build(3, {{0, 0, 10.0}, {0, 2, 5.0}});
  using T = std::tuple<std::size_t, std::size_t, double>;
  EXPECT_EQ(stored(sparse_add(a, b)),
            (std::vector<T>{{0, 0, 11.0}, {1, 0, 2.0}, {1, 1, 0.0}, {0, 2, 5.0}, {2, 2, 4.0}}));
  // With an empty matrix: A as it is, its stored zero (1, 1) included.
  const SparseMatrix plus_empty = sparse_add(a, SparseAssembler(3).to_csc());
  EXPECT_EQ(plus_empty, a);
  // A stored zero of either side outlives the sum and a diagonal added on.
  SparseAssembler zero_in_b(3);
  // add would drop this zero; add_stored keeps it in the pattern. No entry of a lies at (2, 0), so
  // the sum must gain exactly one.
  zero_in_b.add_stored(2, 0, 0.0);
  const SparseMatrix with_zero = sparse_add(a, zero_in_b.to_csc());
  EXPECT_EQ(with_zero.nnz(), a.nnz() + 1);
  // Both positions are already stored, (1, 1) as a zero, so the pattern must neither grow nor lose
  // its zeros.
  const Diagonal missing{{1, 0.0}, {0, 1.0}};
  EXPECT_EQ(sparse_add_diagonal(with_zero, missing).nnz(), with_zero.nnz());
}

TEST(SparseAssembler, ElementBlocksStoreTheirZeros) {
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  for (int i = 0; i < 14; ++i) k(i, i) = 1.0;
  std::array<std::size_t, 14> at{};
  for (std::size_t e = 0; e < 14; ++e) at[e] = e;
  // Rotations of the start (3, 4, 5) one block, of the end (10, 11, 12)
  // another: their 3 x 3 blocks are stored whole, nothing between them.
  std::array<std::uint8_t, 14> blocks{};
  // Label 0 means no block: DOFs that share it are not joined, as the single entry in column 0
  // confirms below.
  for (const std::size_t e : {3, 4, 5}) blocks[e] = 1;
  for (const std::size_t e : {10, 11, 12}) blocks[e] = 2;
  SparseAssembler a(14);
  a.assemble_element(at, k, blocks);
  const SparseMatrix m = a.to_csc();
  // The 14 diagonal entries plus the 6 off-diagonal zeros of each 3 × 3 block make 26.
  EXPECT_EQ(m.nnz(), 14u + 2u * 6u);
  EXPECT_EQ(m.col_rows(4).size(), 3u);
  EXPECT_EQ(m.col_rows(10).size(), 3u);
  EXPECT_EQ(m.col_rows(0).size(), 1u);
  // Without blocks the zeros are dropped.
  SparseAssembler plain(14);
  plain.assemble_element(at, k);
  EXPECT_EQ(plain.to_csc().nnz(), 14u);
}

TEST(SparseOperations, AddDiagonalAddsRepeatsCreatesMissingAndSkipsZeros) {
  const SparseMatrix k = build(4, {{0, 0, 1.0}, {2, 2, 3.0}, {1, 2, 0.5}});
  // A list may name an index twice, and both amounts count: 3 + 1 + 1 = 5.
  const Diagonal twice{{2, 1.0}, {2, 1.0}};
  const Eigen::MatrixXd raised = sparse_to_dense_symmetric(sparse_add_diagonal(k, twice));
  EXPECT_EQ(raised(2, 2), 5.0);
  EXPECT_EQ(raised(0, 0), 1.0);

  // Row 3 has no diagonal entry, and adding zero must not create one, so the result equals k in
  // its pattern too.
  const Diagonal zero{{3, 0.0}};
  EXPECT_EQ(sparse_add_diagonal(k, zero), k);

  const Diagonal missing{{1, 7.0}};
  const SparseMatrix created = sparse_add_diagonal(k, missing);
  EXPECT_EQ(created.nnz(), k.nnz() + 1);
  EXPECT_EQ(sparse_to_dense_symmetric(created)(1, 1), 7.0);

  const Diagonal outside{{4, 1.0}};
  EXPECT_THROW((void)sparse_add_diagonal(k, outside), std::logic_error);
}

TEST(SparseOperations, AddUniformDiagonalShiftsEveryRow) {
  const SparseMatrix k = build(3, {{0, 0, 2.0}, {0, 1, -1.0}, {1, 0, -1.0}});
  // Only (0, 0) has a stored diagonal, and row 2 has no entry at all. Both missing diagonal
  // entries must be created to reach 0.5.
  const Eigen::MatrixXd shifted = sparse_to_dense_symmetric(sparse_add_uniform_diagonal(k, 0.5));
  Eigen::MatrixXd expected(3, 3);
  expected << 2.5, -1.0, 0.0, -1.0, 0.5, 0.0, 0.0, 0.0, 0.5;
  EXPECT_EQ(shifted, expected);
  EXPECT_EQ(sparse_add_uniform_diagonal(k, 0.0), k);
}

TEST(SparseOperations, AddDiagonalInplaceIsAllOrNothing) {
  // Column 4 stores (3, 4) but no (4, 4).
  const SparseMatrix original =
      build(5, {{0, 0, 1.0}, {1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}, {3, 4, 9.0}, {4, 3, 9.0}});
  {
    SparseMatrix k = original;
    // The first two indices could be raised, but 4 has no stored diagonal and an in-place update
    // cannot extend the pattern. The call must therefore refuse before it changes anything.
    const Diagonal pairs{{0, 10.0}, {2, 10.0}, {4, 1.0}};
    EXPECT_FALSE(sparse_add_diagonal_inplace(k, pairs));
    EXPECT_EQ(k, original);  // also the entries listed before index 4
  }
  {
    SparseMatrix k = original;
    // Index 1 appears twice, so it ends at 2 + 0.5 + 0.25 = 2.75, and index 3 at 4 - 1 = 3.
    const Diagonal pairs{{1, 0.5}, {3, -1.0}, {1, 0.25}};
    EXPECT_TRUE(sparse_add_diagonal_inplace(k, pairs));
    const Eigen::MatrixXd d = sparse_to_dense_symmetric(k);
    EXPECT_EQ(d(1, 1), 2.75);
    EXPECT_EQ(d(3, 3), 3.0);
    EXPECT_EQ(d(0, 0), 1.0);
    // The pattern is untouched.
    EXPECT_TRUE(std::ranges::equal(k.row_indices(), original.row_indices()));
    EXPECT_TRUE(std::ranges::equal(k.col_ptr(), original.col_ptr()));
  }
  {
    SparseMatrix k = original;
    EXPECT_TRUE(sparse_add_diagonal_inplace(k, Diagonal{}));
    EXPECT_EQ(k, original);
  }
  {
    SparseMatrix k = original;
    // The valid index comes first, so an update that wrote while checking would already have
    // changed (0, 0) when 5 throws.
    const Diagonal outside{{0, 1.0}, {5, 1.0}};
    EXPECT_THROW(sparse_add_diagonal_inplace(k, outside), std::out_of_range);
    EXPECT_EQ(k, original);
  }
}

TEST(SparseOperations, MaxAbsDiagonal) {
  EXPECT_EQ(sparse_max_abs_diagonal(build(3, {{1, 1, -7.0}, {0, 1, 100.0}})), 7.0);
  EXPECT_EQ(sparse_max_abs_diagonal(build(3, {{0, 1, 5.0}, {2, 0, -9.0}})), 0.0);
  // A NaN on the diagonal is passed over here, unlike in the median below, where it can become the
  // result.
  EXPECT_EQ(sparse_max_abs_diagonal(build(3, {{0, 0, 2.0}, {1, 1, kNaN}, {2, 2, -3.0}})), 3.0);
  EXPECT_EQ(sparse_max_abs_diagonal(SparseMatrix()), 0.0);
}

TEST(SparseOperations, MedianAbsDiagonal) {
  struct Case {
    std::vector<double> diagonal;  // 0.0 means not stored
    double expected;
  };
  // The median is the value at index n / 2 of the sorted absolute diagonal, so an even count takes
  // the upper of the two middle values. For the infinite case the order is 1, 2, inf, and index 1
  // gives 2.
  const std::vector<Case> cases = {
      {{3, 0, 5, 1}, 3.0},          // sorted 0, 1, 3, 5: index 2
      {{0, 0, 0, 4}, 4.0},          // the median 0 gives way to the maximum
      {{-2, 8, -6}, 6.0},           // odd count, absolute values
      {{0, 0, 0}, 0.0},             // entirely zero
      {{1, kNaN, 2, 3}, 3.0},       // NaN sorts last: 1, 2, 3, NaN
      {{kNaN, 0, 0, 0, 0}, kNaN},   // median 0, then the largest is the NaN
      {{kInf, 1, 2}, 2.0},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    // build drops the zeros, so these rows have no stored diagonal, yet they must still count as 0
    // in the median.
    for (std::size_t i = 0; i < c.diagonal.size(); ++i) entries.push_back({i, i, c.diagonal[i]});
    const double median = sparse_median_abs_diagonal(build(c.diagonal.size(), entries));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(median)) << median;
    } else {
      EXPECT_EQ(median, c.expected) << "case starting " << c.diagonal[0];
    }
  }
  EXPECT_EQ(sparse_median_abs_diagonal(SparseMatrix()), 0.0);
}

TEST(SparseOperations, ToDenseSymmetricMirrorsAndTheHigherColumnWins) {
  const Eigen::MatrixXd one = sparse_to_dense_symmetric(build(2, {{0, 1, 2.0}}));
  EXPECT_EQ(one(0, 1), 2.0);
  EXPECT_EQ(one(1, 0), 2.0);
  EXPECT_EQ(one(0, 0), 0.0);
  // (1, 0) = 3 in column 0, (0, 1) = 4 in column 1: column 1 wins.
  const Eigen::MatrixXd both = sparse_to_dense_symmetric(build(3, {{1, 0, 3.0}, {0, 1, 4.0}, {2, 2, 1.0}}));
  EXPECT_EQ(both(0, 1), 4.0);
  EXPECT_EQ(both(1, 0), 4.0);
  EXPECT_EQ(both(2, 2), 1.0);
  EXPECT_EQ(sparse_to_dense_symmetric(SparseMatrix()).size(), 0);
}

// A pseudo-random sparse n × n matrix with about `per_column` entries per
// column, not symmetric.
SparseMatrix scrambled(std::size_t n, std::size_t per_column, unsigned seed) {
  SparseAssembler a(n);
  unsigned state = seed;
  auto next = [&state] {
    // Unsigned arithmetic wraps on overflow by definition, so the recurrence needs no explicit
    // modulus. The shift discards the low bits, which repeat with short periods in such a
    // generator.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t e = 0; e < per_column; ++e) {
      // Values run from -1 to 1 in steps of about 0.001. Rows may repeat within a column and are
      // then summed, so a column can hold fewer than per_column entries.
      a.add(next() % n, j, static_cast<double>(next() % 2001) / 1000.0 - 1.0);
    }
  }
  return a.to_csc();
}

TEST(SparseOperations, SparseTimesDenseMatchesTheDenseProduct) {
  const SparseMatrix a = scrambled(60, 5, 7u);
  for (const Eigen::Index k : {1, 3, 40}) {
    Eigen::MatrixXd b = Eigen::MatrixXd::Random(60, k);
    // An exact zero in B makes sure that the skipping of zeros is also exercised against the dense
    // product.
    b(5, 0) = 0.0;
    const Eigen::MatrixXd expected = test::to_dense(a) * b;
    const Eigen::MatrixXd product = spmm_sparse_dense(a, b);
    ASSERT_EQ(product.rows(), 60);
    ASSERT_EQ(product.cols(), k);
    EXPECT_LE((product - expected).norm(), 1e-13 * expected.norm()) << "k = " << k;
  }
  // B may have more rows than A has columns: the extra rows are not read.
  Eigen::MatrixXd taller = Eigen::MatrixXd::Ones(61, 2);
  EXPECT_EQ(spmm_sparse_dense(a, taller), test::to_dense(a) * Eigen::MatrixXd::Ones(60, 2));
}

TEST(SparseOperations, SparseTimesDenseIntoReusesAProductOfItsShape) {
  const SparseMatrix a = scrambled(60, 5, 11u);
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(60, 4);
  const Eigen::MatrixXd expected = spmm_sparse_dense(a, b);
  Eigen::MatrixXd product = Eigen::MatrixXd::Constant(60, 4, kNaN);  // stale values are overwritten
  // The same address after the call shows that a product of fitting shape is written in place,
  // without a new allocation. The NaN fill would survive in the result if old values were added to
  // instead of replaced.
  const double* storage = product.data();
  spmm_sparse_dense_into(a, b, product);
  EXPECT_EQ(product.data(), storage);
  EXPECT_EQ(product, expected);
  Eigen::MatrixXd other_shape(3, 7);
  spmm_sparse_dense_into(a, b, other_shape);
  EXPECT_EQ(other_shape, expected);
  // A 60 × 60 matrix fits both as B and as the product, so the shape is no ground for refusal.
  // What must be refused is one matrix in both roles, since writing the product would overwrite B
  // while it is still being read.
  Eigen::MatrixXd square = Eigen::MatrixXd::Random(60, 60);
  EXPECT_THROW(spmm_sparse_dense_into(a, square, square), std::invalid_argument);
}

TEST(SparseOperations, SparseTimesDenseSkipsZerosOfBButNotNaN) {
  // Column 0 of A holds an infinity: a zero in B(0, j) must not turn the
  // result into NaN (inf · 0), a NaN in B must reach the result.
  const SparseMatrix a = build(2, {{0, 0, kInf}, {1, 1, 2.0}});
  Eigen::MatrixXd b(2, 2);
  b << 0.0, kNaN, 3.0, 1.0;
  const Eigen::MatrixXd y = spmm_sparse_dense(a, b);
  EXPECT_EQ(y(0, 0), 0.0);
  // Row 1 of A holds only 2 at column 1, so the result is 2·3 = 6, untouched by the infinity in
  // column 0.
  EXPECT_EQ(y(1, 0), 6.0);
  EXPECT_TRUE(std::isnan(y(0, 1)));
  EXPECT_EQ(y(1, 1), 2.0);
}

TEST(SparseOperations, SparseTimesDenseEdgeShapes) {
  const SparseMatrix a = build(3, {{0, 0, 1.0}, {2, 1, 1.0}});
  const Eigen::MatrixXd none = spmm_sparse_dense(a, Eigen::MatrixXd(3, 0));
  EXPECT_EQ(none.rows(), 3);
  EXPECT_EQ(none.cols(), 0);
  // The message is part of what is checked, which EXPECT_THROW alone could not do.
  try {
    (void)spmm_sparse_dense(a, Eigen::MatrixXd::Ones(2, 1));
    FAIL() << "a B with fewer rows than A has columns";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Matrix index out of bounds.");
  }
}

TEST(SparseOperations, CongruenceMatchesTheDenseProductWithoutAssumingSymmetry) {
  const SparseMatrix k = scrambled(50, 6, 11u);
  const Eigen::MatrixXd c = Eigen::MatrixXd::Random(50, 17);
  // The reference forms C^T K C densely from every stored entry of K, without mirroring any of
  // them.
  const Eigen::MatrixXd expected = c.transpose() * test::to_dense(k) * c;
  const Eigen::MatrixXd reduced = reduce_with_sparse_k(k, c);
  ASSERT_EQ(reduced.rows(), 17);
  ASSERT_EQ(reduced.cols(), 17);
  EXPECT_LE((reduced - expected).norm(), 1e-13 * expected.norm());
  // Guards the test itself: with a nearly symmetric result, code that computed one triangle and
  // mirrored it could pass the comparison above.
  EXPECT_GT((reduced - reduced.transpose()).norm(), 1e-3 * expected.norm());  // K was not symmetric

  // No columns in C gives an empty result rather than an error, while a C with 49 rows against the
  // 50 columns of K is refused.
  EXPECT_EQ(reduce_with_sparse_k(k, Eigen::MatrixXd(50, 0)).size(), 0);
  EXPECT_THROW((void)reduce_with_sparse_k(k, Eigen::MatrixXd::Ones(49, 2)), std::out_of_range);
}

}  // namespace sparse_matrix_test
}  // namespace keld::sparse
