#pragma once
// Levers: the arm between two points that a rigid connection turns about
// (a rigid link's child from its parent or from its group's master, a
// member's end offset).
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

#include <cmath>

#include "models/geometry/vec3.h"

namespace keld::geometry {

// The share of its length below which a component of a lever is round-off.
inline constexpr double kLeverRoundOff = 1e-9;

// True when `component` of a lever is round-off beside `length` (the
// length of the link, or of the path of links, the lever spans).
[[nodiscard]] inline bool is_round_off(double component, double length) {
  return std::fabs(component) <= kLeverRoundOff * length;
}

// `r` with every component that is round-off beside `length` set to 0.
[[nodiscard]] inline Vec3 significant_lever(const Vec3& r, double length) {
  Vec3 out = r;
  for (double& c : out) {
    if (is_round_off(c, length)) c = 0.0;
  }
  return out;
}

}  // namespace keld::geometry
