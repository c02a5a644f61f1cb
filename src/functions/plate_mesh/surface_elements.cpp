#include "functions/plate_mesh/surface_elements.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "base/cancellation.h"
#include "functions/plate_mesh/planar_region.h"
#include "functions/plate_mesh/plane_geometry.h"
#include "functions/plate_mesh/structured_quad.h"

namespace keld::plate_mesh {

namespace {

// Mesh points or elements turned into records between two polls for a stop:
// a millisecond or so of work (a key formatted, a hash looked up, a record
// made per point or element).
constexpr std::size_t kRecordPollInterval = 4096;

// The mesh of the surface's region in plane coordinates, by the method its
// settings choose.
std::expected<PlaneMesh, std::string> mesh_region(const PlateSurface& surface, std::span<const PlanePoint> boundary,
                                                  std::span<const std::vector<PlanePoint>> openings) {
  const std::optional<PlateMeshSettings>& mesh = surface.mesh;
  if (mesh && mesh->method == PlateMeshMethod::Structured) {
    if (!mesh->divisions) return std::unexpected(fmt::format(kStructuredWithoutDivisions, surface.id));
    if (!surface.openings.empty()) return std::unexpected(fmt::format(kStructuredWithOpenings, surface.id));
    return structured_quad_region(boundary, mesh->divisions->u, mesh->divisions->v, surface.id);
  }
  const std::optional<double> target_size = mesh ? mesh->target_size : std::nullopt;
  const PlateElementShape shape = mesh ? mesh->element_shape : PlateElementShape::Auto;
  return mesh_planar_region(boundary, openings, target_size, shape, surface.id);
}

// A point of a boundary or opening loop: one of the loop's nodes, or a point
// dividing a loop edge.
struct LoopPoint {
  Vec3 position{};
  std::optional<std::uint32_t> node_id;
};

// The fewest equal segments, no longer than the target size, that a loop
// edge of `length` is divided into before refinement; none when that takes
// more than `budget` dividing points. An edge of no finite length stays
// whole: the mesher then refuses its ends for what they are.
std::optional<std::size_t> edge_divisions(double length, double target_size, std::size_t budget) {
  const double n = std::ceil(length / target_size);
  if (!std::isfinite(n) || !(n > 1.0)) return 1;
  if (n - 1.0 > static_cast<double>(budget)) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// The loop of `node_ids` at `points`, every edge between distinct nodes
// divided into equal segments no longer than `division_size` (when given).
// The dividing points are computed from the edge's end with the smaller
// node id towards the other, so every surface on the edge gets the very
// same points, which then become the same nodes: adjacent surfaces connect.
// `budget` is the number of dividing points the surface may still add (its
// loops share the refinement's vertex cap); none when they would need more.
std::optional<std::vector<LoopPoint>> divide_loop(std::span<const std::uint32_t> node_ids, std::span<const Vec3> points,
                                                  std::optional<double> division_size, std::size_t& budget) {
  std::vector<LoopPoint> loop;
  loop.reserve(node_ids.size());
  for (std::size_t k = 0; k < node_ids.size(); ++k) {
    loop.push_back({points[k], node_ids[k]});
    const std::size_t next = (k + 1) % node_ids.size();
    if (!division_size || node_ids[next] == node_ids[k]) continue;
    const bool forward = node_ids[k] < node_ids[next];
    const Vec3& a = forward ? points[k] : points[next];
    const Vec3& b = forward ? points[next] : points[k];
    const std::optional<std::size_t> n = edge_divisions(norm3(sub3(b, a)), *division_size, budget);
    if (!n) return std::nullopt;
    budget -= *n - 1;
    for (std::size_t j = 1; j < *n; ++j) {
      const double t = static_cast<double>(forward ? j : *n - j) / static_cast<double>(*n);
      loop.push_back({Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}, std::nullopt});
    }
  }
  return loop;
}

PlateElement element_of(const PlateSurface& surface, std::uint32_t id, std::vector<std::uint32_t> node_ids) {
  PlateElement e;
  e.id = id;
  e.source_surface_id = surface.id;
  e.node_ids = std::move(node_ids);
  e.material = surface.material;
  e.thickness = surface.thickness;
  e.behavior = surface.behavior;
  e.theory = surface.theory;
  e.plane_state = surface.plane_state;
  e.local_x_direction = surface.local_x_direction;
  e.offset = surface.offset;
  e.stiffness_modifiers = surface.stiffness_modifiers;
  return e;
}

// The openings with nodes outside the boundary as meshed (its loop edges
// divided or not: the dividing points lie on the edges).
std::vector<OpeningOutside> openings_outside(const PlateSurface& surface, const PlaneBasis& basis,
                                             std::span<const PlanePoint> boundary,
                                             std::span<const std::vector<Vec3>> openings) {
  std::vector<OpeningOutside> out;
  for (std::size_t o = 0; o < openings.size(); ++o) {
    const PlateOpening& opening = surface.openings[o];
    std::vector<std::uint32_t> outside;
    for (std::size_t k = 0; k < openings[o].size(); ++k) {
      if (!point_in_or_on_polygon(to_plane(basis, openings[o][k]), boundary, kOnEdgeTolerance)) {
        outside.push_back(opening.boundary_node_ids[k]);
      }
    }
    if (!outside.empty()) out.push_back({opening.id, std::move(outside)});
  }
  return out;
}

}  // namespace

std::expected<SurfaceElements, std::string> generate_surface_plate_elements(const PlateSurface& surface,
                                                                            SurfaceMeshing& state) {
  std::vector<Vec3> boundary;
  boundary.reserve(surface.boundary_node_ids.size());
  for (const std::uint32_t id : surface.boundary_node_ids) {
    const auto it = state.node_coords.find(id);
    if (it == state.node_coords.end()) return std::unexpected(fmt::format(kMissingBoundaryNode, surface.id, id));
    boundary.push_back(it->second);
  }
  std::vector<std::vector<Vec3>> openings;
  openings.reserve(surface.openings.size());
  for (const PlateOpening& opening : surface.openings) {
    std::vector<Vec3>& loop = openings.emplace_back();
    for (const std::uint32_t id : opening.boundary_node_ids) {
      const auto it = state.node_coords.find(id);
      if (it == state.node_coords.end()) {
        return std::unexpected(fmt::format(kMissingOpeningNode, surface.id, opening.id, id));
      }
      loop.push_back(it->second);
    }
  }
  if (boundary.size() < 3) return std::unexpected(fmt::format(kTooFewBoundaryNodes, surface.id));

  const auto basis = build_plane_basis(boundary);
  if (!basis) return std::unexpected(basis.error());

  // Loop edges are divided before meshing when refinement to a target size
  // follows (refinement itself never splits them).
  const std::optional<PlateMeshSettings>& settings = surface.mesh;
  std::optional<double> division_size;
  if (settings && settings->method != PlateMeshMethod::Structured && settings->target_size &&
      *settings->target_size > 0.0) {
    division_size = settings->target_size;
  }
  // Every loop point, boundary first, then each opening: the order in which
  // the mesher reports their indices.
  // The loops' own nodes count against the mesh's point limit too.
  std::size_t loop_nodes = surface.boundary_node_ids.size();
  for (const PlateOpening& opening : surface.openings) loop_nodes += opening.boundary_node_ids.size();
  std::size_t budget = kMaxMeshPoints > loop_nodes ? kMaxMeshPoints - loop_nodes : 0;
  const auto too_many_points = [&] {
    return fmt::format(kMeshingFailed, surface.id,
                       fmt::format("its loop edges divided to the target size {} need more than {} points; give a "
                                   "larger target_size",
                                   *division_size, kMaxMeshPoints));
  };
  std::optional<std::vector<LoopPoint>> divided = divide_loop(surface.boundary_node_ids, boundary, division_size, budget);
  if (!divided) return std::unexpected(too_many_points());
  std::vector<LoopPoint> loop_points = std::move(*divided);
  const auto to_plane_loop = [&](std::span<const LoopPoint> loop) {
    std::vector<PlanePoint> plane_loop;
    plane_loop.reserve(loop.size());
    for (const LoopPoint& p : loop) plane_loop.push_back(to_plane(*basis, p.position));
    return plane_loop;
  };
  const std::vector<PlanePoint> plane_boundary = to_plane_loop(loop_points);
  std::vector<std::vector<PlanePoint>> plane_openings;
  plane_openings.reserve(openings.size());
  for (std::size_t o = 0; o < openings.size(); ++o) {
    const std::optional<std::vector<LoopPoint>> loop =
        divide_loop(surface.openings[o].boundary_node_ids, openings[o], division_size, budget);
    if (!loop) return std::unexpected(too_many_points());
    plane_openings.push_back(to_plane_loop(*loop));
    loop_points.insert(loop_points.end(), loop->begin(), loop->end());
  }

  const auto mesh = mesh_region(surface, plane_boundary, plane_openings);
  if (!mesh) return std::unexpected(mesh.error());
  if (mesh->loop_points.size() != loop_points.size()) {
    throw std::logic_error("generate_surface_plate_elements: the mesher lost track of the loop points");
  }

  // A loop node's point is that very node (the first one, where loop points
  // coincide); a dividing point is taken at its own 3-D position, every
  // other mesh point (used by an element or not) lifted from the plane; both
  // become an existing node with the same key or a new one.
  const auto node_at = [&](const Vec3& p) {
    const auto [it, is_new] = state.node_by_key.try_emplace(coord_key(p), state.next_node_id);
    if (is_new) {
      state.new_nodes.push_back(Node{.id = state.next_node_id, .x = p[0], .y = p[1], .z = p[2]});
      state.node_coords[state.next_node_id] = p;
      ++state.next_node_id;
    }
    return it->second;
  };
  std::vector<std::optional<std::uint32_t>> node_of_point(mesh->points.size());
  for (std::size_t k = 0; k < loop_points.size(); ++k) {
    std::optional<std::uint32_t>& node = node_of_point.at(mesh->loop_points[k]);
    if (!node && loop_points[k].node_id) node = loop_points[k].node_id;
  }
  for (std::size_t k = 0; k < loop_points.size(); ++k) {
    std::optional<std::uint32_t>& node = node_of_point[mesh->loop_points[k]];
    if (!node) node = node_at(loop_points[k].position);
  }
  for (std::size_t i = 0; i < mesh->points.size(); ++i) {
    if (i % kRecordPollInterval == 0) base::throw_if_interrupted();
    if (!node_of_point[i]) node_of_point[i] = node_at(lift(*basis, mesh->points[i]));
  }

  SurfaceElements out{.coarsened_size = mesh->coarsened_size};
  out.openings_outside = openings_outside(surface, *basis, plane_boundary, openings);
  std::vector<std::uint32_t>& element_ids = out.element_ids;
  element_ids.reserve(mesh->elements.size());
  for (const MeshElement& element : mesh->elements) {
    if (element_ids.size() % kRecordPollInterval == 0) base::throw_if_interrupted();
    std::vector<std::uint32_t> node_ids;
    node_ids.reserve(element.size());
    for (const std::size_t index : element) node_ids.push_back(*node_of_point[index]);
    state.new_elements.push_back(element_of(surface, state.next_element_id, std::move(node_ids)));
    element_ids.push_back(state.next_element_id);
    ++state.next_element_id;
  }
  return out;
}

}  // namespace keld::plate_mesh
