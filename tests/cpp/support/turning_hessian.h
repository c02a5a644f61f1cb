#pragma once
// The second derivative at θ = 0 of a potential of a turn θ (a rotation
// vector), by central differences: the reference the turning-force terms of
// the geometric stiffness are checked against.

#include <Eigen/Core>

namespace keld::test {

// ∂²V/∂θi∂θj at 0 with step h (rad): truncation ~h² of the potential's
// scale, round-off ~ε/h² of it.
template <class Potential>
[[nodiscard]] Eigen::Matrix3d turning_hessian(const Potential& potential, double h = 1e-4) {
  Eigen::Matrix3d out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Eigen::Vector3d a = h * Eigen::Vector3d::Unit(i);
      const Eigen::Vector3d b = h * Eigen::Vector3d::Unit(j);
      out(i, j) = (potential(a + b) - potential(a - b) - potential(b - a) + potential(-a - b)) / (4 * h * h);
    }
  }
  return out;
}

}  // namespace keld::test
