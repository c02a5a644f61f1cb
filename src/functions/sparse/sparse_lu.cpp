#include "functions/sparse/sparse_lu.h"

#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "functions/sparse/thread_settings.h"

namespace keld::sparse {

// UMFPACK's symbolic and numeric objects with the matrix they were made
// from, freed together.
struct SparseLu::Factor {
  explicit Factor(const SparseMatrix& m) : k(m) {}
  Factor(const Factor&) = delete;
  Factor& operator=(const Factor&) = delete;
  ~Factor() {
    if (numeric != nullptr) umfpack_dl_free_numeric(&numeric);
    if (symbolic != nullptr) umfpack_dl_free_symbolic(&symbolic);
  }

  // Our unsigned indices read as UMFPACK's signed long ones (same width; the
  // language allows reading one through the other).
  [[nodiscard]] const SuiteSparse_long* ap() const {
    return reinterpret_cast<const SuiteSparse_long*>(k.col_ptr().data());
  }
  [[nodiscard]] const SuiteSparse_long* ai() const {
    return reinterpret_cast<const SuiteSparse_long*>(k.row_indices().data());
  }

  SparseMatrix k;
  void* symbolic = nullptr;
  void* numeric = nullptr;
  double control[UMFPACK_CONTROL]{};
  double flops = 0.0;  // UMFPACK's estimate for the factorisation; sets the BLAS threads
};

namespace {

SolverInfo factorise(SparseLu::Factor& f) {
  const auto n = static_cast<SuiteSparse_long>(f.k.nrows());
  const double* ax = f.k.values().data();
  double info[UMFPACK_INFO];
  umfpack_dl_defaults(f.control);
  if (umfpack_dl_symbolic(n, n, f.ap(), f.ai(), ax, &f.symbolic, f.control, info) != UMFPACK_OK) {
    return SolverInfo::Singular;
  }
  f.flops = info[UMFPACK_FLOPS_ESTIMATE];
  const NumericThreadScope threads(ThreadUse::Engine, f.flops);
  if (umfpack_dl_numeric(f.ap(), f.ai(), ax, f.symbolic, &f.numeric, f.control, info) != UMFPACK_OK) {
    return SolverInfo::Singular;
  }
  std::vector<double> pivots(f.k.nrows());
  if (umfpack_dl_get_numeric(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pivots.data(),
                             nullptr, nullptr, f.numeric) != UMFPACK_OK) {
    return SolverInfo::Singular;
  }
  if (!std::ranges::all_of(pivots, [](double p) { return p != 0.0 && std::isfinite(p); })) {
    return SolverInfo::Singular;
  }
  return SolverInfo::Success;
}

}  // namespace

SparseLu SparseLu::prepare(const SparseMatrix& k) {
  if (k.nrows() != k.ncols()) throw std::invalid_argument("SparseLu: the matrix is not square");
  SparseLu lu;
  lu.dimension_ = k.nrows();
  if (k.nrows() == 0) {
    lu.info_ = SolverInfo::Success;
    return lu;
  }
  try {
    auto factor = std::make_shared<Factor>(k);
    lu.info_ = factorise(*factor);
    if (lu.info_ == SolverInfo::Success) lu.factor_ = std::move(factor);
  } catch (const std::exception&) {
    // Running out of memory in the middle of the factorisation: the caller
    // only learns that the LU did not come through.
    lu.info_ = SolverInfo::Aborted;
  }
  return lu;
}

std::optional<Eigen::MatrixXd> SparseLu::solve(const Eigen::MatrixXd& b) const {
  if (info_ != SolverInfo::Success) throw std::logic_error("SparseLu::solve without a successful factorisation");
  if (static_cast<std::size_t>(b.rows()) != dimension_) {
    throw std::invalid_argument(
        fmt::format("SparseLu: right-hand side with {} rows for a matrix of size {}", b.rows(), dimension_));
  }
  if (dimension_ == 0) return Eigen::MatrixXd(0, b.cols());
  const Factor& f = *factor_;
  const NumericThreadScope threads(ThreadUse::Engine, f.flops);
  Eigen::MatrixXd x(b.rows(), b.cols());
  // Workspaces of one solve with iterative refinement, reused column by
  // column; each solve has its own, so solves on one factor may overlap.
  std::vector<SuiteSparse_long> wi(dimension_);
  std::vector<double> w(5 * dimension_);
  double info[UMFPACK_INFO];
  for (Eigen::Index j = 0; j < b.cols(); ++j) {
    const SuiteSparse_long status = umfpack_dl_wsolve(UMFPACK_A, f.ap(), f.ai(), f.k.values().data(), x.col(j).data(),
                                                      b.col(j).data(), f.numeric, f.control, info, wi.data(), w.data());
    if (status != UMFPACK_OK) return std::nullopt;
  }
  if (!x.allFinite()) return std::nullopt;
  return x;
}

}  // namespace keld::sparse
