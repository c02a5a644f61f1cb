#include "functions/plate_mesh/surface_elements.h"

#include <optional>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "functions/plate_mesh/planar_region.h"
#include "functions/plate_mesh/structured_quad.h"

namespace keld::plate_mesh {

namespace {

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

}  // namespace

std::expected<std::vector<std::uint32_t>, std::string> generate_surface_plate_elements(const PlateSurface& surface,
                                                                                       SurfaceMeshing& state) {
  // The nodes of every loop point, boundary first, then each opening: the
  // order in which the mesher reports their indices.
  std::vector<std::uint32_t> loop_nodes;
  std::vector<Vec3> boundary;
  boundary.reserve(surface.boundary_node_ids.size());
  for (const std::uint32_t id : surface.boundary_node_ids) {
    const auto it = state.node_coords.find(id);
    if (it == state.node_coords.end()) return std::unexpected(fmt::format(kMissingBoundaryNode, surface.id, id));
    boundary.push_back(it->second);
    loop_nodes.push_back(id);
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
      loop_nodes.push_back(id);
    }
  }
  if (boundary.size() < 3) return std::unexpected(fmt::format(kTooFewBoundaryNodes, surface.id));

  const auto basis = build_plane_basis(boundary);
  if (!basis) return std::unexpected(basis.error());
  std::vector<PlanePoint> plane_boundary;
  plane_boundary.reserve(boundary.size());
  for (const Vec3& p : boundary) plane_boundary.push_back(to_plane(*basis, p));
  std::vector<std::vector<PlanePoint>> plane_openings;
  plane_openings.reserve(openings.size());
  for (const std::vector<Vec3>& loop : openings) {
    std::vector<PlanePoint>& plane_loop = plane_openings.emplace_back();
    plane_loop.reserve(loop.size());
    for (const Vec3& p : loop) plane_loop.push_back(to_plane(*basis, p));
  }

  const auto mesh = mesh_region(surface, plane_boundary, plane_openings);
  if (!mesh) return std::unexpected(mesh.error());
  if (mesh->loop_points.size() != loop_nodes.size()) {
    throw std::logic_error("generate_surface_plate_elements: the mesher lost track of the loop points");
  }

  // A loop point is the very node it came from (the first one, where loop
  // points coincide); every other mesh point, used by an element or not, is
  // an existing node with the same key or a new one.
  std::vector<std::uint32_t> node_of_point(mesh->points.size());
  std::vector<bool> assigned(mesh->points.size(), false);
  for (std::size_t k = 0; k < loop_nodes.size(); ++k) {
    const std::size_t index = mesh->loop_points[k];
    if (assigned.at(index)) continue;
    node_of_point[index] = loop_nodes[k];
    assigned[index] = true;
  }
  for (std::size_t i = 0; i < mesh->points.size(); ++i) {
    if (assigned[i]) continue;
    const Vec3 p = lift(*basis, mesh->points[i]);
    const auto [it, is_new] = state.node_by_key.try_emplace(coord_key(p), state.next_node_id);
    if (is_new) {
      state.new_nodes.push_back(Node{.id = state.next_node_id, .x = p[0], .y = p[1], .z = p[2]});
      state.node_coords[state.next_node_id] = p;
      ++state.next_node_id;
    }
    node_of_point[i] = it->second;
  }

  std::vector<std::uint32_t> element_ids;
  element_ids.reserve(mesh->elements.size());
  for (const MeshElement& element : mesh->elements) {
    std::vector<std::uint32_t> node_ids;
    node_ids.reserve(element.size());
    for (const std::size_t index : element) node_ids.push_back(node_of_point[index]);
    state.new_elements.push_back(element_of(surface, state.next_element_id, std::move(node_ids)));
    element_ids.push_back(state.next_element_id);
    ++state.next_element_id;
  }
  return element_ids;
}

}  // namespace keld::plate_mesh
