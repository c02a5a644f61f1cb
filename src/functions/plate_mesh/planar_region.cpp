#include "functions/plate_mesh/planar_region.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/cancellation.h"
#include "functions/plate_mesh/constrained_triangulation.h"
#include "functions/plate_mesh/plane_geometry.h"

namespace keld::plate_mesh {

namespace {

// Inserts a loop's points, appending their handles to `loop_points`, and
// joins consecutive distinct ones by constraint edges, the last back to the
// first.
std::expected<void, std::string> add_loop(ConstrainedTriangulation& cdt, std::span<const PlanePoint> loop,
                                          std::uint32_t surface_id, std::vector<std::size_t>& loop_points) {
  std::vector<ConstrainedTriangulation::VertexHandle> handles;
  handles.reserve(loop.size());
  for (const PlanePoint& p : loop) {
    const auto handle = cdt.insert(p);
    if (!handle) return std::unexpected(fmt::format(kMeshingFailed, surface_id, handle.error()));
    handles.push_back(*handle);
  }
  loop_points.insert(loop_points.end(), handles.begin(), handles.end());
  for (std::size_t k = 0; k < handles.size(); ++k) {
    const auto a = handles[k];
    const auto b = handles[(k + 1) % handles.size()];
    if (a == b) continue;  // a repeated point
    if (const auto added = cdt.add_constraint(a, b); !added) {
      return std::unexpected(fmt::format(kMeshingFailed, surface_id, added.error()));
    }
  }
  return {};
}

bool inside_region(PlanePoint p, std::span<const PlanePoint> boundary,
                   std::span<const std::vector<PlanePoint>> openings) {
  if (!point_in_polygon(p, boundary)) return false;
  return std::none_of(openings.begin(), openings.end(), [&](const std::vector<PlanePoint>& opening) {
    return !opening.empty() && point_in_polygon(p, opening);
  });
}

// Twice the signed area of a loop (shoelace), about its first point: a
// small region far from the plane's origin would otherwise lose its area
// to the rounding of large products.
double twice_signed_area(std::span<const PlanePoint> loop) {
  if (loop.empty()) return 0.0;
  const PlanePoint& o = loop[0];
  double twice = 0.0;
  for (std::size_t i = 1; i + 1 < loop.size(); ++i) {
    const PlanePoint& a = loop[i];
    const PlanePoint& b = loop[i + 1];
    twice += (a.u - o.u) * (b.v - o.v) - (b.u - o.u) * (a.v - o.v);
  }
  return twice;
}

// The area inside the boundary less that of the openings; none where that
// is no positive finite number (loops that cross, openings outside), which
// the refinement's own point limit then covers.
std::optional<double> region_area(std::span<const PlanePoint> boundary,
                                  std::span<const std::vector<PlanePoint>> openings) {
  double area = 0.5 * std::abs(twice_signed_area(boundary));
  for (const std::vector<PlanePoint>& opening : openings) area -= 0.5 * std::abs(twice_signed_area(opening));
  if (!std::isfinite(area) || !(area > 0.0)) return std::nullopt;
  return area;
}

// The refinement of the region to `target_size` within the point limit,
// with the points already in `cdt`: the size to refine to (the target
// size, or the larger one that the region's area says fits in the points
// left) and the points refinement may add.
struct Refinement {
  double size = 0.0;
  std::size_t room = 0;
};

Refinement plan_refinement(double target_size, std::size_t present, std::optional<double> area) {
  Refinement plan{.size = target_size, .room = present < kMaxMeshPoints ? kMaxMeshPoints - present : 0};
  if (area) {
    const double room = static_cast<double>(std::max<std::size_t>(plan.room, 1));
    if (kPointsPerSquareTarget * *area / (target_size * target_size) > room) {
      plan.size = std::sqrt(kPointsPerSquareTarget * *area / room);
    }
  }
  return plan;
}

double corner_cross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  // (b − a) × (c − b)
  return (b.u - a.u) * (c.v - b.v) - (b.v - a.v) * (c.u - b.u);
}

}  // namespace

std::expected<PlaneMesh, std::string> mesh_planar_region(std::span<const PlanePoint> boundary,
                                                         std::span<const std::vector<PlanePoint>> openings,
                                                         std::optional<double> target_size,
                                                         PlateElementShape element_shape, std::uint32_t surface_id) {
  ConstrainedTriangulation cdt;
  PlaneMesh mesh;
  if (auto added = add_loop(cdt, boundary, surface_id, mesh.loop_points); !added) {
    return std::unexpected(added.error());
  }
  for (const std::vector<PlanePoint>& opening : openings) {
    if (auto added = add_loop(cdt, opening, surface_id, mesh.loop_points); !added) {
      return std::unexpected(added.error());
    }
  }
  // Whether the point limit may have kept the mesh coarser than asked.
  bool limited = false;
  if (target_size && *target_size > 0.0) {
    const std::size_t present = cdt.number_of_vertices();
    const Refinement plan = plan_refinement(*target_size, present, region_area(boundary, openings));
    const RefinementLimits limits{.max_area = 0.5 * plan.size * plan.size,
                                  .min_angle_degrees = kMinRefinementAngleDegrees,
                                  .max_added_vertices = plan.room};
    if (const auto refined = cdt.refine(limits, base::throw_if_interrupted); !refined) {
      return std::unexpected(fmt::format(kMeshingFailed, surface_id, refined.error()));
    }
    limited = plan.size > *target_size || cdt.number_of_vertices() - present >= plan.room;
  }

  mesh.points = cdt.vertices();
  // A triangle whose centroid lies in the region is kept, unless the
  // triangulation finds it outside: a sliver beside a loop whose points are
  // a rounding off a straight line (a divided edge) has its centroid on
  // either side of the loop by chance.
  std::vector<Triangle> kept;
  const std::vector<Triangle> faces = cdt.inner_faces();
  const std::vector<bool> in_region = cdt.faces_in_region();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const Triangle& t = faces[i];
    const PlanePoint& a = mesh.points[t[0]];
    const PlanePoint& b = mesh.points[t[1]];
    const PlanePoint& c = mesh.points[t[2]];
    const PlanePoint centroid{((a.u + b.u) + c.u) / 3.0, ((a.v + b.v) + c.v) / 3.0};
    if (in_region[i] && inside_region(centroid, boundary, openings)) kept.push_back(t);
  }
  if (kept.empty()) return std::unexpected(fmt::format(kNoElements, surface_id));
  if (limited) {
    // The size the mesh meets: every triangle within half its square.
    double largest = 0.0;
    for (const Triangle& t : kept) {
      largest = std::max(largest, 0.5 * std::abs(twice_signed_area(std::array{mesh.points[t[0]], mesh.points[t[1]],
                                                                              mesh.points[t[2]]})));
    }
    const double reached = std::sqrt(2.0 * largest);
    if (reached > *target_size) mesh.coarsened_size = reached;
  }

  if (element_shape == PlateElementShape::Quad) {
    mesh.elements = pair_triangles_into_quads(kept, mesh.points);
  } else {
    mesh.elements.reserve(kept.size());
    for (const Triangle& t : kept) mesh.elements.emplace_back(t.begin(), t.end());
  }
  return mesh;
}

std::vector<MeshElement> pair_triangles_into_quads(std::span<const Triangle> triangles,
                                                   std::span<const PlanePoint> points) {
  // Every (edge, triangle), sorted by edge; a stable sort keeps the
  // triangles of one edge in their given order.
  using EdgeKey = std::pair<std::size_t, std::size_t>;
  std::vector<std::pair<EdgeKey, std::size_t>> edges;
  edges.reserve(3 * triangles.size());
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t a = triangles[t][j];
      const std::size_t b = triangles[t][(j + 1) % 3];
      edges.push_back({std::minmax(a, b), t});
    }
  }
  std::stable_sort(edges.begin(), edges.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

  std::vector<MeshElement> elements;
  std::vector<bool> used(triangles.size(), false);
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t end = i + 1;
    while (end < edges.size() && edges[end].first == edges[i].first) ++end;
    if (end - i == 2) {
      const std::size_t first = edges[i].second;
      const std::size_t second = edges[i + 1].second;
      if (!used[first] && !used[second]) {
        const auto [e0, e1] = edges[i].first;
        if (const auto quad = merge_quad(triangles[first], triangles[second], e0, e1, points)) {
          elements.emplace_back(quad->begin(), quad->end());
          used[first] = true;
          used[second] = true;
        }
      }
    }
    i = end;
  }
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (!used[t]) elements.emplace_back(triangles[t].begin(), triangles[t].end());
  }
  return elements;
}

std::optional<std::array<std::size_t, 4>> merge_quad(const Triangle& first, const Triangle& second, std::size_t e0,
                                                     std::size_t e1, std::span<const PlanePoint> points) {
  const auto off_edge = [&](const Triangle& t) -> std::optional<std::size_t> {
    for (const std::size_t v : t) {
      if (v != e0 && v != e1) return v;
    }
    return std::nullopt;
  };
  const auto a = off_edge(first);
  const auto b = off_edge(second);
  if (!a || !b) return std::nullopt;
  for (const std::array<std::size_t, 4> quad : {std::array{*a, e0, *b, e1}, std::array{*a, e1, *b, e0}}) {
    if (is_convex_ccw(points, quad)) return quad;
  }
  return std::nullopt;
}

bool is_convex_ccw(std::span<const PlanePoint> points, const std::array<std::size_t, 4>& corners) {
  const PlanePoint& p0 = points[corners[0]];
  const PlanePoint& p1 = points[corners[1]];
  const PlanePoint& p2 = points[corners[2]];
  const PlanePoint& p3 = points[corners[3]];
  const std::array<double, 4> c{corner_cross(p0, p1, p2), corner_cross(p1, p2, p3), corner_cross(p2, p3, p0),
                                corner_cross(p3, p0, p1)};
  for (const double ci : c) {
    if (std::abs(ci) < kTurnTolerance) return false;
  }
  // A NaN product has neither sign, so it never matches c1.
  const auto same_sign = [&](double x) { return (x > 0.0 && c[0] > 0.0) || (x < 0.0 && c[0] < 0.0); };
  if (!same_sign(c[1]) || !same_sign(c[2]) || !same_sign(c[3])) return false;
  return c[0] > 0.0;
}

}  // namespace keld::plate_mesh
