/*
 * Solves K·X = B through chains of attempts, and tests matrices for definiteness by whether a
 * Cholesky factor exists. The system solvers first hold the constrained DOFs with a diagonal
 * penalty and zero their loads in a copy of the right-hand side, then try Cholesky and fall back
 * to a sparse LU. Some chains nudge the diagonal before that LU, others pass the matrix as it
 * stands. Failure travels as an empty optional or a SolverInfo, while wrong sizes and indices
 * throw.
 */
#include "functions/sparse/linear_solvers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/LU>
#include <fmt/format.h>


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

SparseMatrix apply_penalty_bc_sparse(const SparseMatrix& k, Eigen::Ref<Eigen::MatrixXd> f,
                                     std::span<const std::size_t> constrained) {
  if (constrained.empty()) return k;
  // Checked before the first row is cleared, so a bad index throws with f untouched. The smaller
  // of the two sizes bounds the index for both K and f.
  require_in_range(constrained, std::min(k.nrows(), static_cast<std::size_t>(f.rows())));
  for (const std::size_t d : constrained) f.row(static_cast<Eigen::Index>(d)).setZero();
  return apply_penalty_to_k(k, constrained);
}

SparseMatrix apply_penalty_to_k(const SparseMatrix& k, std::span<const std::size_t> constrained) {
  if (constrained.empty()) return k;
  require_in_range(constrained, k.nrows());
  // A largest diagonal of 5e6 gives alpha = 5e16; one of 0.2 is raised to 1 and gives 1e10. The
  // floor keeps the penalty from vanishing on a matrix whose diagonal is zero.
  const double alpha = kPenaltyFactor * std::max(sparse_max_abs_diagonal(k), 1.0);
  std::vector<std::pair<std::size_t, double>> pairs;
  pairs.reserve(constrained.size());
  for (const std::size_t d : constrained) pairs.emplace_back(d, alpha);
  return sparse_add_diagonal(k, pairs);
}

SparseMatrix nudge_diagonal_off_exact_zero(const SparseMatrix& k) {
  if (k.nrows() == 0) return k;
  const double m = sparse_median_abs_diagonal(k);
  // Written as a negation so that a NaN median also returns K unchanged. A median of 2e6 gives a
  // nudge of 2e-8.
  if (!(m > 0.0)) return k;
  return sparse_add_uniform_diagonal(k, kNudgeFactor * m);
}

SparseMatrix nudge_diagonal_at_own_scale(const SparseMatrix& k) {
  if (k.nrows() == 0) return k;
  const double m = sparse_median_abs_diagonal(k);
  if (!(m > 0.0)) return k;
  std::vector<std::pair<std::size_t, double>> pairs;
  pairs.reserve(k.nrows());
  // One pair per row, with repeated diagonal entries summed first. Beside a median of 1e6, a
  // diagonal of 1e14 would lose the uniform nudge of 1e-8, since doubles of that size lie about
  // 0.016 apart; at its own scale it gets 1.
  for (std::size_t j = 0; j < k.nrows(); ++j) {
    double own = 0.0;
    if (j < k.ncols()) {
      const auto rows = k.col_rows(j);
      const auto values = k.col_values(j);
      for (std::size_t p = 0; p < rows.size(); ++p) {
        if (rows[p] == j) own += values[p];
      }
    }
    // A NaN diagonal keeps the median's nudge: std::max passes it over.
    pairs.emplace_back(j, kNudgeFactor * std::max(m, std::fabs(own)));
  }
  return sparse_add_diagonal(k, pairs);
}

std::optional<Eigen::MatrixXd> solve_sparse_cholesky_only(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  require_rows(k, b, "solve_sparse_cholesky_only");
  const SparseCholesky cholesky = SparseCholesky::prepare(k);
  if (cholesky.info() != SolverInfo::Success) return std::nullopt;
  return cholesky.solve(b);
}

std::optional<Eigen::MatrixXd> solve_sparse_cholesky(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  // The LU also takes over when the factorisation succeeds but its solve gives no solution.
  if (auto x = solve_sparse_cholesky_only(k, b)) return x;
  return solve_sparse_lu(k, b);
}

LuOutcome solve_sparse_lu_classified(const SparseMatrix& k, const Eigen::MatrixXd& b) {
  require_rows(k, b, "solve_sparse_lu");
  const SparseLu lu = SparseLu::prepare(k);
  if (lu.info() != SolverInfo::Success) return LuOutcome{lu.info(), {}};
  // Only the solve sits inside the try; what the factorisation came to has already been read from
  // info().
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
  // The explicit move matters: a member of a local is not moved implicitly on return, and the
  // whole matrix would be copied.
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
  // The matrix with rows (1, 1) and (1, 1) has pivots 1 and 0 and stops here, before the solve
  // would divide by zero.
  if (!pivots.allFinite() || (pivots.array() == 0.0).any()) return std::nullopt;
  return finite_or_none(lu.solve(b));
}

std::optional<Eigen::MatrixXd> solve_sparse_system(const SparseMatrix& k, const Eigen::MatrixXd& f,
                                                   std::span<const std::size_t> constrained) {
  require_rows(k, f, "solve_sparse_system");
  // The penalty step clears the constrained rows of the right-hand side it is given, so it works
  // on a copy of the caller's loads.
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
  // Entries are zeroed in place, so the pattern stays as it was. With DOF 1 of three marked,
  // (0,1), (2,1), (1,0) and (1,2) become 0.0 and (1,1) is kept. K must be square, as the marks are
  // counted by row and read by column too.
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
  // The nudge follows the median diagonal, which a few penalty entries barely move. Scaled by the
  // largest one, 1e-14 × 1e10 would shift every diagonal by about 1e-4 of K's own largest.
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
  // The penalised matrix is analysed, not K: the penalty may create diagonal entries, and the
  // factorisation needs exactly the analysed pattern. A failed analysis ends here with nothing,
  // whereas a failed numeric factorisation still reaches the LU inside the call below.
  const auto analysis = CachedSymbolicCholesky::create(penalised);
  if (!analysis) return std::nullopt;
  return analysis->factorize_numerical_and_solve(penalised, rhs);
}

bool is_positive_definite(const SparseMatrix& k, std::span<const std::size_t> constrained) {
  if (k.nrows() == 0) return true;
  const SparseMatrix penalised = apply_penalty_to_k(k, constrained);
  const auto symbolic = SymbolicCholesky::analyse(penalised);
  // A failed analysis counts as not positive definite.
  return symbolic && SparseCholesky::prepare(*symbolic, penalised).info() == SolverInfo::Success;
}

bool tangent_is_indefinite(const SparseMatrix& tangent, std::span<const std::size_t> constrained) {
  return tangent_is_indefinite(tangent, constrained, kDefinitenessShiftFactor);
}

bool tangent_is_indefinite(const SparseMatrix& tangent, std::span<const std::size_t> constrained,
                           double shift_share) {
  if (tangent.nrows() == 0) return false;
  // Measured before the penalty goes on. Taken afterwards, the shift would be 1e-8 × 1e10 = 100
  // times the tangent's own largest diagonal and would hide real indefiniteness. With m = 2e6 and
  // the default share the shift is 0.02, so an eigenvalue only slightly below zero does not count.
  const double m = sparse_max_abs_diagonal(tangent);
  const SparseMatrix penalised = apply_penalty_to_k(tangent, constrained);
  auto symbolic = SymbolicCholesky::analyse(penalised);
  if (symbolic && SparseCholesky::prepare(*symbolic, penalised).info() == SolverInfo::Success) return false;
  const SparseMatrix shifted =
      sparse_add_uniform_diagonal(penalised, shift_share * std::max(m, 1.0));
  // The shift adds no entry where every diagonal is stored: the analysis
  // serves the shifted matrix too.
  if (!symbolic || !symbolic->matches_pattern(shifted)) symbolic = SymbolicCholesky::analyse(shifted);
  // Any failure on the shifted matrix, its analysis included, is reported as indefinite.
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
  // Reached after a failed factorisation and also after a solve without a result. The nudge
  // applies to this fallback alone, so a Cholesky solution belongs to K itself.
  return solve_sparse_lu(nudge_diagonal_off_exact_zero(k), b);
}

std::optional<CachedNumericalCholesky> CachedSymbolicCholesky::factorize_cholesky_only(const SparseMatrix& k) const {
  SparseCholesky cholesky = SparseCholesky::prepare(symbolic_, k);
  // A factor that is returned therefore has info() equal to Success and can go straight to its
  // solves.
  if (cholesky.info() != SolverInfo::Success) return std::nullopt;
  return cholesky;
}

}  // namespace keld::sparse
