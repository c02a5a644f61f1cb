/*
 * Turns a linearly varying member load into equivalent end forces and keeps the factored load as a
 * segment for later integration along the span. The load is written as a polynomial in ξ, so every
 * shape-function integral reduces to a sum of power integrals. Both outputs accumulate, so calls
 * for several loads superpose.
 */
#include "functions/results/fixed_end_vector.h"

#include <cmath>

namespace keld::results {

void add_line_load(const DistributedLoad& load, double factor, const Eigen::Matrix3d& lambda, double length,
                   dofs::Vector14& f0, std::vector<LoadSegment>& segments) {
  const double a = load.start_frac;
  const double b = load.end_frac;
  if (std::abs(b - a) < kDegenerateSpan) return;
  const Eigen::Vector3d d = lambda * Eigen::Vector3d{load.direction[0], load.direction[1], load.direction[2]};
  const double q0 = load.magnitude;
  const double q1 = load.end_magnitude;

  // q(ξ) = alpha + slope·ξ; m[k] = ∫ₐᵇ ξᵏ dξ.
  const double slope = (q1 - q0) / (b - a);
  // The load line extended back to ξ = 0: q0 = 2 at a = 0.5 and q1 = 4 at b = 1 give slope 4 and
  // alpha 0.
  const double alpha = q0 - slope * a;
  double m[5];
  double pa = a;
  double pb = b;
  // On entry pa and pb hold the powers k + 1 of a and b. Five integrals are needed because a
  // linear load times a cubic shape reaches ξ⁴.
  for (int k = 0; k < 5; ++k) {
    m[k] = (pb - pa) / (k + 1);
    pa *= a;
    pb *= b;
  }
  // ∫ q·(c0 + c1 ξ + c2 ξ² + c3 ξ³) dξ.
  const auto integral = [&](double c0, double c1, double c2, double c3) {
    return alpha * (c0 * m[0] + c1 * m[1] + c2 * m[2] + c3 * m[3]) +
           slope * (c0 * m[1] + c1 * m[2] + c2 * m[3] + c3 * m[4]);
  };
  const double a1 = integral(1.0, -1.0, 0.0, 0.0);
  const double a2 = integral(0.0, 1.0, 0.0, 0.0);
  const double b1 = integral(1.0, 0.0, -3.0, 2.0);
  const double b2 = integral(0.0, 0.0, 3.0, -2.0);
  const double c1 = integral(0.0, 1.0, -2.0, 1.0);
  const double c2 = integral(0.0, 0.0, -1.0, 1.0);

  const double fl = factor * length;
  const double fl2 = fl * length;
  f0(0) += fl * d.x() * a1;
  f0(1) += fl * d.y() * b1;
  f0(2) += fl * d.z() * b1;
  f0(4) += -fl2 * d.z() * c1;
  f0(5) += fl2 * d.y() * c1;
  f0(7) += fl * d.x() * a2;
  f0(8) += fl * d.y() * b2;
  f0(9) += fl * d.z() * b2;
  f0(11) += -fl2 * d.z() * c2;
  f0(12) += fl2 * d.y() * c2;

  segments.push_back({factor * q0, factor * q1, a, b, d.x(), d.y(), d.z()});
}

}  // namespace keld::results
