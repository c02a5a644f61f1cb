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
//
// `ReusableCholesky` is the same factorisation kept in one place for a
// sequence of matrices of one pattern: its storage and workspaces are
// allocated once and every factorisation overwrites the last.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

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

// One Cholesky factor of a fixed pattern, refactorised in place for each new
// set of values (the second-order solver's tangents): the factor's storage
// and the CHOLMOD workspaces of factorisation and solve are allocated once
// and kept. Owned by one solve and used from one thread at a time; movable,
// not copyable.
class ReusableCholesky {
 public:
  // A fresh analysis of K's pattern, or "Symbolic Cholesky failed: {}".
  [[nodiscard]] static std::expected<ReusableCholesky, std::string> create(const SparseMatrix& k);
  // On a shared analysis; allocates the factor and the workspaces
  // ("factorize_req: {}" or "solve_req: {}" when that fails), factorises
  // nothing yet.
  [[nodiscard]] static std::expected<ReusableCholesky, std::string> from_symbolic(const SymbolicCholesky& symbolic);

  ReusableCholesky(ReusableCholesky&&) noexcept;
  ReusableCholesky& operator=(ReusableCholesky&&) noexcept;
  ~ReusableCholesky();

  // Numeric Cholesky of K (the analysed pattern) into the kept storage;
  // true when `info()` is then `Success`. After a failure the factor is not
  // usable, and the next call starts from a fresh copy of the analysis.
  bool factorize(const SparseMatrix& k);
  // `Success` while the storage holds a successful factorisation;
  // `NotPositiveDefinite` after a failed one (or before the first, which is
  // not yet a factor).
  [[nodiscard]] SolverInfo info() const noexcept;

  // X for B with the last successful factorisation (std::logic_error when
  // there is none), or nothing when X is not finite.
  [[nodiscard]] std::optional<Eigen::MatrixXd> solve(const Eigen::MatrixXd& b);

  // `factorize`, then `solve`; when the factorisation fails the sparse LU of
  // K (no nudge).
  [[nodiscard]] std::optional<Eigen::MatrixXd> factorize_and_solve(const SparseMatrix& k, const Eigen::MatrixXd& b);

  [[nodiscard]] const SymbolicCholesky& symbolic() const noexcept;

  struct State;

 private:
  explicit ReusableCholesky(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace keld::sparse
