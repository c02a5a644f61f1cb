/*
 * Spreads plate pressures and surface loads over element nodes as equal forces, and decides by
 * plane geometry which elements a load's polygon covers. The force routines write only the three
 * translations of each seven-entry node block; one returns a fresh vector, the other adds to the
 * caller's. For coverage, load_polygon builds a frame in the polygon's plane and stores the
 * vertices in (u, v). Point and area tests first check in space that the target lies in that
 * plane, then project it and work in two dimensions.
 */
#include "functions/plate_element/plate_loads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "functions/plate_mesh/plane_geometry.h"
#include "models/loads/surface_load.h"

namespace keld::plate_element {

namespace {

constexpr double kZeroLength = 1e-9;        // m (directions and cross products)
constexpr double kPlaneTolerance = 1e-6;    // m, distance of a centroid from the load's plane
constexpr double kParallelTolerance = 1e-6;  // |n₁ × n₂| of unit normals that count as one direction

Eigen::Vector3d vertex(const SurfaceLoadVertex& v) { return {v.x, v.y, v.z}; }

// `f` must hold at least 7 · node_count entries. The third node (k = 2), for example, receives the
// force at 14, 15 and 16, and its rotations and warping at 17 to 20 stay as they were.
void add_to_translations(Eigen::VectorXd& f, std::size_t node_count, const Eigen::Vector3d& force) {
  for (std::size_t k = 0; k < node_count; ++k) f.segment<3>(static_cast<Eigen::Index>(7 * k)) += force;
}

}  // namespace

Eigen::Vector3d element_normal(std::span<const Eigen::Vector3d> coords) {
  if (coords.size() < 3) return Eigen::Vector3d::UnitZ();
  // The length of this product is twice the triangle's area, so two perpendicular edges of 1e-5 m
  // (1e-10) already fall back to the z axis. A fourth corner has no influence, and reversing the
  // node order flips the sign.
  const Eigen::Vector3d n = (coords[1] - coords[0]).cross(coords[2] - coords[0]);
  const double length = n.norm();
  return length > kZeroLength ? Eigen::Vector3d(n / length) : Eigen::Vector3d::UnitZ();
}

Eigen::VectorXd plate_pressure_load(std::span<const Eigen::Vector3d> coords, std::size_t node_count,
                                    const PlatePressure& pressure, double factor) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * node_count));
  const Eigen::Vector3d d(pressure.direction[0], pressure.direction[1], pressure.direction[2]);
  const double length = d.norm();
  // Leaving here keeps both later divisions, by the direction's length and by the node count, away
  // from zero.
  if (length <= kZeroLength || node_count == 0) return f;
  const Eigen::Vector3d unit = d / length;
  const double area = element_area(coords, node_count);
  // A projected load acts on the area seen along its direction: with 60° between normal and load
  // the factor is 0.5. The absolute value makes the result independent of the element's node
  // order.
  const double projection = pressure.projected ? std::abs(element_normal(coords).dot(unit)) : 1.0;
  add_to_translations(f, node_count,
                      pressure.magnitude * factor * projection * (area / static_cast<double>(node_count)) * unit);
  return f;
}

void equivalent_uniform_traction_global(Eigen::VectorXd& f, double area, std::size_t node_count,
                                        const SurfaceLoad& load, double factor) {
  if (node_count == 0) return;
  const Eigen::Vector3d d(load.direction[0], load.direction[1], load.direction[2]);
  // The direction's length scales the load, so (0, 0, -2) doubles it. With 1000 N/m², factor 1.5,
  // 2 m², four nodes and direction (0, 0, -1), each node gains -750 N in z.
  add_to_translations(f, node_count, load.magnitude * factor * (area / static_cast<double>(node_count)) * d);
}

std::expected<std::optional<LoadPolygon>, std::string> load_polygon(const SurfaceLoad& load) {
  const std::size_t m = load.polygon.size();
  // Too few vertices is a success holding no polygon, which callers must tell apart from the error
  // for a degenerate one.
  if (m < 3) return std::optional<LoadPolygon>();
  const Eigen::Vector3d c0 = vertex(load.polygon[0]);
  std::optional<Eigen::Vector3d> normal;
  // Triples fan out from vertex 0, so collinear leading vertices are passed over: for (0,0),
  // (1,0), (2,0), (2,1) the first product is zero and the second sets the normal.
  for (std::size_t i = 1; i + 1 < m && !normal; ++i) {
    const Eigen::Vector3d n = (vertex(load.polygon[i]) - c0).cross(vertex(load.polygon[i + 1]) - c0);
    if (n.norm() > kZeroLength) normal = n.normalized();
  }
  if (!normal) return std::unexpected(fmt::format(kSurfaceLoadPolygonError, load.id, kDegeneratePolygon));
  std::optional<Eigen::Vector3d> e_u;
  for (std::size_t k = 1; k < m && !e_u; ++k) {
    const Eigen::Vector3d r = vertex(load.polygon[k]) - c0;
    // Removing the part along the normal keeps e_u in the plane, and a vertex that repeats the
    // origin leaves nothing and is skipped.
    const Eigen::Vector3d w = r - r.dot(*normal) * *normal;
    if (w.norm() > kZeroLength) e_u = w.normalized();
  }
  if (!e_u) return std::unexpected(fmt::format(kSurfaceLoadPolygonError, load.id, kDegeneratePolygon));
  LoadPolygon polygon{.origin = c0, .normal = *normal, .e_u = *e_u, .e_v = normal->cross(*e_u).normalized(),
                      .vertices = {}};
  polygon.vertices.reserve(m);
  for (const SurfaceLoadVertex& v : load.polygon) polygon.vertices.push_back(polygon.project(vertex(v)));
  return std::optional<LoadPolygon>(std::move(polygon));
}

std::expected<bool, std::string> polygon_covers_point(const SurfaceLoad& load, const Eigen::Vector3d& point) {
  std::expected<std::optional<LoadPolygon>, std::string> polygon = load_polygon(load);
  if (!polygon) return std::unexpected(std::move(polygon.error()));
  if (!*polygon) return false;
  return (*polygon)->covers_point(point);
}

bool LoadPolygon::covers_point(const Eigen::Vector3d& point) const {
  // This must be tested in space, since projecting drops the distance along the normal and a point
  // on another storey would otherwise match.
  if (std::abs(normal.dot(point - origin)) > kPlaneTolerance) return false;
  return plate_mesh::point_in_or_on_polygon(project(point), vertices, plate_mesh::kOnEdgeTolerance);
}

namespace {

// Shoelace sum, positive for a counter-clockwise loop; the modulo closes the loop, and an empty
// one gives 0.
double signed_area(std::span<const plate_mesh::PlanePoint> loop) {
  double twice = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const plate_mesh::PlanePoint& a = loop[i];
    const plate_mesh::PlanePoint& b = loop[(i + 1) % loop.size()];
    twice += a.u * b.v - b.u * a.v;
  }
  return 0.5 * twice;
}

// The part of `subject` inside the triangle a b c (counter-clockwise), by
// clipping against each of its edges in turn: exact for a convex clip
// region whatever the subject's shape, whose signed area it keeps.
std::vector<plate_mesh::PlanePoint> clip_to_triangle(std::vector<plate_mesh::PlanePoint> subject,
                                                    const std::array<plate_mesh::PlanePoint, 3>& triangle) {
  std::vector<plate_mesh::PlanePoint> next;
  for (std::size_t e = 0; e < 3 && !subject.empty(); ++e) {
    const plate_mesh::PlanePoint a = triangle[e];
    const plate_mesh::PlanePoint b = triangle[(e + 1) % 3];
    const auto side = [&](const plate_mesh::PlanePoint& p) { return plate_mesh::orientation(a, b, p); };
    next.clear();
    for (std::size_t i = 0; i < subject.size(); ++i) {
      const plate_mesh::PlanePoint& p = subject[i];
      const plate_mesh::PlanePoint& q = subject[(i + 1) % subject.size()];
      const double sp = side(p);
      const double sq = side(q);
      if (sp >= 0.0) next.push_back(p);
      // The edge p to q crosses the clip line only when the signs differ, so sp - sq cannot be
      // zero. With sp = 3 and sq = -1, t = 0.75 puts the crossing three quarters of the way to q.
      // If p lies on the line, it is added twice, which changes no area.
      if ((sp >= 0.0) != (sq >= 0.0)) {
        const double t = sp / (sp - sq);
        next.push_back({p.u + t * (q.u - p.u), p.v + t * (q.v - p.v)});
      }
    }
    // The next edge clips what this one left; swapping lets both buffers be reused.
    subject.swap(next);
  }
  return subject;
}

}  // namespace

double LoadPolygon::area() const { return std::abs(signed_area(vertices)); }

double LoadPolygon::perimeter() const {
  double length = 0.0;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const plate_mesh::PlanePoint& a = vertices[i];
    const plate_mesh::PlanePoint& b = vertices[(i + 1) % vertices.size()];
    length += std::hypot(b.u - a.u, b.v - a.v);
  }
  return length;
}

double LoadPolygon::covered_area(std::span<const Eigen::Vector3d> coords) const {
  if (coords.size() != 3 && coords.size() != 4) return 0.0;
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& p : coords) centroid += p;
  centroid /= static_cast<double>(coords.size());
  if (std::abs(normal.dot(centroid - origin)) > kPlaneTolerance) return 0.0;
  // The cross product of unit normals is the sine of their angle, so opposite normals pass too and
  // the element's node order does not matter.
  if (element_normal(coords).cross(normal).norm() > kParallelTolerance) return 0.0;
  // The polygon counter-clockwise, so that the clipped pieces keep a
  // positive area.
  std::vector<plate_mesh::PlanePoint> subject = vertices;
  if (signed_area(subject) < 0.0) std::ranges::reverse(subject);
  double covered = 0.0;
  const auto add_triangle = [&](std::size_t i, std::size_t j, std::size_t k) {
    std::array<plate_mesh::PlanePoint, 3> t{project(coords[i]), project(coords[j]), project(coords[k])};
    // Clipping keeps the left side of each edge. A triangle that runs clockwise in the polygon's
    // frame would have its outside kept, so two corners are exchanged.
    if (plate_mesh::orientation(t[0], t[1], t[2]) < 0.0) std::swap(t[1], t[2]);
    covered += std::abs(signed_area(clip_to_triangle(subject, t)));
  };
  add_triangle(0, 1, 2);
  // The two triangles share only the diagonal 0 2 in a convex quadrilateral, so their covered
  // areas add without overlap.
  if (coords.size() == 4) add_triangle(0, 2, 3);
  return covered;
}

std::vector<std::uint32_t> unique_node_ids_with_plates(std::span<const Member> members,
                                                       std::span<const PlateElement> plates) {
  std::vector<std::uint32_t> out;
  std::unordered_set<std::uint32_t> seen;
  const auto add = [&](std::uint32_t id) {
    // The set only answers whether an id is new; the order of the result comes from the vector.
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
