#pragma once
// Sparse LU of a square K (UMFPACK: its default ordering, pivoting and
// iterative refinement), prepared once and solved for any number of
// right-hand sides.
//
// `prepare` analyses and factorises K; `info()` tells whether that worked:
// `Singular` when UMFPACK reports an error or a warning (its "singular
// matrix" status is only a warning to it), or when a pivot is exactly zero
// or not finite (a NaN entry gives a NaN pivot, which UMFPACK does not count
// as singular); `Aborted` when anything inside stops with an internal
// failure (out of memory, ...). A solution that is not finite is none.
//
// The factor keeps its own copy of K (the refinement reads it). Cheap to
// copy (the factor is shared); const solves may run from several threads at
// once.

#include <memory>
#include <optional>

#include <Eigen/Core>

#include "functions/sparse/solver_info.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::sparse {

class SparseLu {
 public:
  SparseLu() = default;
  // Factorises a copy of K (square; std::invalid_argument otherwise).
  [[nodiscard]] static SparseLu prepare(const SparseMatrix& k);

  [[nodiscard]] SolverInfo info() const noexcept { return info_; }

  // X for every column of B (K's row count; std::invalid_argument
  // otherwise), or nothing when X is not finite or UMFPACK's solve reports
  // an error. Only after a successful `prepare` (std::logic_error
  // otherwise); running out of memory throws.
  [[nodiscard]] std::optional<Eigen::MatrixXd> solve(const Eigen::MatrixXd& b) const;

  struct Factor;

 private:
  SolverInfo info_ = SolverInfo::Aborted;
  std::size_t dimension_ = 0;
  std::shared_ptr<const Factor> factor_;  // none for K without rows
};

}  // namespace keld::sparse
