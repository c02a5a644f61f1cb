#include "functions/plate_element/plate_loads.h"

#include <cmath>
#include <unordered_set>

#include "functions/plate_mesh/plane_geometry.h"

namespace keld::plate_element {

namespace {

constexpr double kZeroLength = 1e-9;        // m (directions and cross products)
constexpr double kPlaneTolerance = 1e-6;    // m, distance of a centroid from the load's plane

Eigen::Vector3d vertex(const SurfaceLoadVertex& v) { return {v.x, v.y, v.z}; }

void add_to_translations(Eigen::VectorXd& f, std::size_t node_count, const Eigen::Vector3d& force) {
  for (std::size_t k = 0; k < node_count; ++k) f.segment<3>(static_cast<Eigen::Index>(7 * k)) += force;
}

}  // namespace

Eigen::Vector3d element_normal(std::span<const Eigen::Vector3d> coords) {
  if (coords.size() < 3) return Eigen::Vector3d::UnitZ();
  const Eigen::Vector3d n = (coords[1] - coords[0]).cross(coords[2] - coords[0]);
  const double length = n.norm();
  return length > kZeroLength ? Eigen::Vector3d(n / length) : Eigen::Vector3d::UnitZ();
}

Eigen::VectorXd plate_pressure_load(std::span<const Eigen::Vector3d> coords, std::size_t node_count,
                                    const PlatePressure& pressure, double factor) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * node_count));
  const Eigen::Vector3d d(pressure.direction[0], pressure.direction[1], pressure.direction[2]);
  const double length = d.norm();
  if (length <= kZeroLength || node_count == 0) return f;
  const Eigen::Vector3d unit = d / length;
  const double area = element_area(coords, node_count);
  const double projection = pressure.projected ? std::abs(element_normal(coords).dot(unit)) : 1.0;
  add_to_translations(f, node_count,
                      pressure.magnitude * factor * projection * (area / static_cast<double>(node_count)) * unit);
  return f;
}

void equivalent_uniform_traction_global(Eigen::VectorXd& f, double area, std::size_t node_count,
                                        const SurfaceLoad& load, double factor) {
  if (node_count == 0) return;
  const Eigen::Vector3d d(load.direction[0], load.direction[1], load.direction[2]);
  add_to_translations(f, node_count, load.magnitude * factor * (area / static_cast<double>(node_count)) * d);
}

std::expected<bool, std::string> polygon_covers_point(const SurfaceLoad& load, const Eigen::Vector3d& point) {
  const std::size_t m = load.polygon.size();
  if (m < 3) return false;
  const Eigen::Vector3d c0 = vertex(load.polygon[0]);
  std::optional<Eigen::Vector3d> normal;
  for (std::size_t i = 1; i + 1 < m && !normal; ++i) {
    const Eigen::Vector3d n = (vertex(load.polygon[i]) - c0).cross(vertex(load.polygon[i + 1]) - c0);
    if (n.norm() > kZeroLength) normal = n.normalized();
  }
  if (!normal) return std::unexpected(fmt::format(kSurfaceLoadPolygonError, load.id, kDegeneratePolygon));
  if (std::abs(normal->dot(point - c0)) > kPlaneTolerance) return false;

  std::optional<Eigen::Vector3d> e_u;
  for (std::size_t k = 1; k < m && !e_u; ++k) {
    const Eigen::Vector3d r = vertex(load.polygon[k]) - c0;
    const Eigen::Vector3d w = r - r.dot(*normal) * *normal;
    if (w.norm() > kZeroLength) e_u = w.normalized();
  }
  if (!e_u) return std::unexpected(fmt::format(kSurfaceLoadPolygonError, load.id, kDegeneratePolygon));
  const Eigen::Vector3d e_v = normal->cross(*e_u).normalized();
  const auto project = [&](const Eigen::Vector3d& p) {
    return plate_mesh::PlanePoint{(p - c0).dot(*e_u), (p - c0).dot(e_v)};
  };
  std::vector<plate_mesh::PlanePoint> polygon;
  polygon.reserve(m);
  for (const SurfaceLoadVertex& v : load.polygon) polygon.push_back(project(vertex(v)));
  return plate_mesh::point_in_or_on_polygon(project(point), polygon, plate_mesh::kOnEdgeTolerance);
}

std::vector<std::uint32_t> unique_node_ids_with_plates(std::span<const Member> members,
                                                       std::span<const PlateElement> plates) {
  std::vector<std::uint32_t> out;
  std::unordered_set<std::uint32_t> seen;
  const auto add = [&](std::uint32_t id) {
    if (seen.insert(id).second) out.push_back(id);
  };
  for (const Member& m : members) {
    add(m.start_node_id);
    add(m.end_node_id);
  }
  for (const PlateElement& p : plates) {
    for (const std::uint32_t id : p.node_ids) add(id);
  }
  return out;
}

}  // namespace keld::plate_element
