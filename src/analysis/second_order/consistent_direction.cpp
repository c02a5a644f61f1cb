/*
 * Grows a Krylov basis one vector at a time and solves a small least-squares problem after each. A
 * step preconditions the newest basis vector, applies the derivative, orthogonalises the product
 * and refreshes the best iterate, so a callback that fails part-way still leaves the previous
 * iterate to return.
 */
#include "analysis/second_order/consistent_direction.h"

#include <cmath>
#include <vector>

#include <Eigen/Dense>

namespace keld::second_order {

std::optional<Eigen::VectorXd> solve_consistent(const DerivativeAlong& derivative,
                                                const Preconditioner& preconditioner, const Eigen::VectorXd& b) {
  const double beta = b.norm();
  // The negated comparison rejects NaN as well as zero, which could not be normalised.
  if (!(beta > 0.0) || !std::isfinite(beta)) return std::nullopt;
  const int m = kConsistentKrylovSize;
  std::vector<Eigen::VectorXd> v;  // orthonormal basis of the Krylov space
  std::vector<Eigen::VectorXd> z;  // M⁻¹ v, from which x is built
  v.reserve(static_cast<std::size_t>(m) + 1);
  z.reserve(static_cast<std::size_t>(m));
  v.push_back(b / beta);
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(m + 1, m);
  std::optional<Eigen::VectorXd> best;
  for (int j = 0; j < m; ++j) {
    std::optional<Eigen::VectorXd> zj = preconditioner(v[static_cast<std::size_t>(j)]);
    if (!zj || !zj->allFinite()) break;
    std::optional<Eigen::VectorXd> w = derivative(*zj);
    if (!w || !w->allFinite()) break;
    z.push_back(std::move(*zj));
    // Modified Gram–Schmidt, twice: the basis stays orthogonal however
    // close the tangent is to singular.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i <= j; ++i) {
        const double hij = v[static_cast<std::size_t>(i)].dot(*w);
        // Added up, not assigned, because the second pass yields corrections to the first pass's
        // coefficients.
        h(i, j) += hij;
        *w -= hij * v[static_cast<std::size_t>(i)];
      }
    }
    h(j + 1, j) = w->norm();
    // The least-squares solution over the space built so far.
    const Eigen::MatrixXd hj = h.topLeftCorner(j + 2, j + 1);
    Eigen::VectorXd e1 = Eigen::VectorXd::Zero(j + 2);
    e1(0) = beta;
    const Eigen::VectorXd y = hj.colPivHouseholderQr().solve(e1);
    if (!y.allFinite()) break;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
    // Combining the stored z vectors avoids another preconditioner solve.
    for (int i = 0; i <= j; ++i) x += y(i) * z[static_cast<std::size_t>(i)];
    best = std::move(x);
    const double left = (e1 - hj * y).norm();
    // The second condition ends the loop when the product adds practically no new direction,
    // before its tiny norm is divided by below.
    if (left <= kConsistentLinearTolerance * beta || !(h(j + 1, j) > 1e-14 * beta)) break;
    v.push_back(*w / h(j + 1, j));
  }
  return best;
}

}  // namespace keld::second_order
