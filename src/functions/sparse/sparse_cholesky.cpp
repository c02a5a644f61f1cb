/*
 * Solves sparse symmetric systems with CHOLMOD, either through a result object made by `prepare`
 * or through a holder that refactorises in the same storage. Both start from a symbolic analysis
 * of the pattern, compute the numeric factor on it and record the outcome in `info`, which `solve`
 * checks first. The holder keeps the library's common object, the factor and the solve workspaces
 * in one `State`, so `factorize` must come before `solve` and replaces the factor that earlier
 * solves used.
 */
#include "functions/sparse/sparse_cholesky.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "functions/sparse/cholmod_internal.h"
#include "functions/sparse/linear_solvers.h"
#include "functions/sparse/thread_settings.h"

namespace keld::sparse {

SparseCholesky SparseCholesky::prepare(const SparseMatrix& k) {
  // An empty matrix is settled before the analysis: `factor_` stays unset, and `solve` then
  // returns a 0 x m result for m right-hand sides.
  if (k.nrows() == 0 && k.ncols() == 0) {
    SparseCholesky empty;
    empty.info_ = SolverInfo::Success;
    return empty;
  }
  const auto analysis = SymbolicCholesky::analyse(k);
  // A default object carries `Aborted` and dimension 0, so the analysis' error text is dropped
  // here; `ReusableCholesky::create` passes it on.
  if (!analysis) return SparseCholesky();
  return prepare(*analysis, k);
}

SparseCholesky SparseCholesky::prepare(const SymbolicCholesky& analysis, const SparseMatrix& k) {
  // Compares sizes only; a different pattern of equal size passes this test and goes on to
  // `NumericCholesky::factorise`.
  if (k.nrows() != analysis.dimension() || k.ncols() != analysis.dimension()) {
    throw std::logic_error(fmt::format("SparseCholesky: a {} x {} matrix on an analysis of size {}", k.nrows(),
                                       k.ncols(), analysis.dimension()));
  }
  SparseCholesky out;
  out.dimension_ = k.nrows();
  auto factor = NumericCholesky::factorise(analysis, k);
  if (!factor) {
    // Whatever stopped the numeric step, the caller sees this one status.
    out.info_ = SolverInfo::NotPositiveDefinite;
    return out;
  }
  out.factor_ = std::move(*factor);
  out.info_ = SolverInfo::Success;
  return out;
}

std::optional<Eigen::MatrixXd> SparseCholesky::solve(const Eigen::MatrixXd& b) const {
  if (info_ != SolverInfo::Success) throw std::logic_error("SparseCholesky::solve without a successful factorisation");
  if (static_cast<std::size_t>(b.rows()) != dimension_) {
    throw std::invalid_argument(
        fmt::format("SparseCholesky: right-hand side with {} rows for a matrix of size {}", b.rows(), dimension_));
  }
  // `Success` without a factor comes only from the 0 x 0 case of `prepare`.
  if (!factor_) return Eigen::MatrixXd(0, b.cols());
  Eigen::MatrixXd x = factor_->solve(b);
  if (!x.allFinite()) return std::nullopt;
  return x;
}

struct ReusableCholesky::State {
  explicit State(SymbolicCholesky s) : symbolic(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The body runs before the members are destroyed, so `common` is still alive for these calls.
  // They accept null pointers, so a `State` that `from_symbolic` gives up half-built is released
  // the same way.
  ~State() {
    cholmod_l_free_dense(&x, common.get());
    cholmod_l_free_dense(&y, common.get());
    cholmod_l_free_dense(&e, common.get());
    cholmod_l_free_factor(&factor, common.get());
  }

  // A fresh numeric-ready copy of the shared analysis' structure.
  bool copy_structure() {
    detail::CholmodCommon::clear_error();
    // Frees the old factor so that a repeated call does not leak it.
    cholmod_l_free_factor(&factor, common.get());
    factor = cholmod_l_copy_factor(symbolic.impl_->factor, common.get());
    return factor != nullptr;
  }

  SymbolicCholesky symbolic;
  detail::CholmodCommon common;  // kept: its workspace serves every refactorisation
  // Null after a failed factorisation, which tells `factorize` to copy the structure again.
  cholmod_factor* factor = nullptr;
  SolverInfo info = SolverInfo::NotPositiveDefinite;  // no factor before the first factorisation
  // The solve's workspaces, reused by cholmod_l_solve2 while their shapes fit.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
};

ReusableCholesky::ReusableCholesky(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here because deleting a `State` needs its complete type, which the header only
// declares. A moved-from object has a null state and may only be assigned to or destroyed.
ReusableCholesky::ReusableCholesky(ReusableCholesky&&) noexcept = default;
ReusableCholesky& ReusableCholesky::operator=(ReusableCholesky&&) noexcept = default;
ReusableCholesky::~ReusableCholesky() = default;

std::expected<ReusableCholesky, std::string> ReusableCholesky::create(const SparseMatrix& k) {
  auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) return std::unexpected(fmt::format("Symbolic Cholesky failed: {}", symbolic.error()));
  return from_symbolic(*symbolic);
}

std::expected<ReusableCholesky, std::string> ReusableCholesky::from_symbolic(const SymbolicCholesky& symbolic) {
  auto state = std::make_unique<State>(symbolic);
  cholmod_common* c = state->common.get();
  const std::size_t n = symbolic.dimension();
  if (!state->copy_structure() || cholmod_l_allocate_work(n, 2 * n, n, c) == 0) {
    return std::unexpected(fmt::format("factorize_req: {}", detail::cholmod_status_text(*state->common)));
  }
  detail::CholmodCommon::clear_error();
  // Sized for one right-hand side; the library replaces it when a solve has another number of
  // columns.
  state->x = cholmod_l_allocate_dense(n, 1, n, CHOLMOD_REAL, c);
  if (state->x == nullptr) {
    return std::unexpected(fmt::format("solve_req: {}", detail::cholmod_status_text(*state->common)));
  }
  return ReusableCholesky(std::move(state));
}

const SymbolicCholesky& ReusableCholesky::symbolic() const noexcept { return state_->symbolic; }

SolverInfo ReusableCholesky::info() const noexcept { return state_->info; }

bool ReusableCholesky::factorize(const SparseMatrix& k) {
  State& s = *state_;
  // Thrown before `info` changes, so an earlier successful factorisation stays usable.
  if (!s.symbolic.matches_pattern(k)) {
    throw std::logic_error("ReusableCholesky::factorize: the matrix pattern is not the one the analysis was made for");
  }
  // Set before any work, so that an early return cannot leave the `Success` of an earlier matrix
  // standing.
  s.info = SolverInfo::NotPositiveDefinite;
  if (!detail::values_finite(k)) return false;
  // A failed factorisation leaves the factor in a state of the library's
  // choosing: start again from the analysis.
  if (s.factor == nullptr && !s.copy_structure()) {
    s.info = SolverInfo::Aborted;
    return false;
  }
  const NumericThreadScope threads(ThreadUse::Engine, s.symbolic.factorisation_flops());
  cholmod_sparse a = cholmod_view(k, 1);
  detail::CholmodCommon::clear_error();
  const int ok = cholmod_l_factorize(&a, s.factor, s.common.get());
  if (!detail::factorisation_succeeded(ok, s.common, s.factor)) {
    // Only a library status other than OK or "not positive definite", such as out of memory, turns
    // the failure into `Aborted`.
    if (s.common.status() != CHOLMOD_OK && s.common.status() != CHOLMOD_NOT_POSDEF) s.info = SolverInfo::Aborted;
    cholmod_l_free_factor(&s.factor, s.common.get());
    return false;
  }
  s.info = SolverInfo::Success;
  return true;
}

std::optional<Eigen::MatrixXd> ReusableCholesky::solve(const Eigen::MatrixXd& b) {
  State& s = *state_;
  if (s.info != SolverInfo::Success) throw std::logic_error("ReusableCholesky::solve without a successful factorisation");
  if (static_cast<std::size_t>(b.rows()) != s.symbolic.dimension()) {
    throw std::invalid_argument(fmt::format("ReusableCholesky::solve: right-hand side with {} rows for a factor of size {}",
                                            b.rows(), s.symbolic.dimension()));
  }
  if (b.cols() == 0) return Eigen::MatrixXd(b.rows(), 0);
  // Four operations per factor entry and column: a multiply and an add in each of the two
  // triangular solves. With 1,000,000 entries and 3 columns the estimate is 12,000,000.
  const NumericThreadScope threads(ThreadUse::Engine,
                                   4.0 * s.symbolic.impl_->factor_nonzeros * static_cast<double>(b.cols()));
  cholmod_dense rhs = cholmod_dense_view(b);
  detail::CholmodCommon::clear_error();
  if (cholmod_l_solve2(CHOLMOD_A, s.factor, &rhs, nullptr, &s.x, nullptr, &s.y, &s.e, s.common.get()) == 0) {
    throw std::runtime_error(fmt::format("CHOLMOD solve failed: {}", detail::cholmod_status_text(*s.common)));
  }
  Eigen::MatrixXd x = dense_from_solver_mat(*s.x);
  if (!x.allFinite()) return std::nullopt;
  return x;
}

// The LU also steps in when the Cholesky solution is not finite. `info()` keeps describing the
// Cholesky, so it may be other than `Success` although a solution came back; a wrong pattern still
// throws.
std::optional<Eigen::MatrixXd> ReusableCholesky::factorize_and_solve(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  if (factorize(k)) {
    if (auto x = solve(b)) return x;
  }
  return solve_sparse_lu(k, b);
}

}  // namespace keld::sparse
