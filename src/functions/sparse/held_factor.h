#pragma once
// A linear system K·X = F with some DOFs held at zero, factorised once on
// the DOFs that are actually solved for and then solved for any number of
// load columns.
//
// Left out of the factorisation:
//   - the held DOFs, solved to exactly 0.0 (supports; their load entries are
//     ignored, the reactions come from equilibrium afterwards);
//   - the DOFs coupled to no other DOF (no non-zero entry off the diagonal
//     of their column): each is solved on its own, x = f / k_dd, which is
//     exactly what the whole factorisation would give. These are the
//     warping DOFs of members without warping stiffness (a tiny diagonal
//     keeps them regular) and the DOFs nothing reaches, so a frame
//     factorises the system of its six DOFs per node. One without any
//     stiffness (k_dd = 0) solves to 0.0 unloaded; loaded, it is a mechanism
//     under load and the solve fails instead of returning a solution.
//
// The block of the remaining DOFs, K_ff, is factorised by Cholesky
// (`SparseCholesky`); when K_ff is not positive definite, by the sparse LU
// (`SparseLu`) of K_ff moved off an exactly zero pivot
// (`nudge_diagonal_off_exact_zero`, then, where a pivot is still exactly
// zero, `nudge_diagonal_at_own_scale`). So a mechanism gives a solution,
// which the statics check judges: one the load leaves alone solves as the
// rest of the structure does. A solution that is not finite is no
// solution.
//
// Solves may run from several threads at once on one factor.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "functions/sparse/solver_info.h"
#include "functions/sparse/sparse_cholesky.h"
#include "functions/sparse/sparse_lu.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::sparse {

// Which DOFs of an n × n system are solved for.
class FreeBlock {
 public:
  FreeBlock() = default;
  // `held`: DOFs fixed at zero, in any order, repeats allowed; each below n
  // (std::out_of_range "Matrix index out of bounds." otherwise).
  [[nodiscard]] static FreeBlock of(const SparseMatrix& k, std::span<const std::size_t> held);

  [[nodiscard]] std::size_t full_size() const noexcept { return full_size_; }
  // The DOFs solved for, ascending.
  [[nodiscard]] std::span<const std::size_t> free_dofs() const noexcept { return free_; }

  [[nodiscard]] SparseMatrix restrict_matrix(const SparseMatrix& k) const;
  // The rows of the free DOFs.
  [[nodiscard]] Eigen::MatrixXd restrict_rows(const Eigen::MatrixXd& f) const;
  // The DOFs coupled to no other one, ascending, and their diagonal entries.
  [[nodiscard]] std::span<const std::size_t> decoupled_dofs() const noexcept { return decoupled_; }
  // Full-length x at the decoupled DOFs (f / k_dd), 0.0 elsewhere; nothing
  // when F loads a decoupled DOF without stiffness.
  [[nodiscard]] std::optional<Eigen::MatrixXd> solve_decoupled(const Eigen::MatrixXd& f) const;

 private:
  std::size_t full_size_ = 0;
  std::vector<std::size_t> free_;
  std::vector<std::size_t> decoupled_;  // not held, no non-zero entry off the diagonal
  std::vector<double> decoupled_diagonal_;
};

class HeldFactor {
 public:
  // Factorises the free block of K (square). Never fails here: a block that
  // cannot be factorised at all (`info()` not `Success`) makes every solve
  // fail.
  [[nodiscard]] static HeldFactor factorise(const SparseMatrix& k, std::span<const std::size_t> held);

  // `Success` when the block was factorised (by Cholesky or by the LU), else
  // what the LU came to.
  [[nodiscard]] SolverInfo info() const noexcept;

  // X, full length, one column per column of F (F has K's row count;
  // std::invalid_argument otherwise), or nothing when the system has no
  // finite solution.
  [[nodiscard]] std::optional<Eigen::MatrixXd> solve(const Eigen::MatrixXd& f) const;

  // Whether the block was factorised by Cholesky (else the LU fallback).
  [[nodiscard]] bool is_cholesky() const noexcept { return cholesky_.info() == SolverInfo::Success; }
  [[nodiscard]] const FreeBlock& block() const noexcept { return block_; }

 private:
  FreeBlock block_;
  SparseCholesky cholesky_;
  SparseLu lu_;  // of the nudged block, when Cholesky failed
};

}  // namespace keld::sparse
