#include "functions/sparse/sparse_cholesky.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace keld::sparse {

SparseCholesky SparseCholesky::prepare(const SparseMatrix& k) {
  if (k.nrows() == 0 && k.ncols() == 0) {
    SparseCholesky empty;
    empty.info_ = SolverInfo::Success;
    return empty;
  }
  const auto analysis = SymbolicCholesky::analyse(k);
  if (!analysis) return SparseCholesky();
  return prepare(*analysis, k);
}

SparseCholesky SparseCholesky::prepare(const SymbolicCholesky& analysis, const SparseMatrix& k) {
  if (k.nrows() != analysis.dimension() || k.ncols() != analysis.dimension()) {
    throw std::logic_error(fmt::format("SparseCholesky: a {} x {} matrix on an analysis of size {}", k.nrows(),
                                       k.ncols(), analysis.dimension()));
  }
  SparseCholesky out;
  out.dimension_ = k.nrows();
  auto factor = NumericCholesky::factorise(analysis, k);
  if (!factor) {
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
  if (!factor_) return Eigen::MatrixXd(0, b.cols());
  Eigen::MatrixXd x = factor_->solve(b);
  if (!x.allFinite()) return std::nullopt;
  return x;
}

}  // namespace keld::sparse
