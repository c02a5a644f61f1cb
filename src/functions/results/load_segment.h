#pragma once
// One linearly varying line load on a member, kept after the fixed-end
// vector has been formed so that internal forces and deflections can be
// integrated along the span.
//
// The load at a fraction ξ of the span (start_frac ≤ ξ ≤ end_frac) is
// q(ξ) · (dir_x, dir_y, dir_z), with q interpolated linearly between q_start
// and q_end. The intensities already carry the case or combination factor;
// the direction is the load's global direction turned into member axes and
// is not normalised (a direction of length 2 doubles the load). A reversed
// span (end_frac < start_frac) integrates with its sign.

namespace keld::results {

struct LoadSegment {
  double q_start = 0.0;  // force per length at start_frac, factored
  double q_end = 0.0;    // force per length at end_frac, factored
  double start_frac = 0.0;
  double end_frac = 0.0;
  double dir_x = 0.0;  // local axes
  double dir_y = 0.0;
  double dir_z = 0.0;

  bool operator==(const LoadSegment&) const = default;
};

// A span shorter than this (as a fraction) carries no load.
inline constexpr double kDegenerateSpan = 1e-14;

}  // namespace keld::results
