#pragma once
// Sparse Cholesky of a symmetric K (CHOLMOD, supernodal; its upper triangle
// is read), prepared once and solved for any number of right-hand sides.
//
// `prepare` analyses K's pattern and factorises K, or factorises K on a
// shared analysis of its pattern (`SymbolicCholesky`, made once for many
// matrices of one pattern, also from several pool tasks at once); `info()`
// tells whether that worked: `NotPositiveDefinite` when the numeric
// factorisation fails (values without a factor, a value that is not finite,
// or the library running out of memory), `Aborted` when the analysis of the
// pattern failed. A solution that is not finite is none.
//
// Cheap to copy (the factor is shared); const solves may run from several
// threads at once.

#include <cstddef>
#include <optional>

#include <Eigen/Core>

#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/solver_info.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::sparse {

class SparseCholesky {
 public:
  SparseCholesky() = default;
  // A fresh analysis of K's pattern (K square), then the factorisation.
  [[nodiscard]] static SparseCholesky prepare(const SparseMatrix& k);
  // On `analysis`, which must be of K's pattern exactly (size, column
  // pointers and row indices; another one is std::logic_error, never a
  // silently wrong factor).
  [[nodiscard]] static SparseCholesky prepare(const SymbolicCholesky& analysis, const SparseMatrix& k);

  [[nodiscard]] SolverInfo info() const noexcept { return info_; }

  // X for every column of B (K's row count; std::invalid_argument
  // otherwise), or nothing when X is not finite. Only after a successful
  // `prepare` (std::logic_error otherwise).
  [[nodiscard]] std::optional<Eigen::MatrixXd> solve(const Eigen::MatrixXd& b) const;

  [[nodiscard]] std::size_t dimension() const noexcept { return dimension_; }

 private:
  SolverInfo info_ = SolverInfo::Aborted;
  std::size_t dimension_ = 0;
  std::optional<NumericCholesky> factor_;  // none for K without rows
};

}  // namespace keld::sparse
