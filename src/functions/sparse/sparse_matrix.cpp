/*
 * Builds compressed sparse column matrices from triplets and provides the sums, diagonal shifts,
 * submatrices, dense conversions and products made from them. The sums feed stored entries back
 * into an assembler, whose `to_csc` sorts them by column and row and merges repeats. The columns
 * it builds hold strictly ascending rows, which the binary search for diagonal entries and the
 * submatrix extraction rely on. Parallel loops split the work by column, so each task writes only
 * to its own part of the output and needs no lock.
 */
#include "functions/sparse/sparse_matrix.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <new>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "functions/parallel/thread_pool.h"
#include "base/huge_pages.h"

namespace keld::sparse {

namespace {

constexpr std::string_view kToCscFailed = "SparseAssembler: failed to build CSC matrix from triplets";
constexpr const char* kIndexOutOfBounds = "Matrix index out of bounds.";

// The stored value of K(j, j), found by binary search in column j's ascending
// rows; null when column j stores no row j.
const double* stored_diagonal(const SparseMatrix& k, std::size_t j) {
  const auto rows = k.col_rows(j);
  const auto it = std::lower_bound(rows.begin(), rows.end(), j);
  if (it == rows.end() || *it != j) return nullptr;
  // Column start plus offset within the column: a diagonal found as the third row of a column that
  // starts at 10 is value 12.
  return &k.values()[k.col_ptr()[j] + static_cast<std::size_t>(it - rows.begin())];
}

// Every stored entry of K, zeros included, column by column, into the
// assembler.
void add_stored(SparseAssembler& assembler, const SparseMatrix& k) {
  for (std::size_t j = 0; j < k.ncols(); ++j) {
    const auto rows = k.col_rows(j);
    const auto values = k.col_values(j);
    for (std::size_t p = 0; p < rows.size(); ++p) assembler.add_stored(rows[p], j, values[p]);
  }
}

}  // namespace

// `capacity` counts triplets before repeats are merged; `sparse_add`, for instance, asks for the
// entries of both matrices even where they coincide.
SparseAssembler SparseAssembler::with_capacity(std::size_t n, std::size_t capacity) {
  SparseAssembler assembler(n);
  base::reserve_advised(assembler.triplets_, capacity);
  return assembler;
}

// Hands over all 196 entries, both triangles. Elements that share a degree of freedom produce
// repeated pairs, which `to_csc` sums.
void SparseAssembler::assemble_element(const std::array<std::size_t, 14>& dofs,
                                       const dofs::Matrix14& k) {
  for (int j = 0; j < 14; ++j) {
    for (int i = 0; i < 14; ++i) add(dofs[static_cast<std::size_t>(i)], dofs[static_cast<std::size_t>(j)], k(i, j));
  }
}

void SparseAssembler::assemble_element(const std::array<std::size_t, 14>& dofs, const dofs::Matrix14& k,
                                       const std::array<std::uint8_t, 14>& blocks) {
  for (std::size_t j = 0; j < 14; ++j) {
    for (std::size_t i = 0; i < 14; ++i) {
      const double v = k(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      // Entries inside one nonzero block go through `add_stored`, which keeps zeros, so the
      // block's pattern does not depend on its values. Number 0 means no block: with blocks 1, 1,
      // 2, 0 the pair (0, 1) takes this branch, while (0, 2) and (3, 3) go to `add`.
      if (blocks[i] != 0 && blocks[i] == blocks[j]) {
        add_stored(dofs[i], dofs[j], v);
      } else {
        add(dofs[i], dofs[j], v);
      }
    }
  }
}

SparseMatrix SparseAssembler::to_csc() const {
  const std::size_t n = n_;
  // Must come before the counting sort, which uses the column as an index into `col_start` without
  // another test.
  for (const Triplet& t : triplets_) {
    if (t.row >= n || t.col >= n) {
      throw std::logic_error(fmt::format("{}: triplet at row {}, column {} is outside the {} x {} matrix",
                                         kToCscFailed, t.row, t.col, n, n));
    }
  }
  try {
    const std::size_t count = triplets_.size();
    // Bucket the triplets by column (a stable counting sort, so each
    // column's slice keeps the order of adding), then sort each column's
    // slice by row on its own: small, cache-friendly sorts that run in
    // parallel. Repeats of a pair stay next to each other in the order they
    // were added, so their sum does not depend on the threads.
    std::vector<std::size_t> col_start(n + 1, 0);
    // Counts go one slot to the right, so that the running sum turns them into slice starts.
    // Triplets in columns 0, 2, 0 with n = 3 give 0, 2, 0, 1 and then 0, 2, 2, 3: column 1 has an
    // empty slice.
    for (const Triplet& t : triplets_) ++col_start[t.col + 1];
    for (std::size_t j = 0; j < n; ++j) col_start[j + 1] += col_start[j];
    std::vector<std::size_t> sorted = base::advised_vector<std::size_t>(count);
    {
      std::vector<std::size_t> next(col_start.begin(), col_start.end() - 1);
      // `next[c]` is the first free place in column c's slice. Triplet numbers are placed, not the
      // triplets themselves; columns 0, 2, 0 give the order 0, 2, 1.
      for (std::size_t t = 0; t < count; ++t) sorted[next[triplets_[t].col]++] = t;
    }

    // Distinct pairs per column.
    std::vector<std::size_t> distinct(n, 0);
    parallel::parallel_for_ranges(n, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(col_start[j]);
        const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(col_start[j + 1]);
        std::stable_sort(first, last, [&](std::size_t a, std::size_t b) { return triplets_[a].row < triplets_[b].row; });
        std::size_t d = 0;
        for (auto p = first; p != last; ++p) {
          if (p == first || triplets_[*p].row != triplets_[*(p - 1)].row) ++d;
        }
        distinct[j] = d;
      }
    });

    SparseMatrix m;
    m.nrows_ = n;
    m.ncols_ = n;
    m.col_ptr_.assign(n + 1, 0);
    // A column's place in the output depends on the distinct counts of the columns before it, so
    // this sum has to wait for the whole first pass and precede the filling pass. Counts 2, 0, 1
    // give the pointers 0, 2, 2, 3.
    for (std::size_t j = 0; j < n; ++j) m.col_ptr_[j + 1] = m.col_ptr_[j] + distinct[j];
    m.row_indices_ = base::advised_vector<std::size_t>(m.col_ptr_[n]);
    m.values_ = base::advised_vector<double>(m.col_ptr_[n]);
    parallel::parallel_for_ranges(n, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        std::size_t out = m.col_ptr_[j];
        for (std::size_t p = col_start[j]; p < col_start[j + 1]; ++p) {
          const Triplet& t = triplets_[sorted[p]];
          // The first test guards the second: at the start of a column `out - 1` belongs to an
          // earlier column or lies before the array. Rows 1, 1, 4 with values 2, 3, 5 are stored
          // as rows 1, 4 with values 5, 5. A sum that cancels to zero keeps its entry.
          if (p != col_start[j] && t.row == m.row_indices_[out - 1]) {
            m.values_[out - 1] += t.value;
          } else {
            m.row_indices_[out] = t.row;
            m.values_[out] = t.value;
            ++out;
          }
        }
      }
    });
    return m;
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(fmt::format("{}: out of memory for {} triplets", kToCscFailed, triplets_.size()));
  }
}

// The result is square with A's row count, and an entry of either matrix outside that square makes
// `to_csc` throw. Its pattern is the union of both patterns.
SparseMatrix sparse_add(const SparseMatrix& a, const SparseMatrix& b) {
  SparseAssembler assembler = SparseAssembler::with_capacity(a.nrows(), a.nnz() + b.nnz());
  add_stored(assembler, a);
  add_stored(assembler, b);
  return assembler.to_csc();
}

// Pairs that name the same index add up. A nonzero value creates a diagonal entry K does not
// store, so the pattern may grow, unlike in the in-place form.
SparseMatrix sparse_add_diagonal(const SparseMatrix& k, std::span<const std::pair<std::size_t, double>> diagonal) {
  SparseAssembler assembler = SparseAssembler::with_capacity(k.nrows(), k.nnz() + diagonal.size());
  add_stored(assembler, k);
  for (const auto& [i, v] : diagonal) assembler.add(i, i, v);
  return assembler.to_csc();
}

// K has to be square: its row indices look up `position`, which has one slot per column.
SparseMatrix principal_submatrix(const SparseMatrix& k, std::span<const std::size_t> kept) {
  const std::size_t n = k.ncols();
  // Position of every kept row in the result; n for a row that is left out.
  std::vector<std::size_t> position(n, n);
  for (std::size_t a = 0; a < kept.size(); ++a) {
    // Strict ascent rules out duplicates and keeps the new row order equal to the old one. For n =
    // 4 and kept indices 1, 3 the positions become 4, 0, 4, 1.
    if (kept[a] >= n || (a > 0 && kept[a] <= kept[a - 1])) {
      throw std::out_of_range("principal_submatrix: kept indices must ascend below the matrix size");
    }
    position[kept[a]] = a;
  }
  SparseMatrix out;
  out.nrows_ = kept.size();
  out.ncols_ = kept.size();
  out.col_ptr_.assign(kept.size() + 1, 0);
  // This first pass only counts the surviving entries, which gives the column pointers and the
  // exact storage to reserve; the second pass appends in the same column order.
  for (std::size_t a = 0; a < kept.size(); ++a) {
    for (const std::size_t r : k.col_rows(kept[a])) out.col_ptr_[a + 1] += position[r] < n ? 1 : 0;
  }
  for (std::size_t a = 0; a < kept.size(); ++a) out.col_ptr_[a + 1] += out.col_ptr_[a];
  out.row_indices_.reserve(out.col_ptr_.back());
  out.values_.reserve(out.col_ptr_.back());
  for (const std::size_t j : kept) {
    const std::span<const std::size_t> rows = k.col_rows(j);
    const std::span<const double> values = k.col_values(j);
    // Positions ascend with the rows, so each column stays sorted.
    for (std::size_t t = 0; t < rows.size(); ++t) {
      if (position[rows[t]] == n) continue;
      out.row_indices_.push_back(position[rows[t]]);
      out.values_.push_back(values[t]);
    }
  }
  return out;
}

SparseMatrix sparse_add_uniform_diagonal(const SparseMatrix& k, double s) {
  std::vector<std::pair<std::size_t, double>> diagonal;
  diagonal.reserve(k.nrows());
  for (std::size_t i = 0; i < k.nrows(); ++i) diagonal.emplace_back(i, s);
  return sparse_add_diagonal(k, diagonal);
}

// Looks up every position before changing a value, so K is untouched when an index throws or a
// missing diagonal entry returns false. False means the pattern would have to grow, which
// `sparse_add_diagonal` can do. A repeated index is shifted once per pair.
bool sparse_add_diagonal_inplace(SparseMatrix& k, std::span<const std::pair<std::size_t, double>> diagonal) {
  if (diagonal.empty()) return true;
  std::vector<std::size_t> positions;
  positions.reserve(diagonal.size());
  for (const auto& [i, v] : diagonal) {
    if (i >= k.ncols()) {
      throw std::out_of_range(fmt::format("diagonal index {} is not a column of a matrix with {} columns", i,
                                          k.ncols()));
    }
    const double* entry = stored_diagonal(k, i);
    if (entry == nullptr) return false;
    positions.push_back(static_cast<std::size_t>(entry - k.values().data()));
  }
  const auto values = k.values_mut();
  for (std::size_t p = 0; p < positions.size(); ++p) values[positions[p]] += diagonal[p].second;
  return true;
}

// Diagonal entries that are not stored count as zero, and a matrix without diagonal entries gives
// 0.
double sparse_max_abs_diagonal(const SparseMatrix& k) {
  double largest = 0.0;
  for (std::size_t j = 0; j < std::min(k.nrows(), k.ncols()); ++j) {
    if (const double* d = stored_diagonal(k, j)) {
      // A NaN fails the comparison and so never becomes the maximum.
      if (std::abs(*d) > largest) largest = std::abs(*d);
    }
  }
  return largest;
}

double sparse_median_abs_diagonal(const SparseMatrix& k) {
  const std::size_t n = k.nrows();
  if (n == 0) return 0.0;
  // Diagonal entries that are not stored stay in the list as zeros and pull the median down.
  std::vector<double> d(n, 0.0);
  for (std::size_t j = 0; j < std::min(n, k.ncols()); ++j) {
    if (const double* entry = stored_diagonal(k, j)) d[j] = std::abs(*entry);
  }
  // IEEE total order: a NaN (positive after abs) sorts after +inf.
  std::ranges::sort(d, [](double a, double b) { return std::strong_order(a, b) < 0; });
  // The upper median for even n: 1, 2, 3, 9 gives 3. When it is zero the largest entry stands in,
  // so 0, 0, 0, 5 gives 5. A NaN sorts last and is therefore returned if the median is zero or
  // itself NaN.
  const double median = d[n / 2];
  return median > 0.0 ? median : d[n - 1];
}

Eigen::MatrixXd sparse_to_dense_symmetric(const SparseMatrix& k) {
  const std::size_t n = k.nrows();
  // Entry (r, c) is mirrored to (c, r), so columns beyond n have no place.
  if (k.ncols() > n && k.col_ptr()[n] != k.nnz()) throw std::out_of_range(kIndexOutOfBounds);
  const auto size = static_cast<Eigen::Index>(n);
  Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(size, size);
  for (std::size_t c = 0; c < k.ncols(); ++c) {
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      const auto r = static_cast<Eigen::Index>(rows[p]);
      const auto cc = static_cast<Eigen::Index>(c);
      // Assigns instead of adding, so K may store one triangle or both. If both are stored and
      // differ, the entry from the higher column is written later and decides both places.
      dense(r, cc) = values[p];
      if (r != cc) dense(cc, r) = values[p];
    }
  }
  return dense;
}

Eigen::MatrixXd spmm_sparse_dense(const SparseMatrix& a, const Eigen::MatrixXd& b) {
  Eigen::MatrixXd product;
  spmm_sparse_dense_into(a, b, product);
  return product;
}

void spmm_sparse_dense_into(const SparseMatrix& a, const Eigen::MatrixXd& b, Eigen::MatrixXd& product) {
  const auto n = static_cast<Eigen::Index>(a.nrows());
  const Eigen::Index k = b.cols();
  // Surplus rows of B are ignored, and the test is skipped when B has no columns because nothing
  // is read then.
  if (k > 0 && static_cast<std::size_t>(b.rows()) < a.ncols()) throw std::out_of_range(kIndexOutOfBounds);
  // `setZero` below would wipe B before it is read.
  if (&product == &b) throw std::invalid_argument("spmm_sparse_dense_into: the product cannot overwrite B");
  product.setZero(n, k);  // keeps the storage when the shape is unchanged
  // One task per column of B; each writes only its own column of the result,
  // so the result does not depend on scheduling.
  parallel::parallel_for(static_cast<std::size_t>(k), [&](std::size_t column) {
    const auto j = static_cast<Eigen::Index>(column);
    double* y = product.col(j).data();
    // Adds column f of A, scaled by B(f, j), into y. Nothing is mirrored, so a symmetric A must
    // store both triangles for the full product.
    for (std::size_t f = 0; f < a.ncols(); ++f) {
      const double x = b(static_cast<Eigen::Index>(f), j);
      // For a zero x, an infinite or NaN value in column f of A does not reach the result either.
      if (x == 0.0) continue;  // a NaN is not skipped
      const auto rows = a.col_rows(f);
      const auto values = a.col_values(f);
      for (std::size_t p = 0; p < rows.size(); ++p) y[rows[p]] += values[p] * x;
    }
  });
}

// Forms Cᵀ·K·C by way of K·C: for K of size 1000 and C with 20 columns the intermediate is 1000 x
// 20 and the result 20 x 20. All entries are computed, not one triangle mirrored, so rounding may
// leave the result slightly unsymmetric.
Eigen::MatrixXd reduce_with_sparse_k(const SparseMatrix& k, const Eigen::MatrixXd& c) {
  if (static_cast<std::size_t>(c.rows()) != k.nrows() || k.ncols() != k.nrows()) {
    throw std::out_of_range(kIndexOutOfBounds);
  }
  const Eigen::MatrixXd kc = spmm_sparse_dense(k, c);
  const Eigen::Index r = c.cols();
  Eigen::MatrixXd reduced = Eigen::MatrixXd::Zero(r, r);
  // Column blocks of Cᵀ·(KC) are independent products.
  parallel::parallel_for_ranges(static_cast<std::size_t>(r), [&](std::size_t begin, std::size_t end) {
    const auto first = static_cast<Eigen::Index>(begin);
    const auto width = static_cast<Eigen::Index>(end - begin);
    // `noalias` lets Eigen write straight into the block without a temporary, which is valid
    // because `reduced` shares no storage with `c` or `kc`.
    reduced.middleCols(first, width).noalias() = c.transpose() * kc.middleCols(first, width);
  });
  return reduced;
}

}  // namespace keld::sparse
