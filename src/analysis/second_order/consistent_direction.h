#pragma once
// The Newton direction of the whole P-delta residual, for the states where
// the tangent K_s + K_g does not lead to equilibrium.
//
// The members' P-delta forces are K_g(N) u with N the axial force the state
// itself gives, so the residual's true derivative is K_s + K_g plus the
// change of K_g u with N: a term the tangent leaves out. Mostly it only
// costs an iteration or two. Near a limit point the tangent amplifies what
// it leaves out as much as the sway itself (by 1/(1 − α) at α of the
// critical load), and the iteration with it stops short of equilibrium: a
// portal at 0.995 of its critical load stopped 38 % short of its sway with
// the residual at 3e-4 of the load, well above any round-off. The true
// derivative along a vector is the central difference of the internal
// force, exact for a residual quadratic in u (up to round-off), and it is
// solved by GMRES with the tangent's factor as the preconditioner: the
// preconditioned operator differs from the identity mostly in the few
// modes that the tangent amplifies, and a few products find them.

#include <functional>
#include <optional>

#include <Eigen/Core>

namespace keld::second_order {

// y = J v, the derivative of the residual along v; nothing when the
// internal force cannot be evaluated.
using DerivativeAlong = std::function<std::optional<Eigen::VectorXd>(const Eigen::VectorXd&)>;
// x = M⁻¹ b, the tangent's solve; nothing when it fails.
using Preconditioner = std::function<std::optional<Eigen::VectorXd>(const Eigen::VectorXd&)>;

// The largest Krylov space built, and the relative residual of the linear
// system at which the direction is good enough for a Newton step.
inline constexpr int kConsistentKrylovSize = 40;
inline constexpr double kConsistentLinearTolerance = 1e-10;

// The solution of J x = b by right-preconditioned GMRES from x = 0; the
// best iterate found (nothing when the first product already failed).
[[nodiscard]] std::optional<Eigen::VectorXd> solve_consistent(const DerivativeAlong& derivative,
                                                              const Preconditioner& preconditioner,
                                                              const Eigen::VectorXd& b);

}  // namespace keld::second_order
