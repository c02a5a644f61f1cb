// Fixed-end vectors of line loads: closed forms for uniform loads and a
// fine numerical quadrature of the shape-function integrals for linear and
// partial ones.
#include "functions/results/fixed_end_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/matrix_checks.h"

namespace keld::results {
namespace fixed_end_vector_test {

constexpr double kL = 4.0;

DistributedLoad load(double q0, double q1, double a, double b, std::array<double, 3> dir) {
  DistributedLoad l;
  l.member = 1;
  l.magnitude = q0;
  l.end_magnitude = q1;
  l.start_frac = a;
  l.end_frac = b;
  l.direction = dir;
  return l;
}

// ∫ₐᵇ q(ξ) g(ξ) dξ by composite Simpson with many panels.
double quadrature(const DistributedLoad& l, const std::function<double(double)>& g) {
  const int n = 20000;
  const double a = l.start_frac;
  const double b = l.end_frac;
  const double h = (b - a) / n;
  const auto q = [&](double x) { return l.magnitude + (l.end_magnitude - l.magnitude) * (x - a) / (b - a); };
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = a + i * h;
    const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    sum += w * q(x) * g(x);
  }
  return sum * h / 3.0;
}

TEST(FixedEndVector, UniformLoadAlongLocalY) {
  dofs::Vector14 f0 = dofs::Vector14::Zero();
  std::vector<LoadSegment> segments;
  const double q = 3.0e3;
  add_line_load(load(q, q, 0.0, 1.0, {0, 1, 0}), 1.0, Eigen::Matrix3d::Identity(), kL, f0, segments);
  dofs::Vector14 want = dofs::Vector14::Zero();
  want(1) = q * kL / 2.0;
  want(8) = q * kL / 2.0;
  want(5) = q * kL * kL / 12.0;
  want(12) = -q * kL * kL / 12.0;
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(f0(i), want(i), 1e-9 * q * kL * kL) << i;
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0], (LoadSegment{q, q, 0.0, 1.0, 0.0, 1.0, 0.0}));
}

// A trapezoidal load over 0.6..1.0 (and the same span given reversed) along
// a direction with all three local components and length 2: every entry
// against the quadrature of its shape function, with the factor applied.
TEST(FixedEndVector, LinearPartialLoadsMatchTheShapeFunctionIntegrals) {
  // λ turns global (0, 0, 2) into local (0.4·2, ...) — any rotation will do.
  const Eigen::Matrix3d lambda =
      Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  const double factor = 1.35;
  for (const auto& l : {load(1.0e3, 4.0e3, 0.6, 1.0, {0, 0, 2}), load(4.0e3, 1.0e3, 1.0, 0.6, {0, 0, 2}),
                        load(-2.0e3, 5.0e2, 0.1, 0.45, {1, -1, 0.5})}) {
    dofs::Vector14 f0 = dofs::Vector14::Zero();
    std::vector<LoadSegment> segments;
    add_line_load(l, factor, lambda, kL, f0, segments);
    const Eigen::Vector3d d = lambda * Eigen::Vector3d(l.direction[0], l.direction[1], l.direction[2]);
    const double a1 = quadrature(l, [](double x) { return 1 - x; });
    const double a2 = quadrature(l, [](double x) { return x; });
    const double b1 = quadrature(l, [](double x) { return 1 - 3 * x * x + 2 * x * x * x; });
    const double b2 = quadrature(l, [](double x) { return 3 * x * x - 2 * x * x * x; });
    const double c1 = quadrature(l, [](double x) { return x - 2 * x * x + x * x * x; });
    const double c2 = quadrature(l, [](double x) { return x * x * x - x * x; });
    dofs::Vector14 want = dofs::Vector14::Zero();
    const double fl = factor * kL;
    want(0) = fl * d.x() * a1;
    want(1) = fl * d.y() * b1;
    want(2) = fl * d.z() * b1;
    want(4) = -fl * kL * d.z() * c1;
    want(5) = fl * kL * d.y() * c1;
    want(7) = fl * d.x() * a2;
    want(8) = fl * d.y() * b2;
    want(9) = fl * d.z() * b2;
    want(11) = -fl * kL * d.z() * c2;
    want(12) = fl * kL * d.y() * c2;
    const double scale = want.cwiseAbs().maxCoeff();
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(f0(i), want(i), 1e-10 * scale) << i;
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].q_start, factor * l.magnitude);
    EXPECT_EQ(segments[0].q_end, factor * l.end_magnitude);
    EXPECT_EQ(segments[0].start_frac, l.start_frac);
    EXPECT_NEAR(segments[0].dir_z, d.z(), 1e-15);
  }
}

TEST(FixedEndVector, ADegenerateSpanAddsNothing) {
  dofs::Vector14 f0 = dofs::Vector14::Zero();
  std::vector<LoadSegment> segments;
  add_line_load(load(1e3, 1e3, 0.5, 0.5 + 5e-15, {0, 1, 0}), 1.0, Eigen::Matrix3d::Identity(), kL, f0, segments);
  EXPECT_EQ(f0, dofs::Vector14::Zero());
  EXPECT_TRUE(segments.empty());
}

}  // namespace fixed_end_vector_test
}  // namespace keld::results
