/*
 * Evaluates piecewise-linear stiffness tables in two directions: from a known force to the
 * stiffness there, and from a known deformation to the force that agrees with it. Both lookups
 * rely on points in ascending order of value, which validate_stiffness_curve tests and the lookups
 * do not. The member and support records share these free functions and add their own sign rule.
 * Scaling rewrites the points in place, so a second normalize would multiply them again.
 */
#include "models/stiffness_curve/stiffness_curve_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld {

double interpolate_stiffness_curve(std::span<const CurvePoint> points, double v) {
  if (points.empty()) return 0.0;
  const std::size_t n = points.size();
  if (v <= points[0][0]) return points[0][1];
  if (v >= points[n - 1][0]) return points[n - 1][1];
  // The first bracketing pair wins: with points (0, 100), (5, 200), (5, 300), (10, 400) a value of
  // 5 gives 200, while values just above it start from 300.
  for (std::size_t i = 1; i < n; ++i) {
    const double x0 = points[i - 1][0];
    const double x1 = points[i][0];
    if (x0 <= v && v <= x1) {
      const double y0 = points[i - 1][1];
      const double y1 = points[i][1];
      // x0 < x1: a pair with equal values brackets only that value, which
      // the pair before it (or the first-point test) has already taken.
      return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
    }
  }
  // Not a number, or a table whose values decrease (refused by validation).
  return points[n - 1][1];
}

std::optional<StiffnessCurveReading> read_stiffness_curve_at_deformation(std::span<const CurvePoint> points,
                                                                         bool is_signed, double e) {
  if (points.empty() || !std::isfinite(e)) return std::nullopt;
  const double reach = is_signed ? e : std::abs(e);
  const std::size_t n = points.size();
  // On each stretch k = a + b·x; x = (a + b·x)·reach solves to
  // x = a·reach / (1 − b·reach), kept where it lies on that stretch.
  std::optional<StiffnessCurveReading> best;
  // Tries one stretch. With points (0, 100) and (10, 200), a = 100 and b = 10; a deformation of
  // 0.02 gives denominator 0.8, x = 2.5, k = 125 and tangent 156.25, and 125 · 0.02 is 2.5 again.
  const auto consider = [&](double lo, double hi, double a, double b) {
    const double denominator = 1.0 - b * reach;
    if (!(std::abs(denominator) > 0.0)) return;
    const double x = a * reach / denominator;
    // An infinite end counts as 0 here; otherwise the slack would be infinite and the stretch's
    // finite end would reject nothing.
    const auto finite_or_zero = [](double v) { return std::isfinite(v) ? std::abs(v) : 0.0; };
    const double slack = 1e-12 * std::max({finite_or_zero(lo), finite_or_zero(hi), std::abs(x), 1.0});
    if (!std::isfinite(x) || x < lo - slack || x > hi + slack) return;
    if (!is_signed && x < 0.0) return;
    const double k = a + b * x;
    // A negative denominator would give a negative tangent, a force falling as the deformation
    // grows, so that solution is dropped.
    if (!(k > 0.0) || !(denominator > 0.0)) return;
    // The strict comparison keeps the earlier stretch when two give the same magnitude, as can
    // happen at a shared point.
    if (!best || std::abs(x) < std::abs(best->value)) best = StiffnessCurveReading{x, k, k / denominator};
  };
  const double inf = std::numeric_limits<double>::infinity();
  consider(-inf, points[0][0], points[0][1], 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    const double x0 = points[i - 1][0];
    const double x1 = points[i][0];
    // A step between equal values has no finite slope; the stretches on either side still offer
    // their own solutions.
    if (!(x1 > x0)) continue;
    const double b = (points[i][1] - points[i - 1][1]) / (x1 - x0);
    consider(x0, x1, points[i - 1][1] - b * x0, b);
  }
  consider(points[n - 1][0], inf, points[n - 1][1], 0.0);
  return best;
}

std::optional<std::string> validate_stiffness_curve(std::string_view context, std::string_view label,
                                                    std::span<const CurvePoint> points) {
  if (points.size() < 2) {
    return fmt::format("{} {} StiffnessCurve must have at least 2 points (got {}).", context, label,
                       points.size());
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Written so that a stiffness that is not a number fails as well.
    if (!(points[i][1] > 0.0)) {
      return fmt::format("{} {} StiffnessCurve point {} has non-positive stiffness ({}).", context, label, i,
                         base::Shortest{points[i][1]});
    }
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1][0] > points[i][0]) {
      return fmt::format(
          "{} {} StiffnessCurve points must be sorted ascending (point {} value={} < point {} value={}).",
          context, label, i, base::Shortest{points[i][0]}, i - 1, base::Shortest{points[i - 1][0]});
    }
  }
  return std::nullopt;
}

namespace {

void scale_points(std::vector<CurvePoint>& points, double value_factor, double stiffness_factor) {
  for (auto& p : points) {
    p[0] *= value_factor;
    p[1] *= stiffness_factor;
  }
}

}  // namespace

void MemberStiffnessCurve::normalize(double value_factor, double stiffness_factor) {
  scale_points(points, value_factor, stiffness_factor);
}

double MemberStiffnessCurve::interpolate(double v) const {
  return interpolate_stiffness_curve(points, is_signed ? v : std::abs(v));
}

void SupportStiffnessCurve::normalize(double value_factor, double stiffness_factor) {
  scale_points(points, value_factor, stiffness_factor);
}

double SupportStiffnessCurve::interpolate(double v) const {
  return interpolate_stiffness_curve(points, is_signed ? v : std::abs(v));
}

// The support label fills the context and the axis the label, so a message begins "Support 3 X
// StiffnessCurve".
std::optional<std::string> SupportStiffnessCurve::validate(std::string_view label, std::string_view axis) const {
  return validate_stiffness_curve(label, axis, points);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MemberStiffnessCurve);
KELD_JSON_INSTANTIATE_RECORD(SupportStiffnessCurve);

}  // namespace keld::json
