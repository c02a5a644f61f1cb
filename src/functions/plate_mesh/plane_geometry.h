#pragma once
// Loops in a plate surface's plane: whether a point lies inside a loop or on
// it, whether two segments cross, and a surface's loops projected into the
// plane of its boundary. The mesher keeps its triangles by these tests, the
// surface loads find their plates by them, and the checks of surfaces before
// and after meshing decide with them, so that all of them draw the region
// alike.
//
// A loop is a closed polygon (the last point joins the first) of either
// orientation. Plane coordinates in metres; the tolerances are absolute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "functions/plate_mesh/plane_basis.h"
#include "functions/plate_mesh/plane_mesh.h"
#include "models/plates/plate_surface.h"

namespace keld::plate_mesh {

// The area below which a turn has no sign (m², on a cross product of two
// plane vectors), as in the mesher's convexity test.
inline constexpr double kTurnTolerance = 1e-9;

// The distance within which a point counts as on a loop edge, as the
// products of point_on_segment measure it (m²): far below any gap a model
// means, above the rounding of a projection into the plane.
inline constexpr double kOnEdgeTolerance = 1e-8;

// The even-odd crossing rule, without tolerance: for every edge from a to b
// (each point to the next, the last to the first) with exactly one end
// above p (a.v > p.v or b.v > p.v, not both), the edge meets the horizontal
// through p at a.u + (p.v − a.v)·(b.u − a.u)/(b.v − a.v), and each such
// crossing strictly right of p flips the answer, which starts outside. A
// loop of fewer than three points contains nothing.
[[nodiscard]] bool point_in_polygon(PlanePoint p, std::span<const PlanePoint> loop);

// Whether p lies on the segment from a to b: with f = p − a and e = b − a,
// |f × e| ≤ tolerance and −tolerance ≤ f · e ≤ e · e + tolerance. Both
// products are absolute, not divided by the length of e.
[[nodiscard]] bool point_on_segment(PlanePoint p, PlanePoint a, PlanePoint b, double tolerance);

// Whether p lies on an edge of the loop (point_on_segment, tested first) or
// inside it (point_in_polygon). An empty loop holds nothing.
[[nodiscard]] bool point_in_or_on_polygon(PlanePoint p, std::span<const PlanePoint> loop, double edge_tolerance);

// (b − a) × (c − a): twice the signed area of the triangle a b c, positive
// when it turns counter-clockwise (m²).
[[nodiscard]] double orientation(PlanePoint a, PlanePoint b, PlanePoint c);

// Whether the segments a b and c d cross at a point inside both: the ends of
// each lie on opposite sides of the other by more than kTurnTolerance.
// Segments that touch, overlap along a line or meet at an end do not cross.
[[nodiscard]] bool segments_cross(PlanePoint a, PlanePoint b, PlanePoint c, PlanePoint d);

// The first edge of `loop` (k: from point k to point k + 1, the last to the
// first) that crosses an edge of `other` (segments_cross), as the indices of
// its two points; none when no edge crosses.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> first_crossing_edge(std::span<const PlanePoint> loop,
                                                                                    std::span<const PlanePoint> other);

// A plate surface's boundary and openings in the plane of its boundary
// (build_plane_basis), point for point as their node ids list them.
struct SurfaceLoops {
  PlaneBasis basis;
  std::vector<PlanePoint> boundary;
  std::vector<std::vector<PlanePoint>> openings;  // in the order of the surface's openings
};

// The loops of `surface`, `position(id)` giving the point of a node id
// (std::optional<Vec3>, in metres). None when a node has no point, the
// boundary has fewer than three points or no plane: the mesh refresh names
// each of those. Points off the plane are projected onto it.
template <class Position>
[[nodiscard]] std::optional<SurfaceLoops> surface_loops(const PlateSurface& surface, Position&& position) {
  const auto points_of = [&](std::span<const std::uint32_t> ids) -> std::optional<std::vector<Vec3>> {
    std::vector<Vec3> points;
    points.reserve(ids.size());
    for (const std::uint32_t id : ids) {
      const std::optional<Vec3> p = position(id);
      if (!p) return std::nullopt;
      points.push_back(*p);
    }
    return points;
  };
  const std::optional<std::vector<Vec3>> boundary = points_of(surface.boundary_node_ids);
  if (!boundary || boundary->size() < 3) return std::nullopt;
  auto basis = build_plane_basis(*boundary);
  if (!basis) return std::nullopt;
  SurfaceLoops loops{.basis = *basis, .boundary = to_plane(*basis, *boundary), .openings = {}};
  loops.openings.reserve(surface.openings.size());
  for (const PlateOpening& opening : surface.openings) {
    const std::optional<std::vector<Vec3>> points = points_of(opening.boundary_node_ids);
    if (!points) return std::nullopt;
    loops.openings.push_back(to_plane(*basis, *points));
  }
  return loops;
}

}  // namespace keld::plate_mesh
