#include "functions/sparse/cholmod_view.h"

#include "functions/sparse/cholmod_internal.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

namespace keld::sparse {

// Our index arrays are read as CHOLMOD's: same width, and std::size_t is the
// unsigned type corresponding to SuiteSparse_long, which the language lets
// one read through the other.
static_assert(std::is_same_v<std::make_unsigned_t<SuiteSparse_long>, std::size_t>,
              "SparseMatrix indices must be CHOLMOD's long indices, unsigned");

using detail::CholmodCommon;
using detail::cholmod_status_text;

cholmod_sparse cholmod_view(const SparseMatrix& k, int stype) {
  cholmod_sparse view{};
  view.nrow = k.nrows();
  view.ncol = k.ncols();
  view.nzmax = k.nnz();
  // CHOLMOD's fields are not const; the routines given a view only read it.
  view.p = const_cast<std::size_t*>(k.col_ptr().data());
  view.i = const_cast<std::size_t*>(k.row_indices().data());
  view.nz = nullptr;
  view.x = const_cast<double*>(k.values().data());
  view.z = nullptr;
  view.stype = stype;
  view.itype = CHOLMOD_LONG;
  view.xtype = CHOLMOD_REAL;
  view.dtype = CHOLMOD_DOUBLE;
  view.sorted = 1;
  view.packed = 1;
  return view;
}

cholmod_dense cholmod_dense_view(const Eigen::MatrixXd& b) {
  cholmod_dense view{};
  view.nrow = static_cast<std::size_t>(b.rows());
  view.ncol = static_cast<std::size_t>(b.cols());
  view.nzmax = view.nrow * view.ncol;
  view.d = view.nrow;
  view.x = const_cast<double*>(b.data());
  view.z = nullptr;
  view.xtype = CHOLMOD_REAL;
  view.dtype = CHOLMOD_DOUBLE;
  return view;
}

Eigen::MatrixXd dense_from_solver_mat(const cholmod_dense& x) {
  if (x.xtype != CHOLMOD_REAL || x.dtype != CHOLMOD_DOUBLE || x.d < x.nrow) {
    throw std::invalid_argument("dense_from_solver_mat: a real double matrix with leading dimension >= rows expected");
  }
  Eigen::MatrixXd out(static_cast<Eigen::Index>(x.nrow), static_cast<Eigen::Index>(x.ncol));
  if (out.size() == 0) return out;
  const auto* source = static_cast<const double*>(x.x);
  if (x.d == x.nrow) {
    std::memcpy(out.data(), source, sizeof(double) * x.nrow * x.ncol);
  } else {
    for (std::size_t j = 0; j < x.ncol; ++j) {
      std::memcpy(out.col(static_cast<Eigen::Index>(j)).data(), source + j * x.d, sizeof(double) * x.nrow);
    }
  }
  return out;
}

struct NumericCholesky::Impl {
  cholmod_factor* factor = nullptr;        // numeric, own copy of the structure
  std::shared_ptr<const SymbolicCholesky::Impl> symbolic;  // the analysis it came from
  ~Impl() { detail::free_factor(factor); }
};

std::expected<SymbolicCholesky, std::string> SymbolicCholesky::analyse(const SparseMatrix& k) {
  if (k.nrows() != k.ncols()) return std::unexpected(std::string("matrix not square"));
  cholmod_sparse a = cholmod_view(k, 1);
  CholmodCommon c;
  auto impl = std::make_shared<Impl>();
  impl->factor = cholmod_l_analyze(&a, c.get());
  if (impl->factor == nullptr || c.status() < CHOLMOD_OK) return std::unexpected(cholmod_status_text(*c));
  impl->flops = (*c).fl;
  impl->factor_nonzeros = (*c).lnz;
  impl->col_ptr.assign(k.col_ptr().begin(), k.col_ptr().end());
  impl->row_indices.assign(k.row_indices().begin(), k.row_indices().end());
  return SymbolicCholesky(std::move(impl));
}

bool SymbolicCholesky::matches_pattern(const SparseMatrix& k) const noexcept {
  return k.nrows() == dimension() && k.ncols() == dimension() &&
         std::ranges::equal(k.col_ptr(), impl_->col_ptr) && std::ranges::equal(k.row_indices(), impl_->row_indices);
}

std::size_t SymbolicCholesky::dimension() const noexcept { return impl_->factor->n; }

std::size_t SymbolicCholesky::factor_size() const noexcept { return impl_->factor->xsize; }

double SymbolicCholesky::factorisation_flops() const noexcept { return impl_->flops; }

std::expected<NumericCholesky, std::string> NumericCholesky::factorise(const SymbolicCholesky& symbolic,
                                                                       const SparseMatrix& k, ThreadUse use) {
  if (k.nrows() != symbolic.dimension() || k.ncols() != symbolic.dimension()) {
    return std::unexpected(fmt::format("matrix of size {} x {} for an analysis of size {}", k.nrows(), k.ncols(),
                                       symbolic.dimension()));
  }
  // The supernodal structure holds exactly the fill of the analysed pattern:
  // values of another pattern (even one with the same column pointers) would
  // land outside it or be lost.
  if (!symbolic.matches_pattern(k)) {
    throw std::logic_error("NumericCholesky::factorise: the matrix pattern is not the one the analysis was made for");
  }
  // LAPACK's Cholesky stops at a NaN pivot but takes an infinite one, and
  // a factor holding infinities can give finite but meaningless solutions.
  if (!detail::values_finite(k)) return std::unexpected(std::string("matrix holds a value that is not finite"));
  const NumericThreadScope threads(use, symbolic.impl_->flops);
  cholmod_sparse a = cholmod_view(k, 1);
  CholmodCommon c;
  auto impl = std::make_shared<Impl>();
  impl->symbolic = symbolic.impl_;
  // The shared analysis stays symbolic; the numeric values go into a copy of
  // its structure that this factor owns.
  impl->factor = cholmod_l_copy_factor(symbolic.impl_->factor, c.get());
  if (impl->factor == nullptr) return std::unexpected(cholmod_status_text(*c));
  const int ok = cholmod_l_factorize(&a, impl->factor, c.get());
  if (!detail::factorisation_succeeded(ok, c, impl->factor)) {
    if (c.status() == CHOLMOD_OK) return std::unexpected(std::string("not positive definite"));
    return std::unexpected(cholmod_status_text(*c));
  }
  return NumericCholesky(std::move(impl));
}

std::size_t NumericCholesky::dimension() const noexcept { return impl_->factor->n; }

Eigen::MatrixXd NumericCholesky::solve(const Eigen::MatrixXd& b, ThreadUse use) const {
  if (static_cast<std::size_t>(b.rows()) != dimension()) {
    throw std::invalid_argument(
        fmt::format("right-hand side with {} rows for a factor of size {}", b.rows(), dimension()));
  }
  if (b.cols() == 0) return Eigen::MatrixXd(b.rows(), 0);
  // Forward and back substitution: two operations per factor entry each.
  const NumericThreadScope threads(use, 4.0 * impl_->symbolic->factor_nonzeros * static_cast<double>(b.cols()));
  cholmod_dense rhs = cholmod_dense_view(b);
  CholmodCommon c;
  cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, impl_->factor, &rhs, c.get());
  if (x == nullptr) throw std::runtime_error(fmt::format("CHOLMOD solve failed: {}", cholmod_status_text(*c)));
  Eigen::MatrixXd out = dense_from_solver_mat(*x);
  cholmod_l_free_dense(&x, c.get());
  return out;
}

}  // namespace keld::sparse
