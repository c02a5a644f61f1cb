/*
 * Splits the DOFs of K into held, decoupled and free ones, factorises the free block once and puts
 * full-length solutions together from the parts. The split made at factorisation is kept with the
 * factor, and each solve uses it to divide the decoupled rows, gather the free rows and scatter
 * the block's solution back. Cholesky is tried first, and the LU is prepared only when it fails.
 */
#include "functions/sparse/held_factor.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "functions/sparse/linear_solvers.h"

namespace keld::sparse {

FreeBlock FreeBlock::of(const SparseMatrix& k, std::span<const std::size_t> held) {
  const std::size_t n = k.ncols();
  std::vector<char> is_held(n, 0);
  for (const std::size_t d : held) {
    if (d >= n) throw std::out_of_range("Matrix index out of bounds.");
    is_held[d] = 1;
  }
  FreeBlock block;
  block.full_size_ = n;
  block.free_.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (is_held[j] != 0) continue;
    const std::span<const std::size_t> rows = k.col_rows(j);
    const std::span<const double> values = k.col_values(j);
    // Only column j is scanned, so K must store both triangles. An entry in a held row counts as
    // coupling too, while a stored 0.0 does not. A diagonal that is not stored stays 0.0, meaning
    // no stiffness.
    bool coupled = false;
    double diagonal = 0.0;
    for (std::size_t t = 0; t < rows.size(); ++t) {
      if (rows[t] == j) {
        diagonal = values[t];
      } else {
        coupled = coupled || values[t] != 0.0;  // a NaN couples too
      }
    }
    if (coupled) {
      block.free_.push_back(j);
    } else {
      block.decoupled_.push_back(j);
      block.decoupled_diagonal_.push_back(diagonal);
    }
  }
  return block;
}

SparseMatrix FreeBlock::restrict_matrix(const SparseMatrix& k) const {
  if (k.ncols() != full_size_ || k.nrows() != full_size_) {
    throw std::invalid_argument("FreeBlock: matrix of another size");
  }
  // Block row a stands for DOF free_[a], the order restrict_rows and the scatter in solve share.
  // With n = 5, DOF 1 held and DOF 3 decoupled, free_ is {0, 2, 4} and block row 1 is DOF 2.
  return principal_submatrix(k, free_);
}

Eigen::MatrixXd FreeBlock::restrict_rows(const Eigen::MatrixXd& f) const {
  // Column by column: the matrices are column-major.
  Eigen::MatrixXd out(static_cast<Eigen::Index>(free_.size()), f.cols());
  for (Eigen::Index c = 0; c < f.cols(); ++c) {
    for (std::size_t a = 0; a < free_.size(); ++a) {
      out(static_cast<Eigen::Index>(a), c) = f(static_cast<Eigen::Index>(free_[a]), c);
    }
  }
  return out;
}

std::optional<Eigen::MatrixXd> FreeBlock::solve_decoupled(const Eigen::MatrixXd& f) const {
  Eigen::MatrixXd x = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(full_size_), f.cols());
  for (std::size_t t = 0; t < decoupled_.size(); ++t) {
    const auto d = static_cast<Eigen::Index>(decoupled_[t]);
    // A diagonal of 4 under a load of 8 gives 2. With a zero diagonal, one non-zero or NaN load in
    // any column fails the whole solve.
    if (decoupled_diagonal_[t] != 0.0) {
      x.row(d) = f.row(d) / decoupled_diagonal_[t];
    } else if (!(f.row(d).array() == 0.0).all()) {
      return std::nullopt;
    }
  }
  return x;
}

HeldFactor HeldFactor::factorise(const SparseMatrix& k, std::span<const std::size_t> held) {
  HeldFactor out;
  out.block_ = FreeBlock::of(k, held);
  const SparseMatrix block = out.block_.restrict_matrix(k);
  // Nothing to factorise (every solve is zero) counts as a factor of size 0.
  out.cholesky_ = SparseCholesky::prepare(block);
  if (out.cholesky_.info() != SolverInfo::Success) {
    out.lu_ = SparseLu::prepare(nudge_diagonal_off_exact_zero(block));
    // A mechanism beside a stiff stand-in: the uniform nudge may lie below
    // the stand-in's round-off and leave an exactly zero pivot.
    if (out.lu_.info() == SolverInfo::Singular) out.lu_ = SparseLu::prepare(nudge_diagonal_at_own_scale(block));
  }
  return out;
}

SolverInfo HeldFactor::info() const noexcept {
  return cholesky_.info() == SolverInfo::Success ? SolverInfo::Success : lu_.info();
}

std::optional<Eigen::MatrixXd> HeldFactor::solve(const Eigen::MatrixXd& f) const {
  if (static_cast<std::size_t>(f.rows()) != block_.full_size()) {
    throw std::invalid_argument(
        fmt::format("right-hand side with {} rows for a system of size {}", f.rows(), block_.full_size()));
  }
  std::optional<Eigen::MatrixXd> out = block_.solve_decoupled(f);
  if (!out) return std::nullopt;
  const Eigen::MatrixXd rhs = block_.restrict_rows(f);
  // With no free DOFs the decoupled part is already the full answer, so the factor is not
  // consulted.
  if (rhs.rows() > 0) {
    if (info() != SolverInfo::Success) return std::nullopt;
    const std::optional<Eigen::MatrixXd> x = is_cholesky() ? cholesky_.solve(rhs) : lu_.solve(rhs);
    if (!x) return std::nullopt;
    const std::span<const std::size_t> free = block_.free_dofs();
    for (Eigen::Index c = 0; c < x->cols(); ++c) {
      for (std::size_t a = 0; a < free.size(); ++a) {
        (*out)(static_cast<Eigen::Index>(free[a]), c) = (*x)(static_cast<Eigen::Index>(a), c);
      }
    }
  }
  // Checks the decoupled rows as well: a large load over a tiny diagonal, such as 1e300 / 1e-10,
  // overflows to infinity.
  if (!out->allFinite()) return std::nullopt;
  return out;
}

}  // namespace keld::sparse
