/*
 * Evaluates a response spectrum at one period. sd picks the path by the variant held: both
 * parametric forms are reduced to a SpectrumShape and share one piecewise formula, while a table
 * is interpolated. corner_period_tc uses the same shape lookup, so its TC is the one sd works
 * with.
 */
#include "functions/seismic/design_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <variant>

namespace keld::seismic {

namespace {

// The floor β·ag beyond TC; a branch value that is not a number yields it.
double floored(double value, double floor) { return std::isnan(value) ? floor : std::max(floor, value); }

}  // namespace

SpectrumShape eurocode_shape(GroundType ground, SpectrumType type) {
  // Rows A to E: S, TB, TC.
  static constexpr std::array<std::array<double, 3>, 5> kType1{{
      {1.0, 0.15, 0.4},
      {1.2, 0.15, 0.5},
      {1.15, 0.20, 0.6},
      {1.35, 0.20, 0.8},
      {1.4, 0.15, 0.5},
  }};
  static constexpr std::array<std::array<double, 3>, 5> kType2{{
      {1.0, 0.05, 0.25},
      {1.35, 0.05, 0.25},
      {1.5, 0.10, 0.25},
      {1.8, 0.10, 0.30},
      {1.6, 0.05, 0.25},
  }};
  const bool type1 = type == SpectrumType::Type1;
  // The enumerator's integer value is the row index, so GroundType must count from 0 in the order
  // of the rows.
  const auto& row = (type1 ? kType1 : kType2)[static_cast<std::size_t>(ground)];
  return SpectrumShape{row[0], row[1], row[2], type1 ? 2.0 : 1.2};
}

double design_spectrum(double ag, const SpectrumShape& shape, double q, double beta, double period) {
  const double t = period;
  if (t < 0.0) return ag * shape.s;
  const double q_floor = std::isnan(q) ? 1.0 : std::max(q, 1.0);
  // With ag = 1, S = 1.2, TC = 0.5, TD = 2, q = 2 and β = 0.2, η is 1.25: T = 1 gives 0.75, and T
  // = 4 gives 0.094, which the floor raises to 0.2.
  const double eta = 2.5 / q_floor;
  if (t <= shape.tb) return ag * shape.s * (2.0 / 3.0 + (eta - 2.0 / 3.0) * t / std::max(shape.tb, 1e-12));
  if (t <= shape.tc) return ag * shape.s * eta;
  const double floor = beta * ag;
  if (t <= shape.td) return floored(ag * shape.s * eta * shape.tc / t, floor);
  // An infinite period makes the quotient 0 and so yields the floor; a NaN period fails every test
  // above and ends here too.
  return floored(ag * shape.s * eta * shape.tc * shape.td / (t * t), floor);
}

double interp_points(std::span<const std::array<double, 2>> points, double period) {
  if (points.empty()) return 0.0;
  const double t = period;
  if (t <= points.front()[0]) return points.front()[1];
  if (t >= points.back()[0]) return points.back()[1];
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const auto& [t0, sd0] = points[k];
    const auto& [t1, sd1] = points[k + 1];
    // Where two points share a period the earlier pair wins: (0, 1), (1, 3), (1, 2), (2, 0) gives
    // 3 at T = 1.
    if (t0 <= t && t <= t1) return sd0 + (sd1 - sd0) * (t - t0) / std::max(t1 - t0, 1e-12);
  }
  return points.back()[1];
}

double sd(const ResponseSpectrum& spectrum, double period) {
  if (const auto* e = std::get_if<EurocodeParametric>(&spectrum)) {
    return design_spectrum(e->ag, eurocode_shape(e->ground_type, e->spectrum_type), e->q, e->beta, period);
  }
  if (const auto* d = std::get_if<DirectParameters>(&spectrum)) {
    // The corner periods go in unchecked; design_spectrum tests TB, TC, TD in that order and the
    // first match decides.
    return design_spectrum(d->ag, SpectrumShape{d->s, d->tb, d->tc, d->td}, d->q, d->beta, period);
  }
  return interp_points(std::get<CustomPoints>(spectrum).points, period);
}

std::optional<double> corner_period_tc(const ResponseSpectrum& spectrum) {
  if (const auto* e = std::get_if<EurocodeParametric>(&spectrum)) {
    return eurocode_shape(e->ground_type, e->spectrum_type).tc;
  }
  if (const auto* d = std::get_if<DirectParameters>(&spectrum)) return d->tc;
  return std::nullopt;
}

}  // namespace keld::seismic
