#pragma once
// The loads of one plate element as nodal forces, and whether a surface-load
// polygon covers a plate.
//
// A plate load vector has seven entries per element node (UX, UY, UZ, RX,
// RY, RZ, warping; node order of `node_ids`, global axes); plate loads fill
// the three translations only. A pressure or a surface load is uniform over
// the element, so each of its n nodes carries A/n of it (A the element area
// of element_area). Units SI: N/m² in, N out.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "functions/plate_element/plate_element.h"
#include "functions/plate_mesh/plane_mesh.h"
#include "models/loads/plate_pressure.h"
#include "models/loads/surface_load.h"
#include "models/members/member.h"

namespace keld::plate_element {

inline constexpr std::string_view kDegeneratePolygon = "SurfaceLoad polygon is degenerate.";

// The unit normal of the first three nodes, (0, 0, 1) for fewer nodes or
// when (p1 − p0) × (p2 − p0) is no longer than 1e-9.
[[nodiscard]] Eigen::Vector3d element_normal(std::span<const Eigen::Vector3d> coords);

// p·s·c·(A/n)·d̂ on the translations of each of the n nodes, d̂ the unit
// direction and c = |n̂·d̂| when the pressure is `projected`, else 1. A
// direction no longer than 1e-9 gives the zero vector, as does a node count
// other than 3 or 4 (no area).
[[nodiscard]] Eigen::VectorXd plate_pressure_load(std::span<const Eigen::Vector3d> coords, std::size_t node_count,
                                                  const PlatePressure& pressure, double factor);

// Adds q·s·(A/n)·d to the translations of each of the n nodes of `f`, d the
// load's direction as given (not normalised).
void equivalent_uniform_traction_global(Eigen::VectorXd& f, double area, std::size_t node_count,
                                        const SurfaceLoad& load, double factor);

// Whether the plate's centroid lies in the load's plane (within 1e-6 m) and
// inside its polygon; false for fewer than 3 nodes or vertices.
// kDegeneratePolygon, naming the load (kSurfaceLoadPolygonError), when no
// vertex triple spans the plane; kUnknownNode.
template <class NodeMap>
[[nodiscard]] std::expected<bool, std::string> surface_load_matches_plate(const SurfaceLoad& load,
                                                                          const PlateElement& plate,
                                                                          const NodeMap& nodes);

// The first plate in order that the load covers stops the search (true);
// the first error ends it.
template <class NodeMap>
[[nodiscard]] std::expected<bool, std::string> surface_load_matches_any_plate(const SurfaceLoad& load,
                                                                              std::span<const PlateElement> plates,
                                                                              const NodeMap& nodes) {
  for (const PlateElement& plate : plates) {
    std::expected<bool, std::string> m = surface_load_matches_plate(load, plate, nodes);
    if (!m || *m) return m;
  }
  return false;
}

// The polygon test of surface_load_matches_plate on a centroid already
// found: in the polygon's plane, the point lies on an edge (absolute
// tolerance 1e-8, tested first) or inside (plate_mesh::point_in_or_on_polygon).
[[nodiscard]] std::expected<bool, std::string> polygon_covers_point(const SurfaceLoad& load,
                                                                    const Eigen::Vector3d& point);

// A surface load's polygon in its own plane: the first vertex c0, the unit
// normal of the first vertex triple that spans a plane, an in-plane axis
// e_u towards the first vertex off c0 and e_v = n × e_u, and the vertices
// in (u, v) = ((p − c0)·e_u, (p − c0)·e_v).
struct LoadPolygon {
  Eigen::Vector3d origin;
  Eigen::Vector3d normal;
  Eigen::Vector3d e_u;
  Eigen::Vector3d e_v;
  std::vector<plate_mesh::PlanePoint> vertices;

  [[nodiscard]] plate_mesh::PlanePoint project(const Eigen::Vector3d& p) const {
    return {(p - origin).dot(e_u), (p - origin).dot(e_v)};
  }
  // Whether `point` lies in the polygon's plane (within 1e-6 m) and on an
  // edge of the polygon (absolute tolerance 1e-8, tested first) or inside.
  [[nodiscard]] bool covers_point(const Eigen::Vector3d& point) const;
  // The area and the perimeter of the polygon (m², m); the area of a
  // polygon whose edges cross is that of the shoelace formula.
  [[nodiscard]] double area() const;
  [[nodiscard]] double perimeter() const;
  // The area of the plate element (its corners `coords`) that the polygon
  // covers, m²: 0 unless the element lies in the polygon's plane (its
  // centroid within 1e-6 m of it, its normal along the polygon's within
  // 1e-6). A quadrilateral counts as its triangles 0 1 2 and 0 2 3.
  [[nodiscard]] double covered_area(std::span<const Eigen::Vector3d> coords) const;
};

// The polygon of `load`; fewer than 3 vertices give an empty one (no
// plane, nothing covered), a degenerate polygon kDegeneratePolygon naming
// the load.
[[nodiscard]] std::expected<std::optional<LoadPolygon>, std::string> load_polygon(const SurfaceLoad& load);

// Whether the polygon covers a share of some plate element (more than 1e-9
// of the polygon's own area), centroid or not: the load is meant for the
// plates even where it catches no centroid. Errors as load_polygon and
// plate_node_coords.
template <class NodeMap>
[[nodiscard]] std::expected<bool, std::string> surface_load_lies_on_plates(const SurfaceLoad& load,
                                                                           std::span<const PlateElement> plates,
                                                                           const NodeMap& nodes) {
  std::expected<std::optional<LoadPolygon>, std::string> polygon = load_polygon(load);
  if (!polygon) return std::unexpected(std::move(polygon.error()));
  if (!*polygon) return false;
  const double least = 1e-9 * (*polygon)->area();
  for (const PlateElement& plate : plates) {
    std::expected<std::vector<Eigen::Vector3d>, std::string> coords = plate_node_coords(plate, nodes);
    if (!coords) return std::unexpected(std::move(coords.error()));
    if ((*polygon)->covered_area(*coords) > least) return true;
  }
  return false;
}

// Node ids of the members (start, end, in member order) and then of the
// plates (in node order), each once at its first occurrence.
[[nodiscard]] std::vector<std::uint32_t> unique_node_ids_with_plates(std::span<const Member> members,
                                                                     std::span<const PlateElement> plates);

template <class NodeMap>
std::expected<bool, std::string> surface_load_matches_plate(const SurfaceLoad& load, const PlateElement& plate,
                                                            const NodeMap& nodes) {
  if (plate.node_ids.size() < 3 || load.polygon.size() < 3) return false;
  std::expected<std::vector<Eigen::Vector3d>, std::string> coords = plate_node_coords(plate, nodes);
  if (!coords) return std::unexpected(std::move(coords.error()));
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& p : *coords) centroid += p;
  centroid /= static_cast<double>(coords->size());
  return polygon_covers_point(load, centroid);
}

}  // namespace keld::plate_element
