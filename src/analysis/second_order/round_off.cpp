/*
 * Tells round-off from real imbalance in a residual by weighing each entry against the summed
 * magnitudes of the products that cancel in it. take_operator comes first and keeps a pointer to
 * the matrix and one bound on the weighted norm. beyond uses that bound to avoid the matrix
 * product where it can, while is_floor always forms the product once the sizes match. If the
 * matrix values change, take_operator must run again, or the bound no longer belongs to them.
 */
#include "analysis/second_order/round_off.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "analysis/second_order/newton_iteration.h"

namespace keld::second_order {

namespace {
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
}  // namespace

void RoundOff::take_operator(const sparse::SparseMatrix& k, const Eigen::VectorXd& weights) {
  k_ = &k;
  Eigen::VectorXd row_abs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k.nrows()));
  for (std::size_t j = 0; j < k.ncols(); ++j) {
    const auto rows = k.col_rows(j);
    const auto vals = k.col_values(j);
    for (std::size_t t = 0; t < rows.size(); ++t) row_abs(static_cast<Eigen::Index>(rows[t])) += std::abs(vals[t]);
  }
  // An infinite bound disables the shortcut in beyond for a nonzero u, so the entries are then
  // examined one by one.
  bound_ = row_abs.size() == weights.size() ? kRoundOffUlps * kEpsilon * weighted_norm(row_abs, weights)
                                            : std::numeric_limits<double>::infinity();
}

Eigen::VectorXd multiply_magnitudes(const sparse::SparseMatrix& a, const Eigen::VectorXd& x) {
  Eigen::VectorXd y = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(a.nrows()));
  for (std::size_t j = 0; j < a.ncols(); ++j) {
    const double xj = std::abs(x(static_cast<Eigen::Index>(j)));
    if (xj == 0.0) continue;
    const auto rows = a.col_rows(j);
    const auto vals = a.col_values(j);
    for (std::size_t t = 0; t < rows.size(); ++t) y(static_cast<Eigen::Index>(rows[t])) += std::abs(vals[t]) * xj;
  }
  return y;
}

bool RoundOff::is_floor(const Eigen::VectorXd& r, const Eigen::VectorXd& u) const {
  if (k_ == nullptr || r.size() != u.size() || k_->ncols() != static_cast<std::size_t>(u.size()) ||
      k_->nrows() != static_cast<std::size_t>(u.size())) {
    return true;
  }
  const Eigen::VectorXd scale = multiply_magnitudes(*k_, u);
  const double share = kFloorMargin * kRoundOffUlps * kEpsilon;
  for (Eigen::Index i = 0; i < r.size(); ++i) {
    // Written as a negation so that a NaN entry counts as out of balance. A row without products
    // has scale 0 and passes only with a residual of exactly zero.
    if (!(std::abs(r(i)) <= share * scale(i))) return false;
  }
  return true;
}

double RoundOff::beyond(Eigen::VectorXd& r, const Eigen::VectorXd& u, const Eigen::VectorXd& w, double nf,
                        double ratio, double tolerance) const {
  if (k_ == nullptr || !(ratio >= tolerance) || r.size() != u.size() || u.size() != w.size() ||
      k_->ncols() != static_cast<std::size_t>(u.size()) || k_->nrows() != static_cast<std::size_t>(u.size())) {
    return ratio;
  }
  // Tests the best case: with ratio 3e-6, tolerance 1e-6 and a largest reduction of 1e-6, at least
  // 2e-6 would remain, so r is returned untouched.
  if (!(ratio - bound_ * u.cwiseAbs().maxCoeff() / nf < tolerance)) return ratio;
  const Eigen::VectorXd scale = multiply_magnitudes(*k_, u);
  for (Eigen::Index i = 0; i < r.size(); ++i) {
    // Clamping at zero keeps an entry smaller than its round-off from changing sign.
    const double rest = std::max(0.0, std::abs(r(i)) - kRoundOffUlps * kEpsilon * scale(i));
    r(i) = std::copysign(rest, r(i));
  }
  return weighted_norm(r, w) / nf;
}

}  // namespace keld::second_order
