/*
 * Decides where points and segments lie relative to closed loops, from cross products and a count
 * of edge crossings. The functions keep no state, and wrap the index so that the closing edge is
 * tested like the others.
 */
#include "functions/plate_mesh/plane_geometry.h"

#include <cmath>

namespace keld::plate_mesh {

bool point_in_polygon(PlanePoint p, std::span<const PlanePoint> loop) {
  if (loop.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const PlanePoint& a = loop[i == 0 ? loop.size() - 1 : i - 1];
    const PlanePoint& b = loop[i];
    // The strict comparison treats an end exactly level with p as below it. A vertex between two
    // rising edges therefore counts once, level edges are skipped, and the division below never
    // has a zero divisor.
    if ((a.v > p.v) != (b.v > p.v)) {
      const double crossing = a.u + (p.v - a.v) * (b.u - a.u) / (b.v - a.v);
      if (crossing > p.u) inside = !inside;
    }
  }
  return inside;
}

bool point_on_segment(PlanePoint p, PlanePoint a, PlanePoint b, double tolerance) {
  const double fu = p.u - a.u;
  const double fv = p.v - a.v;
  const double eu = b.u - a.u;
  const double ev = b.v - a.v;
  const double along = fu * eu + fv * ev;
  // Both products grow with the edge's length: a tolerance of 1e-8 lets p lie 1e-9 m off the line
  // of a 10 m edge, but 1e-8 m off that of a 1 m edge.
  return std::abs(fu * ev - fv * eu) <= tolerance && along >= -tolerance && along <= eu * eu + ev * ev + tolerance;
}

bool point_in_or_on_polygon(PlanePoint p, std::span<const PlanePoint> loop, double edge_tolerance) {
  for (std::size_t i = 0; i < loop.size(); ++i) {
    if (point_on_segment(p, loop[i], loop[(i + 1) % loop.size()], edge_tolerance)) return true;
  }
  return point_in_polygon(p, loop);
}

double orientation(PlanePoint a, PlanePoint b, PlanePoint c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

bool segments_cross(PlanePoint a, PlanePoint b, PlanePoint c, PlanePoint d) {
  const auto opposite = [](double s, double t) {
    return (s > kTurnTolerance && t < -kTurnTolerance) || (s < -kTurnTolerance && t > kTurnTolerance);
  };
  // Both pairs are needed, since the first only shows that c and d lie on either side of the
  // endless line through a and b.
  return opposite(orientation(a, b, c), orientation(a, b, d)) && opposite(orientation(c, d, a), orientation(c, d, b));
}

std::optional<std::pair<std::size_t, std::size_t>> first_crossing_edge(std::span<const PlanePoint> loop,
                                                                      std::span<const PlanePoint> other) {
  const std::size_t n = loop.size();
  const std::size_t m = other.size();
  if (n < 2 || m < 2) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    for (std::size_t k = 0; k < m; ++k) {
      // A loop can be passed as its own `other`: an edge against itself or a neighbour shares an
      // end, which gives a zero turn and so no crossing.
      if (segments_cross(loop[i], loop[j], other[k], other[(k + 1) % m])) return std::pair{i, j};
    }
  }
  return std::nullopt;
}

}  // namespace keld::plate_mesh
