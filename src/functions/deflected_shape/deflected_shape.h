#pragma once
// The deflected shape of one member in its local axes, sampled along the
// span, from its end displacements and, where they are known, its internal
// forces.
//
// With start forces, span loads and usable stiffness the shape is the exact
// load shape: axial strain, curvature and shear strain from the internal
// forces at 16·n + 1 points, integrated twice with a fourth-order rule and
// then pinned to the end displacements by a linear term (the rigid-body part
// the integration cannot know). End rotations are not imposed: they follow
// from the forces. Otherwise the shape is the cubic Hermite interpolation of
// the end displacements and rotations, exact for a member without span loads.
//
// Sample triples are (u, v, w): axial, along local y, along local z, in the
// length unit of L and the displacements. Signs follow the internal forces of
// results::section_force_at: v'' = −mz / EI, w'' = my / EI about the member
// axes.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "functions/results/load_segment.h"
#include "models/members/section.h"
#include "models/results/node_results.h"

namespace keld::deflected_shape {

// One member's stiffness in its principal axes, SI.
struct BeamProps {
  std::optional<double> ga_sy;  // g_mod × a_sy, when the section gives a_sy
  std::optional<double> ga_sz;  // g_mod × a_sz, when the section gives a_sz
  double ea = 0.0;
  double ei_1 = 0.0;  // e_mod × the first principal inertia (about y')
  double ei_2 = 0.0;  // e_mod × the second principal inertia (about z')
  double principal_angle = 0.0;  // radians from local y to y'; negated for a mirrored member

  // None unless ea, ei_1 and ei_2 are finite and positive and every shear
  // stiffness present is too. A section whose principal axes cannot be
  // resolved throws std::logic_error (Section::resolved_principal_axes).
  [[nodiscard]] static std::optional<BeamProps> from_member(const Section& section, bool mirror, double e_mod,
                                                            double g_mod);

  bool operator==(const BeamProps&) const = default;
};

// (u, v, w) in member axes.
using LocalSample = std::array<double, 3>;

struct LocalShape {
  std::vector<LocalSample> samples;       // n + 1, at fractions i / n
  std::vector<LocalSample> fine_samples;  // 16·n + 1, at fractions j / (16·n)

  bool operator==(const LocalShape&) const = default;
};

// The fine grid's number of intervals for n coarse ones.
[[nodiscard]] constexpr std::size_t fine_substeps(std::size_t n) { return 16 * n; }

// The cubic Hermite shape at ξ = i / n, i = 0 … n (ξ exactly 1 for the last
// sample): u linear, v from dy and rz, w from dz and ry (ry = −w').
[[nodiscard]] std::vector<LocalSample> hermite_shape(const NodeDisplacement& start, const NodeDisplacement& end,
                                                     std::size_t n, double length);

// The running integral of values at spacing h, starting at 0: a four-point
// rule (exact for cubics) from four values on, trapezoids for two or three.
[[nodiscard]] std::vector<double> cumulative_integral(std::span<const double> values, double h);

// Adds the linear term that takes the curve's first value to a and its last
// to b. A single value is set to a; an empty curve stays empty.
void pin_ends(std::span<double> curve, double a, double b);

// The exact load shape, or none when L is not finite and positive, n is 0 or
// a value comes out non-finite.
[[nodiscard]] std::optional<LocalShape> local_load_exact_shape(const NodeForces& start_forces,
                                                               std::span<const results::LoadSegment> segments,
                                                               double length, const NodeDisplacement& start,
                                                               const NodeDisplacement& end, const BeamProps& props,
                                                               std::size_t n);

// The exact load shape when there are span loads, start forces and beam
// properties and it can be formed; else the Hermite shape on both grids.
[[nodiscard]] LocalShape local_member_shape_detailed(const std::optional<NodeForces>& start_forces,
                                                     std::span<const results::LoadSegment> segments, double length,
                                                     const NodeDisplacement& start, const NodeDisplacement& end,
                                                     const std::optional<BeamProps>& props, std::size_t n);

// The fraction (0 … 1) of the largest of `count` magnitudes on a uniform
// grid, `magnitude(j)` giving sample j: the first largest sample, refined by
// the parabola through it and its neighbours when that vertex lies within
// half a step. None for fewer than two samples.
template <class Magnitude>
[[nodiscard]] std::optional<double> extremum_on_grid(std::size_t count, Magnitude&& magnitude) {
  if (count < 2) return std::nullopt;
  const std::size_t m = count - 1;
  std::size_t k = 0;
  double best = magnitude(std::size_t{0});
  for (std::size_t j = 1; j < count; ++j) {
    const double r = magnitude(j);
    if (r > best) {
      best = r;
      k = j;
    }
  }
  double x = static_cast<double>(k);
  if (k > 0 && k < m) {
    const double before = magnitude(k - 1);
    const double after = magnitude(k + 1);
    const double d = before - 2.0 * best + after;
    if (d != 0.0 && std::isfinite(d)) {
      const double delta = 0.5 * (before - after) / d;
      if (std::isfinite(delta) && std::abs(delta) <= 0.5) x += delta;
    }
  }
  return x / static_cast<double>(m);
}

}  // namespace keld::deflected_shape
