#pragma once
// Sparse Cholesky through CHOLMOD's 64-bit interface, reading our matrices in
// place.
//
// The factorisation is split the usual way: `SymbolicCholesky::analyse` once
// per sparsity pattern (fill-reducing ordering: AMD, or METIS where that
// fills less; supernodal structure), then `NumericCholesky::factorise` for each set of values on
// that pattern, then `solve` for any number of right-hand sides. A symbolic
// analysis is immutable and shared: numeric factorisations made from it on
// several threads at once each take their own copy of the structure and
// their own workspace.
//
// Threads: factorisation and solve run under a `NumericThreadScope`
// (functions/sparse/thread_settings.h) sized by the work the analysis counted:
// up to all usable processors for BLAS on a thread outside the pool's tasks,
// one inside a pool task, and the library's OpenMP loops serial. `ThreadUse::Environment` leaves the process
// environment's settings instead (for comparisons only).
//
// <cholmod.h> is included only by the .cpp files of this folder (through
// cholmod_internal.h, which also describes our matrices to CHOLMOD).

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <Eigen/Core>

#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/thread_settings.h"

namespace keld::sparse {

class ReusableCholesky;

// The symbolic Cholesky analysis of one sparsity pattern. Cheap to copy
// (shared, reference-counted); immutable; safe to use from several threads.
class SymbolicCholesky {
 public:
  // Analyses the pattern of K (square; only its upper triangle is read, the
  // matrix being symmetric). The error is CHOLMOD's description.
  [[nodiscard]] static std::expected<SymbolicCholesky, std::string> analyse(const SparseMatrix& k);

  // Dimension of the matrices this analysis is for.
  [[nodiscard]] std::size_t dimension() const noexcept;
  // Number of values of the supernodal factor L.
  [[nodiscard]] std::size_t factor_size() const noexcept;
  // Floating-point operations of one numeric factorisation, as the analysis
  // counts them; they set the BLAS threads a factorisation gets.
  [[nodiscard]] double factorisation_flops() const noexcept;
  // True when K has exactly the analysed pattern: the same size, column
  // pointers and row indices. Only such a matrix may be factorised on it.
  [[nodiscard]] bool matches_pattern(const SparseMatrix& k) const noexcept;
  // True when both handles share one analysis (not merely equal ones).
  [[nodiscard]] bool same_analysis(const SymbolicCholesky& other) const noexcept { return impl_ == other.impl_; }

  struct Impl;

 private:
  explicit SymbolicCholesky(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
  friend class NumericCholesky;
  friend class ReusableCholesky;
};

// A numeric Cholesky factor L·Lᵀ = K, ready for solves. Holds its own
// reference to the symbolic analysis it came from.
class NumericCholesky {
 public:
  // Factorises K, which must have the pattern `symbolic` was made for
  // (another pattern, even with the same column pointers, throws
  // std::logic_error; another size is an error value). A matrix that is not
  // positive definite (or any library failure) gives CHOLMOD's description
  // as the error.
  [[nodiscard]] static std::expected<NumericCholesky, std::string> factorise(const SymbolicCholesky& symbolic,
                                                                             const SparseMatrix& k,
                                                                             ThreadUse use = ThreadUse::Engine);

  // X with K·X = B for every column of B (B has K's dimension as its row
  // count; std::invalid_argument otherwise).
  [[nodiscard]] Eigen::MatrixXd solve(const Eigen::MatrixXd& b, ThreadUse use = ThreadUse::Engine) const;

  [[nodiscard]] std::size_t dimension() const noexcept;

  struct Impl;

 private:
  explicit NumericCholesky(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace keld::sparse
