/*
 * Checks a moment-rotation diagram and reads it as a piecewise linear function in both directions.
 * Each lookup first compares its argument with the two end points: a value outside the table goes
 * to a helper that applies the end behaviour of that side, a value inside is interpolated on the
 * segment holding it. The slope is a difference of two moment readings, so it follows the same end
 * rules. Validation comes first in the order of use, because the segment searches rely on
 * ascending rotations and on moments that do not decrease.
 */
#include "models/moment_rotation/moment_rotation_json.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld {

namespace {

// "[0.001, 0.0]".
std::string point_text(const CurvePoint& p) {
  return "[" + base::debug(p[0]) + ", " + base::debug(p[1]) + "]";
}

}  // namespace

std::optional<std::string> MomentRotationCurve::validate(std::string_view prefix, std::string_view dof) const {
  using base::Shortest;
  const std::string label = fmt::format("{} {} moment-rotation curve", prefix, dof);
  const std::size_t n = points.size();
  if (n < 2) return fmt::format("{} must have at least 2 points (got {}).", label, n);

  // Finiteness is tested before order, because each comparison with a NaN is false and would let
  // it slip through both order checks below.
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1])) {
      return fmt::format("{} point {} is not finite ({}).", label, i, point_text(points[i]));
    }
  }

  for (std::size_t i = 1; i < n; ++i) {
    const auto& [r0, m0] = points[i - 1];
    const auto& [r1, m1] = points[i];
    // Equal rotations are refused too, so each segment of an accepted diagram has a width to
    // divide by.
    if (r0 >= r1) {
      return fmt::format("{} rotations must ascend strictly (point {} is {} after {}).", label, i, Shortest{r1},
                         Shortest{r0});
    }
    // Equal moments pass: 0, 50, 50 is accepted as a flat stretch, 0, 50, 49 is not.
    if (m0 > m1) {
      return fmt::format(
          "{} moments must not decrease (point {} is {} after {}). A softening branch has no single-valued "
          "secant; express a moment ceiling with `end: Yielding` instead.",
          label, i, Shortest{m1}, Shortest{m0});
    }
  }

  if (symmetric) {
    // With strict ascent already established, a first rotation of zero makes the later ones
    // positive.
    if (points[0][0] != 0.0 || points[0][1] != 0.0) {
      return fmt::format(
          "{} is symmetric, so it must start at [0, 0] and tabulate only positive rotations (got {}).", label,
          point_text(points[0]));
    }
    return std::nullopt;
  }

  // Zero may lie on an end point: tables from 0 to 0.02 or from -0.02 to 0 both pass this check.
  if (points[0][0] > 0.0 || points[n - 1][0] < 0.0) {
    return fmt::format("{} is asymmetric, so it must span zero rotation (got {} to {}).", label,
                       Shortest{points[0][0]}, Shortest{points[n - 1][0]});
  }
  const std::optional<double> t = rotation_for_moment(0.0);
  bool stored = false;
  if (t.has_value()) {
    for (const auto& [r, m] : points) {
      if (m == 0.0 && r == *t) {
        stored = true;
        break;
      }
    }
  }
  if (!stored) return fmt::format("{} must carry zero moment at zero rotation.", label);
  return std::nullopt;
}

// A positive factor keeps the moments in the order the lookups need; a negative one would turn
// rising moments into falling ones.
void MomentRotationCurve::normalize(double moment_factor) {
  for (auto& p : points) p[1] *= moment_factor;
}

namespace {

// The rotation past an end point (r_e, m_e) whose neighbour towards the
// inside of the diagram is (r_n, m_n).
std::optional<double> rotation_past_end(CurveEndBehaviour how, double m, double r_e, double m_e, double r_n,
                                        double m_n) {
  switch (how) {
    case CurveEndBehaviour::Continuous:
      // A flat end segment extended never reaches another moment, and the division below would be
      // by zero.
      if (m_e == m_n) return std::nullopt;
      // One formula serves both ends, since the signs of the two differences cancel. From (0.01,
      // 50) to (0.02, 80), a moment of 95 gives 0.02 + 15 * 0.01 / 30 = 0.025.
      return r_e + (m - m_e) * (r_e - r_n) / (m_e - m_n);
    case CurveEndBehaviour::Stop:
      return r_e;
    case CurveEndBehaviour::Yielding: {
      // The absolute values keep the slope positive at an end with negative rotation and moment.
      // For an end at (0.02, 100), a is 0.98 and b is 1, so a moment of 101 gives a rotation of
      // 1.0, 50 times the end rotation.
      const double a = 49.0 * std::abs(r_e);
      const double b = 0.01 * std::abs(m_e);
      if (a == 0.0 || b == 0.0) return std::nullopt;
      return r_e + (m - m_e) * a / b;
    }
    case CurveEndBehaviour::Failure:
      return std::nullopt;
  }
  // Reached only when the argument holds a value outside the enumerators.
  return std::nullopt;
}

// The moment past an end point, as above.
double moment_past_end(CurveEndBehaviour how, double theta, double r_e, double m_e, double r_n, double m_n) {
  switch (how) {
    case CurveEndBehaviour::Continuous:
      if (r_e == r_n) return m_e;
      return m_e + (theta - r_e) * (m_e - m_n) / (r_e - r_n);
    case CurveEndBehaviour::Stop:
      return m_e;
    case CurveEndBehaviour::Yielding: {
      const double a = 49.0 * std::abs(r_e);
      // Without an end rotation there is no length to scale the slope by, so the moment is held,
      // where the inverse lookup gives no rotation.
      if (a == 0.0) return m_e;
      // Inverse of the yielding branch above: a rotation of 1.0 past (0.02, 100) gives 100 + 1 *
      // 0.98 / 0.98 = 101.
      return m_e + 0.01 * std::abs(m_e) * (theta - r_e) / a;
    }
    case CurveEndBehaviour::Failure:
      return 0.0;
  }
  return 0.0;
}

}  // namespace

// Fewer than two points have no segment to read; validation refuses such a
// diagram, and the lookups answer without touching a missing point: no
// rotation, and the one moment there is (0 with none).
std::optional<double> MomentRotationCurve::rotation_for_moment(double m) const {
  const std::size_t n = points.size();
  if (n < 2) return std::nullopt;
  const auto& first = points[0];
  const auto& second = points[1];
  const auto& last = points[n - 1];
  const auto& before_last = points[n - 2];
  // The comparison is strict, so a moment equal to the end moment is still read from the table,
  // even at a Failure end.
  if (m > last[1]) return rotation_past_end(end, m, last[0], last[1], before_last[0], before_last[1]);
  if (m < first[1]) return rotation_past_end(start, m, first[0], first[1], second[0], second[1]);
  // From the top segment down, so that a flat stretch maps to its largest
  // rotation.
  for (std::size_t k = n - 1; k >= 1; --k) {
    const auto& [r0, m0] = points[k - 1];
    const auto& [r1, m1] = points[k];
    // Both bounds are inclusive, so a moment at a shared point matches the upper segment first.
    // With moments 0, 50, 50, 80 at rotations 0, 0.01, 0.02, 0.03, a moment of 50 is found on the
    // last segment and gives 0.02.
    if (m0 <= m && m <= m1) {
      // Reached for a flat stretch at the top of the table; it also avoids dividing by zero.
      if (m1 == m0) return r1;
      return r0 + (r1 - r0) * (m - m0) / (m1 - m0);
    }
  }
  return last[0];  // m is not a number
}

double MomentRotationCurve::moment_for_rotation(double theta) const {
  const std::size_t n = points.size();
  if (n == 0) return 0.0;
  if (n == 1) return points[0][1];
  const auto& first = points[0];
  const auto& second = points[1];
  const auto& last = points[n - 1];
  const auto& before_last = points[n - 2];
  if (theta > last[0]) return moment_past_end(end, theta, last[0], last[1], before_last[0], before_last[1]);
  if (theta < first[0]) return moment_past_end(start, theta, first[0], first[1], second[0], second[1]);
  // The direction of this search does not matter for ascending rotations: at a shared point both
  // neighbouring segments give the same moment.
  for (std::size_t k = 1; k < n; ++k) {
    const auto& [r0, m0] = points[k - 1];
    const auto& [r1, m1] = points[k];
    if (r0 <= theta && theta <= r1) {
      if (r1 == r0) return m1;
      return m0 + (m1 - m0) * (theta - r0) / (r1 - r0);
    }
  }
  return last[1];  // theta is not a number
}

double MomentRotationCurve::slope_at_rotation(double theta) const {
  if (points.size() < 2 || !std::isfinite(theta)) return 0.0;
  // A difference over a step far below any segment's length but far above
  // the round-off of the rotations: exact on every straight stretch.
  double span = 0.0;
  for (const auto& p : points) span = std::max(span, std::abs(p[0]));
  // The smallest normal double keeps the step above zero when the rotations and theta are all
  // zero.
  const double h = 1e-9 * std::max({span, std::abs(theta), std::numeric_limits<double>::min()});
  // At zero rotation the step goes to the positive side.
  const double towards = theta < 0.0 ? -h : h;
  const double slope = (moment_for_rotation(theta + towards) - moment_for_rotation(theta)) / towards;
  return std::isfinite(slope) ? slope : 0.0;
}

double MomentRotationCurve::moment_reading(double m) const { return symmetric ? std::abs(m) : m; }

bool MomentRotationCurve::breaks_at(double m) const {
  const std::size_t n = points.size();
  if (n < 2) return false;
  const double reading = moment_reading(m);
  // A symmetric diagram starting at [0, 0] has no reading below its first moment, so its start
  // behaviour plays no part here.
  return (reading > points[n - 1][1] && end == CurveEndBehaviour::Failure) ||
         (reading < points[0][1] && start == CurveEndBehaviour::Failure);
}

bool MomentRotationCurve::moment_reading_is_ill_posed(double m) const {
  const std::size_t n = points.size();
  if (n < 2) return false;
  const double reading = moment_reading(m);
  return (reading > points[n - 1][1] && end == CurveEndBehaviour::Yielding) ||
         (reading < points[0][1] && start == CurveEndBehaviour::Yielding);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MomentRotationCurve);

}  // namespace keld::json
