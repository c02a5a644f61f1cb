#pragma once
// The engine's linear solvers for K·X = B, sparse and square, and for the
// small dense reduced systems of the rigid-link path.
//
// Three solver wrappers, each prepared once (pattern analysed, values
// factorised), asked `info()` (a `SolverInfo`), then solved for one or many
// right-hand sides:
//   - `SparseCholesky` (sparse_cholesky.h): CHOLMOD, supernodal, on a fresh
//     or a shared symbolic analysis;
//   - `SparseLu` (sparse_lu.h): UMFPACK;
//   - `HeldFactor` (held_factor.h): a system with held DOFs, factorised on
//     its coupled free DOFs.
// The chains below string them together: Cholesky first, and when it fails
// a sparse LU, in some chains after a tiny relative diagonal nudge.
// Constrained DOFs are held by a large diagonal penalty, which keeps the
// matrix size and, where the diagonal is stored, its pattern.
//
// A solver gives a solution or nothing: the caller words the failure.
// Nothing is also the answer whenever a solution would hold a NaN or an
// infinity, and an LU whose pivot is exactly zero or not finite counts as
// failed (UMFPACK's "singular matrix" warning included): a vector of NaN is
// never handed on as a solution.
//
// Reuse when many systems share one pattern:
//   - `CachedSymbolicCholesky`: one symbolic analysis shared by any number of
//     numeric factorisations, also from several pool tasks at once (each
//     takes its own copy of the structure and its own CHOLMOD workspace);
//   - `ReusableCholesky` (sparse_cholesky.h): one factor refactorised again
//     and again in place (the nonlinear solver's tangents), with its
//     workspace kept between calls.
// A factorisation on a shared analysis requires the analysed pattern exactly
// (column pointers and row indices); another one is a caller error
// (std::logic_error), never a silently wrong factor.
//
// Threads: factorisations and solves run under the engine's own BLAS/OpenMP
// thread control (thread_settings.h): all cores for one large factorisation
// on the calling thread, one BLAS thread inside pool tasks.
//
// Sizes: B must have as many rows as K (std::invalid_argument otherwise); a
// constrained DOF not below the size of K or B throws std::out_of_range
// ("Matrix index out of bounds.").

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <Eigen/Core>

#include "functions/sparse/solver_info.h"
#include "functions/sparse/sparse_cholesky.h"
#include "functions/sparse/sparse_lu.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::sparse {

// K with the penalty 1e10 × max(max |diag K|, 1) added to the diagonal of
// every listed DOF (twice for a DOF listed twice; a missing diagonal entry
// is created), and f(d) = 0 in every column of f for each listed d. An
// empty list returns K unchanged and leaves f alone.
[[nodiscard]] SparseMatrix apply_penalty_bc_sparse(const SparseMatrix& k, Eigen::Ref<Eigen::MatrixXd> f,
                                                   std::span<const std::size_t> constrained);

// The same on the matrix alone.
[[nodiscard]] SparseMatrix apply_penalty_to_k(const SparseMatrix& k, std::span<const std::size_t> constrained);

// K + ν·I with ν = 1e-14 × the median absolute diagonal, so that an exactly
// zero pivot is moved off zero relative to the matrix's own scale. A matrix
// without rows, or whose diagonal is entirely zero, comes back unchanged.
[[nodiscard]] SparseMatrix nudge_diagonal_off_exact_zero(const SparseMatrix& k);

// K + 1e-14 × diag(max(|k_dd|, m)), m the median absolute diagonal: each
// diagonal nudged at its own scale. Where stiffnesses of very different
// sizes meet (a stiff stand-in beside ordinary members), the uniform nudge
// lies below the round-off of the stiff entries and an exactly zero pivot
// can stay; this one lifts it too. Unchanged where `nudge_diagonal_off_exact_zero`
// returns K unchanged.
[[nodiscard]] SparseMatrix nudge_diagonal_at_own_scale(const SparseMatrix& k);

// Cholesky of K (symmetric; its upper triangle is read); when it fails, the
// sparse LU of K as stored.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_cholesky(const SparseMatrix& k, const Eigen::MatrixXd& b);

// Cholesky only: nothing where the LU fallback would start.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_cholesky_only(const SparseMatrix& k,
                                                                        const Eigen::MatrixXd& b);

// What a sparse LU came to: `Success` (`solution` holds X), `Singular` (an
// error, a zero or non-finite pivot, or a non-finite solution) or `Aborted`
// (an internal failure such as running out of memory, caught here).
struct LuOutcome {
  SolverInfo info = SolverInfo::Singular;
  Eigen::MatrixXd solution;  // empty unless Success
};

// `SparseLu` of K as stored, and its solve of B, classified.
[[nodiscard]] LuOutcome solve_sparse_lu_classified(const SparseMatrix& k, const Eigen::MatrixXd& b);

// The solution, or nothing on any LU failure.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_lu(const SparseMatrix& k, const Eigen::MatrixXd& b);

// Dense LU with partial pivoting, for small dense blocks only (the reduced
// systems of the rigid-link path). Nothing when a pivot is exactly zero or
// not finite, or when the solution is not finite.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_dense_lu(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b);

// f copied, the penalty on the listed DOFs, then `solve_sparse_cholesky`.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_system(const SparseMatrix& k, const Eigen::MatrixXd& f,
                                                                 std::span<const std::size_t> constrained);

// One penalised matrix, one analysis and one numeric factorisation for every
// column of B (the listed rows of each column set to zero): the columns are
// solved as one dense block.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_system_multi_rhs(const SparseMatrix& k,
                                                                           const Eigen::MatrixXd& b,
                                                                           std::span<const std::size_t> constrained);

// Exact supports for the first-order solve: a copy of K in which every
// stored entry in a listed row or column is 0.0 (it stays stored) except the
// listed DOF's own diagonal, and f(d) = 0 in every column of f for each
// listed d. Each listed DOF keeps its diagonal and loses all coupling, so it
// solves to 0.0 when its diagonal is not zero. A listed DOF not below n
// throws std::out_of_range.
[[nodiscard]] SparseMatrix apply_direct_bc_sparse(const SparseMatrix& k, Eigen::Ref<Eigen::MatrixXd> f,
                                                  std::span<const std::size_t> constrained);

// The penalty chain of the first-order solve: the penalty on the listed
// DOFs, Cholesky only; when that fails, the penalised matrix nudged off an
// exactly zero pivot and the sparse LU. Nothing when the LU fails too.
[[nodiscard]] std::optional<Eigen::MatrixXd> solve_sparse_system_first_order(const SparseMatrix& k,
                                                                             const Eigen::MatrixXd& f,
                                                                             std::span<const std::size_t> constrained);

// Whether K with the penalty on the listed DOFs has a Cholesky factor, that
// is, is positive definite.
[[nodiscard]] bool is_positive_definite(const SparseMatrix& k, std::span<const std::size_t> constrained);

// Whether a tangent matrix is indefinite: true only when neither the tangent
// with the penalty on the listed DOFs nor that matrix shifted by
// σ = shift_share × max(max |diag K|, 1) on every diagonal entry has a
// Cholesky factor (shift_share 1e-8 where not given).
[[nodiscard]] bool tangent_is_indefinite(const SparseMatrix& tangent, std::span<const std::size_t> constrained);
[[nodiscard]] bool tangent_is_indefinite(const SparseMatrix& tangent, std::span<const std::size_t> constrained,
                                         double shift_share);

// A numeric Cholesky factor made from a `CachedSymbolicCholesky`, for any
// number of solves; it keeps its own reference to the analysis.
using CachedNumericalCholesky = SparseCholesky;

// A shared symbolic Cholesky analysis of one pattern. Cheap to copy (the
// analysis is reference-counted); immutable; usable from several threads.
class CachedSymbolicCholesky {
 public:
  explicit CachedSymbolicCholesky(SymbolicCholesky symbolic) : symbolic_(std::move(symbolic)) {}

  // The analysis of K's pattern, or "Symbolic Cholesky analysis failed: {}"
  // with the library's words.
  [[nodiscard]] static std::expected<CachedSymbolicCholesky, std::string> create(const SparseMatrix& k);

  [[nodiscard]] const SymbolicCholesky& symbolic() const noexcept { return symbolic_; }

  // Numeric Cholesky of K (the analysed pattern) and the solve of every
  // column of B; when the factorisation fails, the sparse LU of the nudged K.
  [[nodiscard]] std::optional<Eigen::MatrixXd> factorize_numerical_and_solve(const SparseMatrix& k,
                                                                             const Eigen::MatrixXd& b) const;

  // Numeric Cholesky of K (the analysed pattern), without any fallback:
  // nothing when it fails.
  [[nodiscard]] std::optional<CachedNumericalCholesky> factorize_cholesky_only(const SparseMatrix& k) const;

 private:
  SymbolicCholesky symbolic_;
};

}  // namespace keld::sparse
