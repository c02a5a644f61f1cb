#include "functions/eigen/eigen_solver.h"

#include <fmt/format.h>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <ranges>
#include <stdexcept>
#include <vector>

#include "base/cancellation.h"
#include "base/number_format.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/linear_solvers.h"
#include "models/results/message_codes.h"

namespace keld::eigen {

namespace {

// The start block's generator: a 64-bit linear congruential state, the top
// 53 bits of each new state mapped to [−0.5, 0.5).
constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;
constexpr std::uint64_t kIncrement = 0x14057b7ef767814fULL;

// A column survives orthonormalisation when its remainder exceeds this part
// of its own norm.
constexpr double kDropRatio = 1e-9;
// A column whose norm fell below this part of itself while projected out
// of the basis is projected out once more: a column whose part outside the
// basis is 1e-10 of its norm keeps only a few digits of it after one pass.
constexpr double kReorthogonalise = 0.7071067811865476;
// Columns orthonormalised together against the basis kept before them.
constexpr Eigen::Index kPanel = 8;
// Rows per task of the products with the block: fixed, so that the partial
// sums, and the order they are added in, do not depend on the number of
// threads.
constexpr Eigen::Index kRowChunk = 1024;
// The shift is this part of tr K / tr B.
constexpr double kShiftRatio = 1e-6;
// How many ulps of the largest wanted Ritz value a Ritz value may still
// move by once it has settled: the round-off of the projected problem.
constexpr double kRoundOffUlps = 100.0;

// Ascending with a NaN after every number: a strict weak ordering, so a
// stable sort keeps ties (and NaNs) in their incoming order.
bool less_nan_last(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

void require_square_pair(const sparse::SparseMatrix& k, const sparse::SparseMatrix& b) {
  if (k.nrows() != k.ncols()) {
    throw std::invalid_argument(
        fmt::format("Eigen solve: K must be square, got {} rows and {} columns.", k.nrows(), k.ncols()));
  }
  if (b.nrows() != k.nrows() || b.ncols() != k.ncols()) {
    throw std::invalid_argument(fmt::format("Eigen solve: B ({} × {}) must have the order of K ({} × {}).", b.nrows(),
                                            b.ncols(), k.nrows(), k.ncols()));
  }
}

// Modified Gram-Schmidt: v less its part along each basis column in turn,
// each projection taken from the remainder so far.
void project_out(const Eigen::Ref<const Eigen::MatrixXd>& basis, Eigen::Ref<Eigen::VectorXd> v) {
  for (Eigen::Index q = 0; q < basis.cols(); ++q) {
    const double c = basis.col(q).dot(v);
    v.noalias() -= c * basis.col(q);
  }
}

std::size_t row_chunk_count(Eigen::Index rows) { return static_cast<std::size_t>((rows + kRowChunk - 1) / kRowChunk); }

// body(chunk, first, count) for the fixed chunks of `rows` rows, as tasks
// of the pool.
template <typename Body>
void for_row_chunks(Eigen::Index rows, Body&& body) {
  parallel::parallel_for(row_chunk_count(rows), [&](std::size_t c) {
    const Eigen::Index first = static_cast<Eigen::Index>(c) * kRowChunk;
    body(c, first, std::min(kRowChunk, rows - first));
  });
}

// Qᵀ V as the sum, in chunk order, of the chunks' own products.
Eigen::MatrixXd transpose_times(const Eigen::Ref<const Eigen::MatrixXd>& q,
                                const Eigen::Ref<const Eigen::MatrixXd>& v) {
  std::vector<Eigen::MatrixXd> partial(row_chunk_count(q.rows()));
  for_row_chunks(q.rows(), [&](std::size_t chunk, Eigen::Index first, Eigen::Index count) {
    partial[chunk].noalias() = q.middleRows(first, count).transpose() * v.middleRows(first, count);
  });
  Eigen::MatrixXd product = Eigen::MatrixXd::Zero(q.cols(), v.cols());
  for (const Eigen::MatrixXd& p : partial) product += p;
  return product;
}

// V less its part along the orthonormal columns of Q, V −= Q (Qᵀ V): classical
// Gram-Schmidt for a block.
void project_block_out(const Eigen::Ref<const Eigen::MatrixXd>& q, Eigen::Ref<Eigen::MatrixXd> v) {
  const Eigen::MatrixXd coefficients = transpose_times(q, v);
  for_row_chunks(q.rows(), [&](std::size_t, Eigen::Index first, Eigen::Index count) {
    v.middleRows(first, count).noalias() -= q.middleRows(first, count) * coefficients;
  });
}

// Orthonormalises Y's columns in place, the kept ones moved to the front in
// order, and drops the rest. `keep(remainder, norm)` decides on a column
// from its remainder after projection and its norm before.
//
// Columns go a panel at a time: the panel is projected out of the basis kept
// so far by two block products (classical Gram-Schmidt twice keeps it
// orthogonal to round-off), then each column out of the panel's own kept
// columns (modified Gram-Schmidt); a column that lost most of its norm there
// is projected out of the whole basis once more. The block products read the
// basis once a panel instead of once a column, and working in Y's own
// storage keeps the solver's iteration free of block-sized allocations.
template <typename Keep>
Eigen::MatrixXd orthonormalize_in_place(Eigen::MatrixXd y, bool second_pass, Keep keep) {
  Eigen::Index kept = 0;
  std::array<double, kPanel> norms{};
  for (Eigen::Index first = 0; first < y.cols(); first += kPanel) {
    const Eigen::Index width = std::min(kPanel, y.cols() - first);
    auto panel = y.middleCols(first, width);
    for (Eigen::Index i = 0; i < width; ++i) norms[static_cast<std::size_t>(i)] = panel.col(i).norm();
    if (kept > 0) {
      // The basis lies left of the panel: no column is both. A second pass
      // only when a column lost most of its norm in the first.
      for (int pass = 0; pass < 2; ++pass) {
        project_block_out(y.leftCols(kept), panel);
        bool kept_most = true;
        for (Eigen::Index i = 0; i < width; ++i) {
          kept_most = kept_most && !(panel.col(i).norm() < kReorthogonalise * norms[static_cast<std::size_t>(i)]);
        }
        if (kept_most) break;
      }
    }
    const Eigen::Index panel_start = kept;
    for (Eigen::Index i = 0; i < width; ++i) {
      auto v = y.col(first + i);
      const double entry = v.norm();
      project_out(y.middleCols(panel_start, kept - panel_start), v);
      double r = v.norm();
      if (second_pass && r < kReorthogonalise * entry) {
        project_block_out(y.leftCols(kept), v);
        r = v.norm();
      }
      if (!keep(r, norms[static_cast<std::size_t>(i)])) continue;
      if (kept != first + i) {
        y.col(kept) = v / r;
      } else {
        v /= r;
      }
      ++kept;
    }
  }
  if (kept < y.cols()) y.conservativeResize(Eigen::NoChange, kept);
  return y;
}

bool all_stored_zero(const sparse::SparseMatrix& m) {
  return std::ranges::all_of(m.values(), [](double v) { return v == 0.0; });
}

}  // namespace

sparse::SparseMatrix reduce_to_free(const sparse::SparseMatrix& m,
                                    std::span<const std::optional<std::size_t>> free_index, std::size_t nf) {
  auto assembler = sparse::SparseAssembler::with_capacity(nf, m.nnz());
  const std::size_t columns = std::min(m.ncols(), free_index.size());
  for (std::size_t c = 0; c < columns; ++c) {
    const auto fc = free_index[c];
    if (!fc) continue;
    const auto rows = m.col_rows(c);
    const auto values = m.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      if (rows[p] >= free_index.size()) continue;
      if (const auto fr = free_index[rows[p]]) assembler.add(*fr, *fc, values[p]);
    }
  }
  return assembler.to_csc();
}

sparse::SparseMatrix build_shifted(const sparse::SparseMatrix& a, const sparse::SparseMatrix& b, double sigma) {
  auto assembler = sparse::SparseAssembler::with_capacity(a.nrows(), a.nnz() + b.nnz());
  for (std::size_t c = 0; c < a.ncols(); ++c) {
    const auto rows = a.col_rows(c);
    const auto values = a.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) assembler.add(rows[p], c, values[p]);
  }
  for (std::size_t c = 0; c < b.ncols(); ++c) {
    const auto rows = b.col_rows(c);
    const auto values = b.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) assembler.add(rows[p], c, sigma * values[p]);
  }
  return assembler.to_csc();
}

double sparse_diag_trace(const sparse::SparseMatrix& m) {
  double trace = 0.0;
  for (std::size_t c = 0; c < m.ncols(); ++c) {
    const auto rows = m.col_rows(c);
    const auto values = m.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      if (rows[p] == c) trace += values[p];
    }
  }
  return trace;
}

Eigen::MatrixXd orthonormalize(Eigen::MatrixXd y) {
  // A zero column is skipped and a NaN norm fails the drop test.
  return orthonormalize_in_place(std::move(y), false,
                                 [](double r, double n0) { return n0 != 0.0 && r > kDropRatio * n0; });
}

Eigen::MatrixXd orthonormalize_independent(Eigen::MatrixXd y) {
  return orthonormalize_in_place(std::move(y), true, [](double r, double) { return r > 0.0 && std::isfinite(r); });
}

std::expected<std::pair<std::vector<double>, Eigen::MatrixXd>, std::string> reduced_generalized_eig(
    const Eigen::MatrixXd& kr, const Eigen::MatrixXd& br) {
  const Eigen::Index m = kr.rows();
  const Eigen::LLT<Eigen::MatrixXd> llt(kr);
  // Eigen's pivot test lets a NaN through; a factor that is not finite is no
  // factor.
  if (llt.info() != Eigen::Success || !llt.matrixLLT().allFinite()) {
    return std::unexpected(std::string(kReducedNotPositive));
  }
  const Eigen::MatrixXd l = llt.matrixL();  // entries above the diagonal are 0
  if ((l.diagonal().array() == 0.0).any()) return std::unexpected(std::string(kTriangularFailed));

  const Eigen::MatrixXd y = l.triangularView<Eigen::Lower>().solve(br);
  const Eigen::MatrixXd z = l.triangularView<Eigen::Lower>().solve(y.transpose());
  const Eigen::MatrixXd c = (z + z.transpose()) * 0.5;

  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> decomposition(c);
  const Eigen::VectorXd& mu = decomposition.eigenvalues();
  // L's diagonal has no zero (checked above), so the back substitution with
  // Lᵀ always succeeds.
  const Eigen::MatrixXd v = l.transpose().triangularView<Eigen::Upper>().solve(decomposition.eigenvectors());

  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  std::vector<double> lambda(static_cast<std::size_t>(m));
  for (Eigen::Index i = 0; i < m; ++i) {
    lambda[static_cast<std::size_t>(i)] =
        std::fabs(mu(i)) > kEpsilon ? 1.0 / mu(i) : std::numeric_limits<double>::infinity();
  }
  std::vector<std::size_t> order(static_cast<std::size_t>(m));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return less_nan_last(std::fabs(lambda[a]), std::fabs(lambda[b])); });

  std::vector<double> values(order.size());
  Eigen::MatrixXd s(m, m);
  for (std::size_t j = 0; j < order.size(); ++j) {
    values[j] = lambda[order[j]];
    s.col(static_cast<Eigen::Index>(j)) = v.col(static_cast<Eigen::Index>(order[j]));
  }
  return std::pair{std::move(values), std::move(s)};
}

Eigen::MatrixXd start_block(std::size_t rows, std::size_t cols) {
  Eigen::MatrixXd block(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
  std::uint64_t state = kSeed;
  const double scale = std::ldexp(1.0, -53);
  // Column-major storage: the fill order is the storage order.
  double* entry = block.data();
  for (std::size_t i = 0; i < rows * cols; ++i) {
    state = state * kMultiplier + kIncrement;
    entry[i] = static_cast<double>(state >> 11) * scale - 0.5;
  }
  return block;
}

std::expected<EigenSolution, std::string> smallest_eigenpairs(const sparse::SparseMatrix& k,
                                                              const sparse::SparseMatrix& b,
                                                              std::span<const std::uint64_t> constrained,
                                                              std::size_t count, double tolerance,
                                                              std::uint32_t max_iterations) {
  require_square_pair(k, b);
  const std::size_t n = k.nrows();
  if (n == 0) return std::unexpected(std::string(kEmptySystem));
  if (count == 0) return EigenSolution{.pairs = {}, .converged = true, .iterations = 0};

  // Free DOFs in ascending global order.
  std::vector<bool> held(n, false);
  for (const std::uint64_t d : constrained) {
    if (d < n) held[static_cast<std::size_t>(d)] = true;
  }
  std::vector<std::optional<std::size_t>> free_index(n);
  std::vector<std::size_t> free_dofs;
  free_dofs.reserve(n);
  for (std::size_t g = 0; g < n; ++g) {
    if (held[g]) continue;
    free_index[g] = free_dofs.size();
    free_dofs.push_back(g);
  }
  const std::size_t nf = free_dofs.size();
  if (nf == 0) return std::unexpected(std::string(kAllConstrained));

  const sparse::SparseMatrix k_ff = reduce_to_free(k, free_index, nf);
  const sparse::SparseMatrix b_ff = reduce_to_free(b, free_index, nf);
  if (all_stored_zero(b_ff)) return std::unexpected(std::string(kZeroB));

  // One factor of K*, K itself when it is positive definite, else K + σB.
  double sigma = 0.0;
  bool is_shifted = false;
  sparse::SparseMatrix shifted;
  std::optional<sparse::CachedNumericalCholesky> factor;
  {
    auto symbolic = sparse::CachedSymbolicCholesky::create(k_ff);
    if (!symbolic) return std::unexpected(std::move(symbolic.error()));
    factor = symbolic->factorize_cholesky_only(k_ff);
  }
  if (!factor) {
    const double trace_k = sparse_diag_trace(k_ff);
    const double trace_b = sparse_diag_trace(b_ff);
    if (!(trace_k > 0.0 && trace_b > 0.0)) return std::unexpected(std::string(kNoShift));
    sigma = (trace_k * kShiftRatio) / trace_b;
    shifted = build_shifted(k_ff, b_ff, sigma);
    is_shifted = true;
    auto symbolic = sparse::CachedSymbolicCholesky::create(shifted);
    if (!symbolic) return std::unexpected(std::move(symbolic.error()));
    factor = symbolic->factorize_cholesky_only(shifted);
    if (!factor) return std::unexpected(std::string(kShiftFailed));
  }
  const sparse::SparseMatrix& k_star = is_shifted ? shifted : k_ff;

  const std::size_t wanted = std::min(count, nf);
  const std::size_t width = std::min(nf, std::max(2 * wanted, wanted + 8));
  Eigen::MatrixXd x = start_block(nf, width);

  Eigen::MatrixXd bx;  // B·X, then its orthonormal basis
  Eigen::MatrixXd q;   // the orthonormal basis of K*⁻¹ of that
  Eigen::MatrixXd kq;
  Eigen::MatrixXd bq;
  std::vector<double> previous;
  std::vector<double> current;
  EigenSolution solution;
  solution.free_dofs = nf;
  const std::uint32_t runs = std::max<std::uint32_t>(max_iterations, 1);
  for (std::uint32_t it = 0; it < runs; ++it) {
    base::throw_if_interrupted();
    solution.iterations = it + 1;
    // Which columns carry a direction of their own is decided on B·X, before
    // the solve: K*⁻¹ magnifies the lowest modes of every column by the
    // spread of the spectrum, so that after it the part of a stiff mode can
    // lie under any relative drop test (a free node beside a stiff link:
    // 1e10 in the first iteration). The solve keeps independent columns
    // independent, so its result is only orthonormalised.
    // The block-sized matrices keep their storage from one iteration to
    // the next (the orthonormalisations work in place): a fresh block each
    // time can cost its page faults again, once the allocator has handed
    // the memory back, and on a 5k-node frame that took about as long as
    // the solves.
    sparse::spmm_sparse_dense_into(b_ff, x, bx);
    // A NaN or an infinity in B would make every column look dependent;
    // it is the same failure as a solve that gives one.
    if (!bx.allFinite()) return std::unexpected(std::string(kNonFiniteSolve));
    bx = orthonormalize(std::move(bx));
    if (bx.cols() == 0) return std::unexpected(std::string(kCollapsed));
    auto y = factor->solve(bx);
    if (!y) return std::unexpected(std::string(kNonFiniteSolve));
    q = orthonormalize_independent(std::move(*y));
    if (q.cols() == 0) return std::unexpected(std::string(kCollapsed));
    solution.excited = static_cast<std::size_t>(q.cols());

    sparse::spmm_sparse_dense_into(k_star, q, kq);
    sparse::spmm_sparse_dense_into(b_ff, q, bq);
    const Eigen::MatrixXd kr = transpose_times(q, kq);
    const Eigen::MatrixXd br = transpose_times(q, bq);
    auto ritz = reduced_generalized_eig(kr, br);
    if (!ritz) return std::unexpected(std::move(ritz.error()));
    const auto& [values, coefficients] = *ritz;
    x.resize(q.rows(), coefficients.cols());
    for_row_chunks(q.rows(), [&](std::size_t, Eigen::Index first, Eigen::Index count) {
      x.middleRows(first, count).noalias() = q.middleRows(first, count) * coefficients;
    });

    const std::size_t kept = std::min(wanted, static_cast<std::size_t>(q.cols()));
    current.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kept));
    if (it > 0 && current.size() == previous.size() && tolerance >= 0.0) {
      // A Ritz value cannot settle closer than the round-off of the reduced
      // problem, a few ulps of the largest value asked for: a tolerance below
      // that (1e-12 on a soft mode beside a stiff link) would otherwise
      // iterate to the limit and report a converged answer as not converged.
      // Only the values asked for set it: the block's other values can be
      // huge (directions a geometric stiffness hardly acts on) and would
      // let the wanted ones stop early.
      // A NaN (in the values or the tolerance) fails every comparison.
      double largest = 0.0;
      for (const double v : current) largest = std::max(largest, std::fabs(v));
      const double floor = kRoundOffUlps * std::numeric_limits<double>::epsilon() * largest;
      const bool settled = std::ranges::all_of(std::views::iota(std::size_t{0}, current.size()), [&](std::size_t i) {
        return std::fabs(current[i] - previous[i]) <=
               std::max(tolerance * std::max(std::fabs(current[i]), 1.0), floor);
      });
      if (settled) {
        solution.converged = true;
        break;
      }
    }
    std::swap(previous, current);
  }
  // After a break `current` holds the last values; otherwise the swap put
  // them in `previous`.
  const std::vector<double>& last = solution.converged ? current : previous;

  solution.pairs.reserve(last.size());
  for (std::size_t j = 0; j < last.size(); ++j) {
    EigenPair pair{.vector = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n)), .value = last[j] - sigma};
    const auto column = x.col(static_cast<Eigen::Index>(j));
    for (std::size_t i = 0; i < nf; ++i) {
      pair.vector(static_cast<Eigen::Index>(free_dofs[i])) = column(static_cast<Eigen::Index>(i));
    }
    solution.pairs.push_back(std::move(pair));
  }
  std::ranges::stable_sort(solution.pairs, less_nan_last, &EigenPair::value);
  return solution;
}

std::optional<SolverMessage> non_convergence_warning(const EigenSolution& solution, std::string_view analysis,
                                                     double tolerance) {
  if (solution.converged) return std::nullopt;
  return SolverMessage{
      .code = std::string(kEigenNotConvergedCode),
      .message = fmt::format(kEigenNotConvergedText,
                             analysis, solution.iterations, base::shortest(tolerance))};
}

std::optional<std::string> fewer_pairs_reason(const EigenSolution& solution, std::size_t asked,
                                              std::string_view b_name) {
  if (solution.pairs.size() >= asked) return std::nullopt;
  if (solution.free_dofs < asked && solution.pairs.size() >= solution.free_dofs) {
    return fmt::format(kFewerModesFreeDofsReason, solution.free_dofs);
  }
  return fmt::format(kFewerModesExcitedReason, b_name, solution.excited);
}

SolverMessage fewer_modes_warning(std::string_view analysis, std::size_t asked, std::size_t found,
                                  std::string_view reason) {
  return SolverMessage{.code = std::string(kEigenFewerModesCode),
                       .message = fmt::format(kEigenFewerModesText, analysis, asked, found, reason)};
}

}  // namespace keld::eigen
