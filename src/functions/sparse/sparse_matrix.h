#pragma once
// Sparse matrices of the engine and the triplet assembler that builds them.
//
// Every global matrix (stiffness, geometric stiffness, mass, spring
// diagonals, tangent operators) is a square `SparseMatrix` in compressed-
// column storage with 64-bit indices: the entries of column j sit at
// positions col_ptr[j] .. col_ptr[j+1] - 1 of `row_indices` and `values`;
// inside a column the row indices ascend and never repeat. A stored entry may
// hold 0.0 ("stored" and "non-zero" differ). The layout is the one of
// CHOLMOD's long-index interface, so the factorisations read these arrays in
// place (functions/sparse/cholmod_view.h); the indices are std::size_t, the
// unsigned counterpart of CHOLMOD's 64-bit signed index.
//
// Matrices are built only through `SparseAssembler`: collect (row, col,
// value) triplets in any order, then `to_csc` sorts them and sums duplicates.
// The pattern of a built matrix never changes; its values may
// (`values_mut`, `sparse_add_diagonal_inplace`).
//
// Dense matrices are Eigen's column-major `Eigen::MatrixXd`; a vector is a
// one-column matrix.
//
// Broken preconditions (an index outside a matrix) throw: std::out_of_range
// for an index, std::logic_error or std::runtime_error from `to_csc`. No
// operation here returns an error value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"

namespace keld::sparse {

// Indices are std::size_t, which must be the unsigned 64-bit type that DOF
// indices use elsewhere (std::uint64_t), so that arrays of either pass here.
static_assert(std::is_same_v<std::size_t, std::uint64_t>, "64-bit std::size_t required");

class SparseAssembler;

class SparseMatrix {
 public:
  // The 0 × 0 matrix.
  SparseMatrix() = default;

  [[nodiscard]] std::size_t nrows() const noexcept { return nrows_; }
  [[nodiscard]] std::size_t ncols() const noexcept { return ncols_; }
  // Number of stored entries.
  [[nodiscard]] std::size_t nnz() const noexcept { return row_indices_.size(); }

  // ncols + 1 offsets (a single 0 for a matrix without columns).
  [[nodiscard]] std::span<const std::size_t> col_ptr() const noexcept { return col_ptr_; }
  [[nodiscard]] std::span<const std::size_t> row_indices() const noexcept { return row_indices_; }
  [[nodiscard]] std::span<const double> values() const noexcept { return values_; }
  // The values may change in place; the pattern may not.
  [[nodiscard]] std::span<double> values_mut() noexcept { return values_; }

  // The stored rows and values of column j (j < ncols, unchecked).
  [[nodiscard]] std::span<const std::size_t> col_rows(std::size_t j) const noexcept {
    return std::span<const std::size_t>(row_indices_).subspan(col_ptr_[j], col_ptr_[j + 1] - col_ptr_[j]);
  }
  [[nodiscard]] std::span<const double> col_values(std::size_t j) const noexcept {
    return std::span<const double>(values_).subspan(col_ptr_[j], col_ptr_[j + 1] - col_ptr_[j]);
  }

  bool operator==(const SparseMatrix&) const = default;

 private:
  friend class SparseAssembler;
  friend SparseMatrix principal_submatrix(const SparseMatrix& k, std::span<const std::size_t> kept);

  std::size_t nrows_ = 0;
  std::size_t ncols_ = 0;
  std::vector<std::size_t> col_ptr_ = {0};
  std::vector<std::size_t> row_indices_;
  std::vector<double> values_;
};

// One collected entry.
struct Triplet {
  std::size_t row = 0;
  std::size_t col = 0;
  double value = 0.0;
  bool operator==(const Triplet&) const = default;
};

// Collects the entries of an n × n matrix in the order they are added; a
// (row, col) pair may come many times. Only `to_csc` sorts and sums.
class SparseAssembler {
 public:
  // `new`: an empty list for an n × n matrix.
  explicit SparseAssembler(std::size_t n) : n_(n) {}
  // An empty list with room for `capacity` triplets (a member's 14 × 14
  // block is 196).
  [[nodiscard]] static SparseAssembler with_capacity(std::size_t n, std::size_t capacity);

  [[nodiscard]] std::size_t n() const noexcept { return n_; }
  [[nodiscard]] const std::vector<Triplet>& triplets() const noexcept { return triplets_; }

  // Appends (row, col, value) unless value == 0.0 (either sign); a NaN is
  // appended. Indices are checked only by `to_csc`.
  void add(std::size_t row, std::size_t col, double value) {
    if (value != 0.0) triplets_.push_back({row, col, value});
  }

  // Appends (row, col, value) whatever the value: an entry the matrix must
  // store even where it is 0.0, because another matrix added later may
  // give it a value and the pattern should not depend on that.
  void add_stored(std::size_t row, std::size_t col, double value) { triplets_.push_back({row, col, value}); }

  // Adds k(i, j) at (dofs[i], dofs[j]) for every element row i and column j,
  // dropping exact zeros like `add`. `dofs` are the element's 14 global DOF
  // indices in element DOF order.
  void assemble_element(const std::array<std::size_t, 14>& dofs, const dofs::Matrix14& k);

  // The same, but the entries between element DOFs of one block (the same
  // non-zero `blocks` number) are stored even where they are 0.0.
  void assemble_element(const std::array<std::size_t, 14>& dofs, const dofs::Matrix14& k,
                        const std::array<std::uint8_t, 14>& blocks);

  // The n × n matrix: triplets ordered by (column, row), values of a repeated
  // pair summed in the order they were added, every distinct pair stored even
  // when its sum is exactly 0.0. The list is left as it is. A triplet with a
  // row or column not below n throws std::logic_error, running out of memory
  // std::runtime_error, both with the text "SparseAssembler: failed to build
  // CSC matrix from triplets: " and what went wrong.
  [[nodiscard]] SparseMatrix to_csc() const;

 private:
  std::vector<Triplet> triplets_;
  std::size_t n_ = 0;
};

// A + B: every stored entry of A, then of B, through an assembler of A's
// dimension (B must not be larger than A). Stored zeros stay stored: the
// pattern of a sum is the union of the patterns, whatever the values, so
// that a factorisation's analysis of it serves every state.
[[nodiscard]] SparseMatrix sparse_add(const SparseMatrix& a, const SparseMatrix& b);

// K + diag: the stored entries of K (zeros included), then (i, i, v) for
// each pair with v != 0.0 in list order. Repeated indices add up; a diagonal
// entry K did not store is created.
[[nodiscard]] SparseMatrix sparse_add_diagonal(const SparseMatrix& k,
                                               std::span<const std::pair<std::size_t, double>> diagonal);

// The rows and columns `kept` of the square K, in that order: entry (a, b)
// of the result is K(kept[a], kept[b]). `kept` must ascend strictly and lie
// below n (std::out_of_range otherwise). Stored entries stay stored.
[[nodiscard]] SparseMatrix principal_submatrix(const SparseMatrix& k, std::span<const std::size_t> kept);

// K + s·I over every row index of K.
[[nodiscard]] SparseMatrix sparse_add_uniform_diagonal(const SparseMatrix& k, double s);

// Adds each v to the stored (i, i) of K without changing the pattern: all or
// nothing. Returns false, with K unchanged, when any listed i has no stored
// diagonal entry; true otherwise (also for an empty list). Repeated indices
// add up. An i that is not a column of K throws std::out_of_range.
bool sparse_add_diagonal_inplace(SparseMatrix& k, std::span<const std::pair<std::size_t, double>> diagonal);

// Largest |K(j, j)| over the stored diagonal entries; 0.0 when there are none.
// NaN values are passed over.
[[nodiscard]] double sparse_max_abs_diagonal(const SparseMatrix& k);

// The median of |K(j, j)| over all j < nrows (a diagonal K does not store
// counts as 0.0), taking the upper middle value for an even count and
// ordering NaN after +inf; when that median is not > 0.0 the largest value
// instead. 0.0 for a matrix without rows. A result that is not > 0.0 means an
// entirely zero diagonal.
[[nodiscard]] double sparse_median_abs_diagonal(const SparseMatrix& k);

// Dense n × n copy (n = nrows) made symmetric: each stored (r, c, v) is
// written to (r, c) and to (c, r), columns in ascending order, so where K
// stores both (r, c) and (c, r) the entry of the higher column wins.
[[nodiscard]] Eigen::MatrixXd sparse_to_dense_symmetric(const SparseMatrix& k);

// A·B for A (n × m sparse) and B (dense, at least m rows, k columns): the
// n × k product. Columns of B are independent tasks on the process-wide pool;
// entries of B that are exactly 0.0 are skipped (a NaN is not). Throws
// std::out_of_range when B has fewer rows than A has columns (and k > 0).
[[nodiscard]] Eigen::MatrixXd spmm_sparse_dense(const SparseMatrix& a, const Eigen::MatrixXd& b);

// The same product written into `product`, whose storage is reused when it
// already has the product's shape: an iteration that forms a product of one
// shape each time allocates (and the system maps fresh pages) only once.
// `product` must not be B.
void spmm_sparse_dense_into(const SparseMatrix& a, const Eigen::MatrixXd& b, Eigen::MatrixXd& product);

// Cᵀ·K·C for K (n × n sparse, used as stored: no symmetry assumed) and C
// (dense n × r): the r × r congruence, both products on the pool. Throws
// std::out_of_range when C's row count differs from K's size.
[[nodiscard]] Eigen::MatrixXd reduce_with_sparse_k(const SparseMatrix& k, const Eigen::MatrixXd& c);

}  // namespace keld::sparse
