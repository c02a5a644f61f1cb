#pragma once
// The design spectral acceleration Sd(T) of a response spectrum: the
// horizontal elastic-analysis design spectrum of EN 1998-1 (3.2.2.5), given
// by ground and spectrum type or by its parameters, or a table of points.
//
// Units: periods in s; Sd in the unit of `ag` (of the table's second column),
// which the seismic analysis reads as m/s². No factor g is applied.
// Pure functions: no state, no allocation, no failure; a period
// may be +∞ (a mode of zero frequency) or not a number.

#include <array>
#include <optional>
#include <span>

#include "models/settings/response_spectrum.h"

namespace keld::seismic {

// The soil factor S and the corner periods TB, TC, TD (s) of the parametric
// design spectrum.
struct SpectrumShape {
  double s = 0.0;
  double tb = 0.0;
  double tc = 0.0;
  double td = 0.0;

  bool operator==(const SpectrumShape&) const = default;
};

// The recommended S, TB and TC of EN 1998-1 Table 3.2 (Type 1) or Table 3.3
// (Type 2) for a ground type; TD is 2.0 s for Type 1 and 1.2 s for Type 2.
[[nodiscard]] SpectrumShape eurocode_shape(GroundType ground, SpectrumType type);

// The parametric design spectrum at `period`:
//   T < 0:        ag·S
//   T ≤ TB:       ag·S·(2/3 + (η − 2/3)·T / max(TB, 1e-12))
//   T ≤ TC:       ag·S·η
//   T ≤ TD:       max(β·ag, ag·S·η·TC/T)
//   otherwise:    max(β·ag, ag·S·η·TC·TD/T²)
// with η = 2.5/q', q' = max(q, 1) (a q that is not a number counts as 1). The
// floor β·ag (ag alone, without S) applies only beyond TC, and there a value
// that is not a number gives β·ag.
[[nodiscard]] double design_spectrum(double ag, const SpectrumShape& shape, double q, double beta, double period);

// A table of [T, Sd] points in the order given, interpolated linearly between
// the first consecutive pair that brackets `period`; constant beyond its
// ends; 0 without points. A period no pair brackets (an unsorted table, or a
// period that is not a number) gives the last point's Sd.
[[nodiscard]] double interp_points(std::span<const std::array<double, 2>> points, double period);

// Sd of any spectrum at `period`.
[[nodiscard]] double sd(const ResponseSpectrum& spectrum, double period);

// The corner period TC: the table value for `EurocodeParametric`, `tc` for
// `DirectParameters`, none for `CustomPoints`.
[[nodiscard]] std::optional<double> corner_period_tc(const ResponseSpectrum& spectrum);

}  // namespace keld::seismic
