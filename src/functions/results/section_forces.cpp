/*
 * Integrates internal forces along a member from its start forces and the line loads before a cut,
 * then uses that one evaluation for quarter-point samples and for a search for peaks between them.
 * The search splits the span at the load breakpoints, finds stationary points in each piece and
 * keeps those that go beyond what the ends and quarter points show. It relies on each component
 * being at most cubic within a piece, which holds for linearly varying loads; a higher-order load
 * would need more points per piece.
 */
#include "functions/results/section_forces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "functions/results/member_result_blocks.h"

namespace keld::results {

// Sums the start forces and the loads before the cut. With length 4, a uniform load of 6 along y,
// start fy = -12 and start mz = 0, the cut at x = 0.5 gives fy = -12 + 12 = 0 and mz = 24 - 12 =
// 12.
NodeForces section_force_at(const NodeForces& start, std::span<const LoadSegment> segments, double length,
                            double x) {
  NodeForces f = start;
  // The start shears acting over the lever arm to the cut.
  f.my += length * x * start.fz;
  f.mz -= length * x * start.fy;
  for (const LoadSegment& s : segments) {
    const double a = s.start_frac;
    const double b = s.end_frac;
    if (a >= x) continue;
    if (std::abs(b - a) < kDegenerateSpan) continue;
    const double r = std::min(b, x) - a;  // loaded fraction before the cut
    const double slope = (s.q_end - s.q_start) / (b - a);
    const double resultant = (s.q_start * r + slope * r * r / 2.0) * length;
    // With t measured from the segment's start, the moment is the integral of (q_start +
    // slope·t)·(arm − t) from 0 to r. For a uniform 6 on 0 to 0.5, length 4 and x = 1, r is 0.5
    // and arm is 1, so the resultant is 12 and the moment 16·6·0.375 = 36, which is 12 acting over
    // 3.
    const double arm = x - a;
    const double moment = length * length *
                          (s.q_start * (arm * r - r * r / 2.0) + slope * (arm * r * r / 2.0 - r * r * r / 3.0));
    f.fx += resultant * s.dir_x;
    f.fy += resultant * s.dir_y;
    f.fz += resultant * s.dir_z;
    f.my += moment * s.dir_z;
    f.mz -= moment * s.dir_y;
  }
  // The start forces were copied whole, so the bimoment has to be cleared: it is not integrated
  // along the span. mx keeps its start value.
  f.bw = 0.0;
  return f;
}

std::vector<SectionForce> compute_section_forces(const NodeForces& start, std::span<const LoadSegment> segments,
                                                 double length) {
  std::vector<SectionForce> samples;
  samples.reserve(3);
  for (const double x : {0.25, 0.5, 0.75}) samples.push_back({x, section_force_at(start, segments, length, x)});
  return samples;
}

namespace {

// The components whose peaks are looked for: fx, fy, fz, mx, my, mz in
// local axes and, for turned principal axes, fy′, fz′, my′, mz′.
constexpr std::size_t kComponents = 10;
using Components = std::array<double, kComponents>;

// Cosine and sine of the principal-axis angle; when not turned, the primed components would repeat
// the plain ones and are left out.
struct Turn {
  bool turned = false;
  double c = 1.0;
  double s = 0.0;
};

// Returns how many entries were filled. Entries beyond that count are not written, so callers must
// stop there.
std::size_t components(const NodeForces& f, const Turn& t, Components& out) {
  out[0] = f.fx;
  out[1] = f.fy;
  out[2] = f.fz;
  out[3] = f.mx;
  out[4] = f.my;
  out[5] = f.mz;
  if (!t.turned) return 6;
  out[6] = t.c * f.fy + t.s * f.fz;
  out[7] = -t.s * f.fy + t.c * f.fz;
  out[8] = t.c * f.my + t.s * f.mz;
  out[9] = -t.s * f.my + t.c * f.mz;
  return kComponents;
}

// The stationary points in (0, 3) of the cubic through (k, v[k]), k = 0..3:
// the roots of its derivative A·t² + B·t + C. Round-off in the values only
// adds a point or moves one slightly; every point is evaluated afresh.
void stationary_points(const std::array<double, 4>& v, std::vector<double>& out) {
  // Forward differences give the derivative's coefficients. Values 0, 2, 2, 0 give d1 = 2, d2 =
  // -2, d3 = 0, hence a = 0, b = -2, c = 3 and a stationary point at t = 1.5.
  const double d1 = v[1] - v[0];
  const double d2 = v[2] - 2.0 * v[1] + v[0];
  const double d3 = v[3] - 3.0 * v[2] + 3.0 * v[1] - v[0];
  const double a = d3 / 2.0;
  const double b = d2 - d3;
  const double c = d1 - d2 / 2.0 + d3 / 3.0;
  const double scale = std::abs(a) + std::abs(b) + std::abs(c);
  // A component that is zero or constant has no coefficients left to solve; the negated test also
  // turns away NaN.
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const auto keep = [&out](double t) {
    if (t > 0.0 && t < 3.0) out.push_back(t);
  };
  // A relatively tiny cubic part is treated as none, since dividing by it would give a meaningless
  // root. If b is tiny too, the component is a straight line.
  if (std::abs(a) <= 1e-12 * scale) {
    if (std::abs(b) > 1e-12 * scale) keep(-c / b);
    return;
  }
  const double disc = b * b - 4.0 * a * c;
  if (disc <= 0.0) return;  // no real root, or an inflection
  // Giving the root the sign of b avoids subtracting nearly equal numbers; the second root then
  // follows from the product c/a.
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  keep(q / a);
  if (q != 0.0) keep(c / q);
}

}  // namespace

std::vector<SectionForce> span_peaks(const NodeForces& start, std::span<const LoadSegment> segments, double length,
                                     const Eigen::Matrix3d* frame_to_local, double principal_angle_deg) {
  std::vector<SectionForce> out;
  // Without line loads the shears are constant and the moments linear, so the ends already hold
  // the extremes.
  if (segments.empty() || !(length > 0.0) || !std::isfinite(length)) return out;

  // The load breakpoints: the member's ends and every segment's ends.
  std::vector<double> breaks{0.0, 1.0};
  for (const LoadSegment& s : segments) {
    if (!(std::abs(s.end_frac - s.start_frac) >= kDegenerateSpan)) continue;
    for (const double x : {s.start_frac, s.end_frac})
      if (x > 0.0 && x < 1.0) breaks.push_back(x);
  }
  std::ranges::sort(breaks);
  // Merging drops pieces too short to sample. 0 stays first and a value at or next to 1 stays
  // last, so at least two breakpoints remain and the trimming of both ends below is valid.
  const auto last = std::unique(breaks.begin(), breaks.end(), [](double a, double b) { return b - a <= 1e-12; });
  breaks.erase(last, breaks.end());

  // Start forces and segments must share one set of axes; the turn comes after the integration, so
  // peaks are judged in the output axes.
  const auto at = [&](double x) {
    SectionForce f{x, section_force_at(start, segments, length, x)};
    if (frame_to_local != nullptr) rotate_section_forces(std::span<SectionForce>(&f, 1), *frame_to_local);
    return f;
  };
  Turn turn;
  if (principal_angle_deg != 0.0) {
    const double theta = principal_angle_deg * (std::numbers::pi / 180.0);
    turn = Turn{true, std::cos(theta), std::sin(theta)};
  }

  // Candidates: the interior breakpoints and the stationary points of every
  // component between them.
  std::vector<double> xs(breaks.begin() + 1, breaks.end() - 1);
  std::vector<double> ts;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const double a = breaks[i];
    // Four points a third of a piece apart determine a cubic, and t counts in these thirds: on a
    // piece from 0 to 1, t = 1.5 lies at x = 0.5.
    const double h = (breaks[i + 1] - a) / 3.0;
    std::array<Components, 4> values{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) n = components(at(a + static_cast<double>(k) * h).forces, turn, values[k]);
    for (std::size_t j = 0; j < n; ++j) {
      ts.clear();
      stationary_points({values[0][j], values[1][j], values[2][j], values[3][j]}, ts);
      for (const double t : ts) xs.push_back(a + t * h);
    }
  }
  if (xs.empty()) return out;
  std::ranges::sort(xs);
  // Removes exact repeats only, so a peak found through two components can remain at two very
  // close fractions.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

  // What the ends and the written samples already show, per component.
  Components low, high, scale;
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  scale.fill(0.0);
  std::size_t n = 0;
  Components v{};
  for (const double x : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    n = components(at(x).forces, turn, v);
    for (std::size_t j = 0; j < n; ++j) {
      low[j] = std::min(low[j], v[j]);
      high[j] = std::max(high[j], v[j]);
      scale[j] = std::max(scale[j], std::abs(v[j]));
    }
  }
  std::vector<SectionForce> candidates;
  candidates.reserve(xs.size());
  // All candidates are evaluated before any is judged, because the margin depends on the largest
  // magnitude among them as well.
  for (const double x : xs) {
    candidates.push_back(at(x));
    components(candidates.back().forces, turn, v);
    for (std::size_t j = 0; j < n; ++j) scale[j] = std::max(scale[j], std::abs(v[j]));
  }
  for (const SectionForce& c : candidates) {
    components(c.forces, turn, v);
    bool beyond = false;
    for (std::size_t j = 0; j < n && !beyond; ++j) {
      // The margin keeps round-off from counting as a peak. A peak at x = 0.5 equals the midspan
      // sample and is dropped.
      const double margin = 1e-12 * scale[j];
      beyond = v[j] > high[j] + margin || v[j] < low[j] - margin;
    }
    // One component beyond its range is enough. Candidates are not compared with each other, so
    // several can be kept, in order of x.
    if (beyond) out.push_back(c);
  }
  return out;
}

// The check comes first because head needs that many entries; the result is a copy, independent of
// v.
dofs::Vector14 local_displacements_from_vector(const Eigen::Ref<const Eigen::VectorXd>& v) {
  dofs::require_element_vector(v);
  return v.head<dofs::kElementDofs>();
}

}  // namespace keld::results
