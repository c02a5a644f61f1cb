#include "analysis/plates/mesh_connections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/plates/listed_ids.h"
#include "base/hashing.h"
#include "functions/dof_layout/node_id_density.h"
#include "functions/plate_mesh/plane_geometry.h"
#include "models/results/message_codes.h"

namespace keld::plates {

namespace {

using plate_mesh::PlanePoint;

// A node this close to a surface (as a fraction of the diagonal of the
// surface's bounding box) lies in it: 1 mm on a 10 m slab, far below any
// gap a model means, far above the rounding of computed coordinates. The
// same margin keeps "strictly between a member's ends" off the ends.
constexpr double kExtentFraction = 1e-4;

template <class T>
using ById = std::unordered_map<std::uint32_t, T, base::SeededHash<std::uint32_t>>;

// The position of every node id in the model's node list (the later one of
// a repeated id, as the mesher reads them): a table when the ids are as
// dense as validation requires, else a hash map.
class NodeIndex {
 public:
  explicit NodeIndex(const std::vector<Node>& nodes) : nodes_(nodes) {
    std::uint32_t largest = 0;
    for (const Node& n : nodes) largest = std::max(largest, n.id);
    if (dof_layout::node_ids_dense_enough(largest, nodes.size())) {
      table_.assign(std::size_t{largest} + 1, kNone);
      for (std::size_t i = 0; i < nodes.size(); ++i) table_[nodes[i].id] = i;
    } else {
      for (std::size_t i = 0; i < nodes.size(); ++i) map_.insert_or_assign(nodes[i].id, i);
    }
  }

  [[nodiscard]] std::optional<std::size_t> find(std::uint32_t id) const {
    if (!map_.empty()) {
      const auto it = map_.find(id);
      return it == map_.end() ? std::nullopt : std::optional(it->second);
    }
    if (id >= table_.size() || table_[id] == kNone) return std::nullopt;
    return table_[id];
  }

  [[nodiscard]] Vec3 position(std::size_t index) const {
    const Node& n = nodes_[index];
    return {n.x, n.y, n.z};
  }

  [[nodiscard]] std::uint32_t id(std::size_t index) const { return nodes_[index].id; }
  [[nodiscard]] bool supported(std::size_t index) const { return nodes_[index].nodal_support.has_value(); }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::vector<Node>& nodes_;
  std::vector<std::size_t> table_;
  ById<std::size_t> map_;
};

struct Projection {
  double distance = 0.0;  // from the point to the segment
  double along = 0.0;     // from the segment's start to the nearest point, in [0, length]
};

Projection project(PlanePoint p, PlanePoint a, PlanePoint b) {
  const double du = b.u - a.u;
  const double dv = b.v - a.v;
  const double length = std::hypot(du, dv);
  double along = 0.0;
  if (length > 0.0) along = std::clamp(((p.u - a.u) * du + (p.v - a.v) * dv) / length, 0.0, length);
  const double t = length > 0.0 ? along / length : 0.0;
  return {std::hypot(p.u - (a.u + t * du), p.v - (a.v + t * dv)), along};
}

// The surface's loops in its own plane; an opening of fewer than three
// points contains nothing, but its points and edge are meshed like any.
struct Region {
  plate_mesh::SurfaceLoops loops;
  Vec3 low{};
  Vec3 high{};
  double extent = 0.0;  // diagonal of the boundary's bounding box

  // Every loop, boundary first.
  template <class F>
  void for_each_loop(F&& f) const {
    f(std::span<const PlanePoint>(loops.boundary));
    for (const auto& opening : loops.openings) f(std::span<const PlanePoint>(opening));
  }
};

std::optional<Region> region_of(const PlateSurface& surface, const NodeIndex& nodes) {
  auto loops = plate_mesh::surface_loops(surface, [&](std::uint32_t id) -> std::optional<Vec3> {
    const std::optional<std::size_t> index = nodes.find(id);
    if (!index) return std::nullopt;
    return nodes.position(*index);
  });
  if (!loops) return std::nullopt;
  Region region{.loops = std::move(*loops)};
  region.low = region.high = nodes.position(*nodes.find(surface.boundary_node_ids.front()));
  for (const std::uint32_t id : surface.boundary_node_ids) {
    const Vec3 p = nodes.position(*nodes.find(id));
    for (std::size_t k = 0; k < 3; ++k) {
      region.low[k] = std::min(region.low[k], p[k]);
      region.high[k] = std::max(region.high[k], p[k]);
    }
  }
  region.extent = plate_mesh::norm3(plate_mesh::sub3(region.high, region.low));
  return region;
}

bool within_box(const Vec3& p, const Region& region, double margin) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (p[k] < region.low[k] - margin || p[k] > region.high[k] + margin) return false;
  }
  return true;
}

bool near_loop(PlanePoint p, std::span<const PlanePoint> loop, double tolerance) {
  for (std::size_t k = 0; k < loop.size(); ++k) {
    if (project(p, loop[k], loop[(k + 1) % loop.size()]).distance <= tolerance) return true;
  }
  return false;
}

// Inside the boundary or on it, and not inside an opening (its edge counts
// as the surface's).
bool in_region(PlanePoint p, const Region& region, double tolerance) {
  const std::vector<PlanePoint>& boundary = region.loops.boundary;
  if (!plate_mesh::point_in_polygon(p, boundary) && !near_loop(p, boundary, tolerance)) return false;
  return std::ranges::none_of(region.loops.openings, [&](const std::vector<PlanePoint>& opening) {
    return plate_mesh::point_in_polygon(p, opening) && !near_loop(p, opening, tolerance);
  });
}

// Whether one loop edge holds both points.
bool on_one_edge(PlanePoint a, PlanePoint b, const Region& region, double tolerance) {
  bool found = false;
  region.for_each_loop([&](std::span<const PlanePoint> loop) {
    if (found || loop.size() < 2) return;
    for (std::size_t k = 0; k < loop.size() && !found; ++k) {
      const PlanePoint& p = loop[k];
      const PlanePoint& q = loop[(k + 1) % loop.size()];
      found = project(a, p, q).distance <= tolerance && project(b, p, q).distance <= tolerance;
    }
  });
  return found;
}

// For every node of the model, whether one of the elements uses it.
std::vector<std::uint8_t> mesh_nodes_of(std::span<const PlateElement* const> elements, const NodeIndex& nodes) {
  std::vector<std::uint8_t> used(nodes.size(), 0);
  for (const PlateElement* e : elements) {
    for (const std::uint32_t id : e->node_ids) {
      if (const std::optional<std::size_t> index = nodes.find(id)) used[*index] = 1;
    }
  }
  return used;
}

// Plane points filed by the cell of a regular grid over their bounding box,
// about one point per cell, so that the points near a segment are found by
// visiting the cells along it instead of every point.
class PointGrid {
 public:
  explicit PointGrid(std::vector<PlanePoint> points) : points_(std::move(points)) {
    if (points_.empty()) return;
    low_ = high_ = points_.front();
    for (const PlanePoint& p : points_) {
      low_ = {std::min(low_.u, p.u), std::min(low_.v, p.v)};
      high_ = {std::max(high_.u, p.u), std::max(high_.v, p.v)};
    }
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(points_.size()))));
    columns_ = rows_ = std::clamp<std::size_t>(side, 1, 4096);
    cell_u_ = (high_.u - low_.u) / static_cast<double>(columns_);
    cell_v_ = (high_.v - low_.v) / static_cast<double>(rows_);
    // Counting sort of the point indices by cell.
    start_.assign(columns_ * rows_ + 1, 0);
    std::vector<std::size_t> cell_of_point(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) {
      cell_of_point[i] = cell(column(points_[i].u), row(points_[i].v));
      ++start_[cell_of_point[i] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    order_.resize(points_.size());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < points_.size(); ++i) order_[next[cell_of_point[i]]++] = i;
  }

  // Whether `accept` holds for a point within `margin` of the segment's
  // bounding box, visiting the cells along the segment piece by piece.
  template <class F>
  bool any_near_segment(PlanePoint a, PlanePoint b, double margin, F&& accept) const {
    if (points_.empty()) return false;
    const double steps_u = cell_u_ > 0.0 ? std::abs(b.u - a.u) / cell_u_ : 0.0;
    const double steps_v = cell_v_ > 0.0 ? std::abs(b.v - a.v) / cell_v_ : 0.0;
    const auto pieces = static_cast<std::size_t>(
        std::clamp(std::ceil(std::max(steps_u, steps_v)), 1.0, static_cast<double>(columns_ + rows_)));
    for (std::size_t k = 0; k < pieces; ++k) {
      const double t0 = static_cast<double>(k) / static_cast<double>(pieces);
      const double t1 = static_cast<double>(k + 1) / static_cast<double>(pieces);
      const PlanePoint p{a.u + (b.u - a.u) * t0, a.v + (b.v - a.v) * t0};
      const PlanePoint q{a.u + (b.u - a.u) * t1, a.v + (b.v - a.v) * t1};
      const std::size_t c0 = column(std::min(p.u, q.u) - margin);
      const std::size_t c1 = column(std::max(p.u, q.u) + margin);
      const std::size_t r0 = row(std::min(p.v, q.v) - margin);
      const std::size_t r1 = row(std::max(p.v, q.v) + margin);
      for (std::size_t r = r0; r <= r1; ++r) {
        for (std::size_t c = c0; c <= c1; ++c) {
          const std::size_t index = cell(c, r);
          for (std::size_t i = start_[index]; i < start_[index + 1]; ++i) {
            if (accept(points_[order_[i]])) return true;
          }
        }
      }
    }
    return false;
  }

 private:
  [[nodiscard]] std::size_t column(double u) const { return slot(u, low_.u, cell_u_, columns_); }
  [[nodiscard]] std::size_t row(double v) const { return slot(v, low_.v, cell_v_, rows_); }
  [[nodiscard]] std::size_t cell(std::size_t c, std::size_t r) const { return r * columns_ + c; }

  static std::size_t slot(double x, double low, double size, std::size_t count) {
    if (!(size > 0.0)) return 0;
    const double s = std::floor((x - low) / size);
    if (!(s > 0.0)) return 0;
    return std::min(count - 1, static_cast<std::size_t>(std::min(s, static_cast<double>(count))));
  }

  std::vector<PlanePoint> points_;
  PlanePoint low_{};
  PlanePoint high_{};
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  double cell_u_ = 0.0;
  double cell_v_ = 0.0;
  std::vector<std::size_t> start_;  // per cell, the first of its entries in order_
  std::vector<std::size_t> order_;  // point indices, cell by cell
};

std::string id_list(std::vector<std::uint32_t> ids) {
  std::ranges::sort(ids);
  return listed_ids(ids);
}

// A member end near a surface: its node and its plane coordinates.
using NearNodes = std::unordered_map<std::size_t, PlanePoint, base::SeededHash<std::size_t>>;

// Supported nodes that no member and no plate element uses: a support there
// holds whatever reaches the node, which is nothing unless a mesh takes it.
// Member ends are left to the members' own finding.
std::vector<std::size_t> lone_supported_nodes(const Model& model, const NodeIndex& nodes,
                                              std::span<const std::size_t> member_nodes) {
  std::vector<std::size_t> lone;
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    // A repeated id is read as its later node, like the mesher reads it.
    if (nodes.supported(index) && nodes.find(nodes.id(index)) == index) lone.push_back(index);
  }
  if (lone.empty()) return lone;
  std::vector<std::uint8_t> used(nodes.size(), 0);
  for (const std::size_t index : member_nodes) used[index] = 1;
  for (const PlateElement& e : model.plate_elements) {
    for (const std::uint32_t id : e.node_ids) {
      if (const std::optional<std::size_t> index = nodes.find(id)) used[*index] = 1;
    }
  }
  std::erase_if(lone, [&](std::size_t index) { return used[index] != 0; });
  return lone;
}

std::optional<SolverMessage> surface_warning(const PlateSurface& surface, std::span<const PlateElement* const> elements,
                                             const Model& model, const NodeIndex& nodes,
                                             std::span<const std::size_t> member_nodes,
                                             std::span<const std::size_t> lone_supports) {
  if (elements.empty()) return std::nullopt;
  const std::optional<Region> region = region_of(surface, nodes);
  if (!region) return std::nullopt;

  // Nodes in the surface's plane and bounding box: their plane coordinates.
  const double tolerance = kExtentFraction * region->extent;
  const plate_mesh::PlaneBasis& basis = region->loops.basis;
  const auto in_plane = [&](std::size_t index) -> std::optional<PlanePoint> {
    const Vec3 p = nodes.position(index);
    if (!within_box(p, *region, tolerance)) return std::nullopt;
    const double off_plane = std::abs(plate_mesh::dot3(plate_mesh::sub3(p, basis.p0), basis.n));
    if (off_plane > tolerance) return std::nullopt;
    return plate_mesh::to_plane(basis, p);
  };
  NearNodes near;
  for (const std::size_t index : member_nodes) {
    if (const std::optional<PlanePoint> point = in_plane(index)) near.emplace(index, *point);
  }
  // A lone supported node is no node of any element, so none of this mesh.
  std::vector<std::uint32_t> loose_supports;
  for (const std::size_t index : lone_supports) {
    const std::optional<PlanePoint> point = in_plane(index);
    if (point && in_region(*point, *region, tolerance)) loose_supports.push_back(nodes.id(index));
  }
  if (near.empty() && loose_supports.empty()) return std::nullopt;

  std::vector<std::uint8_t> in_mesh;
  if (!near.empty()) in_mesh = mesh_nodes_of(elements, nodes);
  std::vector<std::uint32_t> loose_nodes;
  for (const auto& [index, point] : near) {
    if (!in_mesh[index] && in_region(point, *region, tolerance)) loose_nodes.push_back(nodes.id(index));
  }

  // Members lying on a loop edge; the mesh's points are filed only when
  // there is one.
  struct EdgeMember {
    std::uint32_t id;
    PlanePoint start;
    PlanePoint end;
  };
  std::vector<EdgeMember> edge_members;
  const auto near_node = [&](std::uint32_t id) -> const PlanePoint* {
    const std::optional<std::size_t> index = nodes.find(id);
    if (!index) return nullptr;
    const auto it = near.find(*index);
    return it == near.end() ? nullptr : &it->second;
  };
  for (const Member& m : model.members) {
    const PlanePoint* a = near_node(m.start_node_id);
    const PlanePoint* b = a ? near_node(m.end_node_id) : nullptr;
    if (b && on_one_edge(*a, *b, *region, tolerance)) edge_members.push_back({m.id, *a, *b});
  }
  std::vector<std::uint32_t> unsplit_members;
  if (!edge_members.empty()) {
    std::vector<PlanePoint> mesh_points;
    for (std::size_t index = 0; index < in_mesh.size(); ++index) {
      if (in_mesh[index]) mesh_points.push_back(plate_mesh::to_plane(basis, nodes.position(index)));
    }
    const PointGrid grid(std::move(mesh_points));
    for (const auto& [id, a, b] : edge_members) {
      const double length = std::hypot(b.u - a.u, b.v - a.v);
      const bool passes_a_mesh_node = grid.any_near_segment(a, b, tolerance, [&](PlanePoint p) {
        const Projection on = project(p, a, b);
        return on.distance <= tolerance && on.along > tolerance && on.along < length - tolerance;
      });
      if (passes_a_mesh_node) unsplit_members.push_back(id);
    }
  }

  const bool members_named = !loose_nodes.empty() || !unsplit_members.empty();
  const bool supports_named = !loose_supports.empty();
  if (!members_named && !supports_named) return std::nullopt;
  std::vector<std::string> findings;
  if (!loose_nodes.empty()) findings.push_back(fmt::format(kPlateSurfaceNodesNotMeshedText, id_list(loose_nodes)));
  if (!unsplit_members.empty()) {
    findings.push_back(fmt::format(kPlateSurfaceMembersNotSplitText, id_list(unsplit_members)));
  }
  if (supports_named) {
    findings.push_back(fmt::format(kPlateSurfaceSupportsNotMeshedText, id_list(std::move(loose_supports))));
  }
  const bool structured = surface.mesh && surface.mesh->method == PlateMeshMethod::Structured;
  const std::string_view advice = structured ? kPlateSurfaceJoinStructuredText : kPlateSurfaceJoinUnstructuredText;
  std::string text;
  if (!members_named) {
    text = fmt::format(kPlateSurfaceSupportsNotJoinedText, surface.id, fmt::join(findings, "; "), advice);
  } else if (!supports_named) {
    text = fmt::format(kPlateSurfaceNotJoinedText, surface.id, fmt::join(findings, "; "), advice);
  } else {
    text = fmt::format(kPlateSurfaceNotJoinedText, surface.id, fmt::join(findings, "; "),
                       fmt::format("{} {}", kPlateSurfaceSupportsHoldNothingText, advice));
  }
  return SolverMessage{std::string(kPlateSurfaceNotJoinedCode), std::move(text)};
}

}  // namespace

std::vector<SolverMessage> surface_join_warnings(const Model& model) {
  std::vector<SolverMessage> warnings;
  if (model.plate_surfaces.empty()) return warnings;

  const NodeIndex nodes(model.nodes);
  std::vector<std::size_t> member_nodes;
  member_nodes.reserve(2 * model.members.size());
  for (const Member& m : model.members) {
    for (const std::uint32_t id : {m.start_node_id, m.end_node_id}) {
      if (const std::optional<std::size_t> index = nodes.find(id)) member_nodes.push_back(*index);
    }
  }
  std::ranges::sort(member_nodes);
  member_nodes.erase(std::ranges::unique(member_nodes).begin(), member_nodes.end());
  const std::vector<std::size_t> lone_supports = lone_supported_nodes(model, nodes, member_nodes);
  if (member_nodes.empty() && lone_supports.empty()) return warnings;

  // Each surface's elements: those whose source names it (after a refresh,
  // exactly the ones it generated).
  ById<std::size_t> slot;
  for (std::size_t s = 0; s < model.plate_surfaces.size(); ++s) slot.try_emplace(model.plate_surfaces[s].id, s);
  std::vector<std::vector<const PlateElement*>> elements(model.plate_surfaces.size());
  for (const PlateElement& e : model.plate_elements) {
    if (!e.source_surface_id) continue;
    if (const auto it = slot.find(*e.source_surface_id); it != slot.end()) elements[it->second].push_back(&e);
  }

  for (std::size_t s = 0; s < model.plate_surfaces.size(); ++s) {
    if (auto w = surface_warning(model.plate_surfaces[s], elements[s], model, nodes, member_nodes, lone_supports)) {
      warnings.push_back(std::move(*w));
    }
  }
  return warnings;
}

}  // namespace keld::plates
