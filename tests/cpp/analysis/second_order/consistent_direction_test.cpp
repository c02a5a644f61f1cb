// The Newton direction of a residual whose tangent leaves a term out: GMRES
// on the true derivative, preconditioned by the tangent's solve.
#include "analysis/second_order/consistent_direction.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

namespace keld::second_order {
namespace consistent_direction_test {

// A tangent K near singular in one mode (1 − α = 0.005 of its stiffness),
// and the true derivative K + g nᵀ: the term the tangent leaves out moves
// that mode by as much as the mode itself, so the tangent's own direction is
// 40 % off, and the direction found must be J⁻¹ b.
TEST(ConsistentDirection, SolvesTheTrueDerivativeWhereTheTangentIsFarOff) {
  const int n = 12;
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) {
    k(i, i) = 2.0;
    if (i > 0) k(i, i - 1) = k(i - 1, i) = -1.0;
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> modes(k);
  const Eigen::VectorXd first = modes.eigenvectors().col(0);
  // Shift the lowest mode down to 0.005 of its stiffness.
  k -= (1.0 - 0.005) * modes.eigenvalues()(0) * first * first.transpose();
  const Eigen::VectorXd g = 0.004 * modes.eigenvalues()(0) * first;
  Eigen::VectorXd nvec = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  nvec /= nvec.norm();
  const Eigen::MatrixXd j = k + g * (first + 0.3 * nvec).transpose();
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, -1.0, 1.0) + first;

  const Eigen::LLT<Eigen::MatrixXd> tangent(k);
  const Eigen::VectorXd exact = j.partialPivLu().solve(b);
  const Eigen::VectorXd along_tangent = tangent.solve(b);
  ASSERT_GT((along_tangent - exact).norm(), 0.3 * exact.norm());

  int products = 0;
  const DerivativeAlong derivative = [&](const Eigen::VectorXd& v) -> std::optional<Eigen::VectorXd> {
    ++products;
    return Eigen::VectorXd(j * v);
  };
  const Preconditioner preconditioner = [&](const Eigen::VectorXd& v) -> std::optional<Eigen::VectorXd> {
    return Eigen::VectorXd(tangent.solve(v));
  };
  const std::optional<Eigen::VectorXd> x = solve_consistent(derivative, preconditioner, b);
  ASSERT_TRUE(x);
  EXPECT_LE((*x - exact).norm(), 1e-8 * exact.norm());
  // The preconditioned operator is the identity but for a rank-one term.
  EXPECT_LE(products, 3);
}

TEST(ConsistentDirection, GivesNothingWithoutADerivative) {
  const Eigen::VectorXd b = Eigen::VectorXd::Ones(3);
  const DerivativeAlong none = [](const Eigen::VectorXd&) -> std::optional<Eigen::VectorXd> { return std::nullopt; };
  const Preconditioner identity = [](const Eigen::VectorXd& v) -> std::optional<Eigen::VectorXd> { return v; };
  EXPECT_FALSE(solve_consistent(none, identity, b));
  EXPECT_FALSE(solve_consistent(identity, identity, Eigen::VectorXd::Zero(3)));
}

}  // namespace consistent_direction_test
}  // namespace keld::second_order
