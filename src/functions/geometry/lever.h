#pragma once
// Levers: the arm between two points that a rigid connection turns about
// (a rigid link's child from its parent or from its group's master, a
// member's end offset), and the chord that gives a member its axis.
//
// A lever is a length, so whether one of its components is there at all is
// judged against the length it belongs to, never against 1 m or against the
// other entries of a row it ends up in. Coordinates typed as decimals do not
// subtract exactly: a link from Y = 0.3 to Y = 0.1 + 0.2 has an arm of
// 5.5e-17 m across its 2 m, and taken as a lever that arm ties a translation
// to a rotation (a constraint that holds the link's turn, a reaction shared
// out as a couple over 5.5e-17 m). A component below kLeverRoundOff of the
// length is such round-off and counts as zero; a real short lever (1 mm
// across a 2 m link is 5e-4 of it) stays a lever.
//
// The round-off of a difference of coordinates grows with the coordinates,
// not with the length between them: a coordinate is stored to within half a
// unit in its last place (ulp), a document in mm converted to m adds another
// half, so the two ends of a link differ from what was meant by up to about
// two ulps of the larger coordinate, whatever the link's length. Far from
// the origin that outgrows 1e-9 of a short link: at 600 km (map
// coordinates) one ulp is 1.16e-10 m, 2.3e-9 of a 50 mm link, and a link
// whose end is that far off line held the turn of its master through a
// support along it (a reaction of ±4.3e11 N under 1 kN across). So a
// component is round-off too when it is at most kCoordinateRoundOff times
// the reach, the largest |coordinate| of the points it was taken from:
// 8 ε |x| with ε = 2⁻⁵², which is 8 to 16 ulps of x (ε |x| lies between one
// ulp of x and two), a margin of four over the two ulps a difference can
// carry, and as many again for levers summed along a path of links. The
// line is 1.07e-9 m at 600 km and 9.8e-9 m at 5500 km (a northing); a real
// lever of 1e-6 m stays one at either. The rule is the same in a document
// in mm (6e8 mm is 600 km, and its line 1.07e-6 mm), since the working copy
// holds the coordinates in m and the rule scales with them.

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/geometry/vec3.h"

namespace keld::geometry {

// The share of its length below which a component of a lever is round-off.
inline constexpr double kLeverRoundOff = 1e-9;

// The share of the largest |coordinate| it was taken from at or below which
// a component of a difference of coordinates is round-off: 8 ε.
inline constexpr double kCoordinateRoundOff = 8.0 * std::numeric_limits<double>::epsilon();

// The largest |coordinate| of two points: the reach that the round-off of
// their difference is measured against.
[[nodiscard]] inline double reach(const Vec3& a, const Vec3& b) {
  double out = 0.0;
  for (std::size_t k = 0; k < 3; ++k) out = std::max({out, std::fabs(a[k]), std::fabs(b[k])});
  return out;
}

// True when `component` of a lever is round-off beside `length` (the
// length of the link, or of the path of links, the lever spans) or beside
// `reach` (the largest |coordinate| of the points the lever was taken from;
// 0 for a lever typed as such, an end offset).
[[nodiscard]] inline bool is_round_off(double component, double length, double reach) {
  return std::fabs(component) <= std::max(kLeverRoundOff * length, kCoordinateRoundOff * reach);
}

// `r` with every component that is round-off beside `length` or `reach` set
// to 0.
[[nodiscard]] inline Vec3 significant_lever(const Vec3& r, double length, double reach) {
  Vec3 out = r;
  for (double& c : out) {
    if (is_round_off(c, length, reach)) c = 0.0;
  }
  return out;
}

// b − a with every component that is round-off of the coordinates (beside
// their reach alone) set to 0: the chord that gives a member its axis. The
// length rule is left to the levers of links, so that a member's axis never
// leaves a real slope however small.
[[nodiscard]] inline Vec3 significant_chord(const Vec3& a, const Vec3& b) {
  return significant_lever(Vec3{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, 0.0, reach(a, b));
}

}  // namespace keld::geometry
