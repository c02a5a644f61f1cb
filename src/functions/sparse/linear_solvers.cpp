#include "functions/sparse/linear_solvers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/LU>
#include <fmt/format.h>

#include "functions/sparse/cholmod_internal.h"
#include "functions/sparse/thread_settings.h"

namespace keld::sparse {

namespace {

constexpr double kPenaltyFactor = 1.0e10;
constexpr double kNudgeFactor = 1.0e-14;
constexpr double kDefinitenessShiftFactor = 1.0e-8;

void require_rows(const SparseMatrix& k, const Eigen::MatrixXd& b, const char* who) {
  if (k.nrows() != k.ncols()) throw std::invalid_argument(fmt::format("{}: the matrix is not square", who));
  if (static_cast<std::size_t>(b.rows()) != k.nrows()) {
    throw std::invalid_argument(
        fmt::format("{}: right-hand side with {} rows for a matrix of size {}", who, b.rows(), k.nrows()));
  }
}

void require_in_range(std::span<const std::size_t> constrained, std::size_t n) {
  for (const std::size_t d : constrained) {
    if (d >= n) throw std::out_of_range("Matrix index out of bounds.");
  }
}

// The solution when it is one: a NaN or an infinity anywhere makes it none.
std::optional<Eigen::MatrixXd> finite_or_none(Eigen::MatrixXd x) {
  if (!x.allFinite()) return std::nullopt;
  return x;
}

}  // namespace

double penalty_value(const SparseMatrix& k) { return kPenaltyFactor * std::max(sparse_max_abs_diagonal(k), 1.0); }

SparseMatrix apply_penalty_bc_sparse(const SparseMatrix& k, Eigen::Ref<Eigen::MatrixXd> f,
                                     std::span<const std::size_t> constrained) {
  if (constrained.empty()) return k;
  require_in_range(constrained, std::min(k.nrows(), static_cast<std::size_t>(f.rows())));
  for (const std::size_t d : constrained) f.row(static_cast<Eigen::Index>(d)).setZero();
  return apply_penalty_to_k(k, constrained);
}

SparseMatrix apply_penalty_to_k(const SparseMatrix& k, std::span<const std::size_t> constrained) {
  if (constrained.empty()) return k;
  require_in_range(constrained, k.nrows());
  const double alpha = penalty_value(k);
  std::vector<std::pair<std::size_t, double>> pairs;
  pairs.reserve(constrained.size());
  for (const std::size_t d : constrained) pairs.emplace_back(d, alpha);
  return sparse_add_diagonal(k, pairs);
}

SparseMatrix nudge_diagonal_off_exact_zero(const SparseMatrix& k) {
  if (k.nrows() == 0) return k;
  const double m = sparse_median_abs_diagonal(k);
  if (!(m > 0.0)) return k;
  return sparse_add_uniform_diagonal(k, kNudgeFactor * m);
}

std::optional<Eigen::MatrixXd> solve_sparse_cholesky_only(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  require_rows(k, b, "solve_sparse_cholesky_only");
  const SparseCholesky cholesky = SparseCholesky::prepare(k);
  if (cholesky.info() != SolverInfo::Success) return std::nullopt;
  return cholesky.solve(b);
}

std::optional<Eigen::MatrixXd> solve_sparse_cholesky(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  if (auto x = solve_sparse_cholesky_only(k, b)) return x;
  return solve_sparse_lu(k, b);
}

LuOutcome solve_sparse_lu_classified(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  require_rows(k, b, "solve_sparse_lu");
  const SparseLu lu = SparseLu::prepare(k);
  if (lu.info() != SolverInfo::Success) return LuOutcome{lu.info(), {}};
  try {
    std::optional<Eigen::MatrixXd> x = lu.solve(b);
    if (!x) return LuOutcome{SolverInfo::Singular, {}};
    return LuOutcome{SolverInfo::Success, std::move(*x)};
  } catch (const std::exception&) {
    // Running out of memory in the middle of the solve: the caller only
    // learns that the LU did not come through.
    return LuOutcome{SolverInfo::Aborted, {}};
  }
}

std::optional<Eigen::MatrixXd> solve_sparse_lu(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  LuOutcome outcome = solve_sparse_lu_classified(k, b);
  if (outcome.info != SolverInfo::Success) return std::nullopt;
  return std::move(outcome.solution);
}

std::optional<Eigen::MatrixXd> solve_dense_lu(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  if (a.rows() != a.cols() || b.rows() != a.rows()) {
    throw std::invalid_argument(fmt::format("solve_dense_lu: a {} x {} matrix with a right-hand side of {} rows",
                                            a.rows(), a.cols(), b.rows()));
  }
  if (a.rows() == 0) return Eigen::MatrixXd(0, b.cols());
  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
  // Partial pivoting takes the largest entry of each column: a zero pivot
  // means a singular matrix, a non-finite one a matrix holding NaN or inf.
  const auto pivots = lu.matrixLU().diagonal();
  if (!pivots.allFinite() || (pivots.array() == 0.0).any()) return std::nullopt;
  return finite_or_none(lu.solve(b));
}

std::optional<Eigen::MatrixXd> solve_sparse_system(const SparseMatrix& k, const Eigen::MatrixXd& f,
                                                   std::span<const std::size_t> constrained) {
  require_rows(k, f, "solve_sparse_system");
  Eigen::MatrixXd rhs = f;
  const SparseMatrix penalised = apply_penalty_bc_sparse(k, rhs, constrained);
  return solve_sparse_cholesky(penalised, rhs);
}

SparseMatrix apply_direct_bc_sparse(const SparseMatrix& k, Eigen::Ref<Eigen::MatrixXd> f,
                                    std::span<const std::size_t> constrained) {
  SparseMatrix out = k;
  if (constrained.empty()) return out;
  std::vector<unsigned char> marked(k.nrows(), 0);
  for (const std::size_t d : constrained) {
    if (d >= k.nrows() || static_cast<Eigen::Index>(d) >= f.rows()) {
      throw std::out_of_range("Matrix index out of bounds.");
    }
    marked[d] = 1;
    f.row(static_cast<Eigen::Index>(d)).setZero();
  }
  const std::span<const std::size_t> col_ptr = out.col_ptr();
  const std::span<const std::size_t> rows = out.row_indices();
  const std::span<double> values = out.values_mut();
  for (std::size_t c = 0; c < out.ncols(); ++c) {
    for (std::size_t p = col_ptr[c]; p < col_ptr[c + 1]; ++p) {
      const std::size_t r = rows[p];
      if (r == c && marked[c] != 0) continue;
      if (marked[r] != 0 || marked[c] != 0) values[p] = 0.0;
    }
  }
  return out;
}

std::optional<Eigen::MatrixXd> solve_sparse_system_first_order(const SparseMatrix& k, const Eigen::MatrixXd& f,
                                                               std::span<const std::size_t> constrained) {
  require_rows(k, f, "solve_sparse_system_first_order");
  Eigen::MatrixXd rhs = f;
  const SparseMatrix penalised = apply_penalty_bc_sparse(k, rhs, constrained);
  if (auto u = solve_sparse_cholesky_only(penalised, rhs)) return u;
  return solve_sparse_lu(nudge_diagonal_off_exact_zero(penalised), rhs);
}

std::optional<Eigen::MatrixXd> solve_sparse_system_multi_rhs(const SparseMatrix& k, const Eigen::MatrixXd& b,
                                                             std::span<const std::size_t> constrained) {
  require_rows(k, b, "solve_sparse_system_multi_rhs");
  const SparseMatrix penalised = apply_penalty_to_k(k, constrained);
  Eigen::MatrixXd rhs = b;
  if (b.cols() > 0) {
    require_in_range(constrained, k.nrows());
    for (const std::size_t d : constrained) rhs.row(static_cast<Eigen::Index>(d)).setZero();
  }
  if (k.nrows() == 0) return rhs;
  const auto analysis = CachedSymbolicCholesky::create(penalised);
  if (!analysis) return std::nullopt;
  return analysis->factorize_numerical_and_solve(penalised, rhs);
}

bool tangent_is_indefinite(const SparseMatrix& tangent, std::span<const std::size_t> constrained) {
  if (tangent.nrows() == 0) return false;
  const double m = sparse_max_abs_diagonal(tangent);
  const SparseMatrix penalised = apply_penalty_to_k(tangent, constrained);
  auto symbolic = SymbolicCholesky::analyse(penalised);
  if (symbolic && SparseCholesky::prepare(*symbolic, penalised).info() == SolverInfo::Success) return false;
  const SparseMatrix shifted =
      sparse_add_uniform_diagonal(penalised, kDefinitenessShiftFactor * std::max(m, 1.0));
  // The shift adds no entry where every diagonal is stored: the analysis
  // serves the shifted matrix too.
  if (!symbolic || !symbolic->matches_pattern(shifted)) symbolic = SymbolicCholesky::analyse(shifted);
  return !(symbolic && SparseCholesky::prepare(*symbolic, shifted).info() == SolverInfo::Success);
}

// ---------------------------------------------------------------------------
// Cached factorisations

std::expected<CachedSymbolicCholesky, std::string> CachedSymbolicCholesky::create(const SparseMatrix& k) {
  auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) return std::unexpected(fmt::format("Symbolic Cholesky analysis failed: {}", symbolic.error()));
  return CachedSymbolicCholesky(std::move(*symbolic));
}

std::optional<Eigen::MatrixXd> CachedSymbolicCholesky::factorize_numerical_and_solve(const SparseMatrix& k,
                                                                                     const Eigen::MatrixXd& b) const {
  require_rows(k, b, "factorize_numerical_and_solve");
  const SparseCholesky cholesky = SparseCholesky::prepare(symbolic_, k);
  if (cholesky.info() == SolverInfo::Success) {
    if (auto x = cholesky.solve(b)) return x;
  }
  return solve_sparse_lu(nudge_diagonal_off_exact_zero(k), b);
}

std::optional<CachedNumericalCholesky> CachedSymbolicCholesky::factorize_cholesky_only(const SparseMatrix& k) const {
  SparseCholesky cholesky = SparseCholesky::prepare(symbolic_, k);
  if (cholesky.info() != SolverInfo::Success) return std::nullopt;
  return cholesky;
}

// ---------------------------------------------------------------------------
// Reusable factor

struct ReusableCholesky::State {
  explicit State(SymbolicCholesky s) : symbolic(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    cholmod_l_free_dense(&x, common.get());
    cholmod_l_free_dense(&y, common.get());
    cholmod_l_free_dense(&e, common.get());
    cholmod_l_free_factor(&factor, common.get());
  }

  // A fresh numeric-ready copy of the shared analysis' structure.
  bool copy_structure() {
    detail::CholmodCommon::clear_error();
    cholmod_l_free_factor(&factor, common.get());
    factor = cholmod_l_copy_factor(symbolic.impl_->factor, common.get());
    return factor != nullptr;
  }

  SymbolicCholesky symbolic;
  detail::CholmodCommon common;  // kept: its workspace serves every refactorisation
  cholmod_factor* factor = nullptr;
  SolverInfo info = SolverInfo::NotPositiveDefinite;  // no factor before the first factorisation
  // The solve's workspaces, reused by cholmod_l_solve2 while their shapes fit.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
};

ReusableCholesky::ReusableCholesky(std::unique_ptr<State> state) : state_(std::move(state)) {}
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
  if (!s.symbolic.matches_pattern(k)) {
    throw std::logic_error("ReusableCholesky::factorize: the matrix pattern is not the one the analysis was made for");
  }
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
  const NumericThreadScope threads(ThreadUse::Engine,
                                   4.0 * s.symbolic.impl_->factor_nonzeros * static_cast<double>(b.cols()));
  cholmod_dense rhs = cholmod_dense_view(b);
  detail::CholmodCommon::clear_error();
  if (cholmod_l_solve2(CHOLMOD_A, s.factor, &rhs, nullptr, &s.x, nullptr, &s.y, &s.e, s.common.get()) == 0) {
    throw std::runtime_error(fmt::format("CHOLMOD solve failed: {}", detail::cholmod_status_text(*s.common)));
  }
  return finite_or_none(dense_from_solver_mat(*s.x));
}

std::optional<Eigen::MatrixXd> ReusableCholesky::factorize_and_solve(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  if (factorize(k)) {
    if (auto x = solve(b)) return x;
  }
  return solve_sparse_lu(k, b);
}

}  // namespace keld::sparse
