#include "functions/rigid_graph/rigid_motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/hashing.h"
#include "functions/rigid_graph/rigid_graph.h"

namespace keld::rigid_graph {

namespace {

using V = std::array<double, 3>;

V cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const V& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// |a − b − c|
double distance(const V& a, const V& b, const V& c) {
  return length({a[0] - b[0] - c[0], a[1] - b[1] - c[1], a[2] - b[2] - c[2]});
}

// The translation a lever r takes when its base turns by θ: θ × r for a
// small turn; (R(θ) − I) r = (sin φ / φ) θ × r + ((1 − cos φ) / φ²) θ × (θ × r),
// φ = |θ|, for a finite one (the series below 1e-4 rad, where the closed
// forms lose digits to cancellation).
struct Turned {
  V small;
  V finite;
};
Turned turned(const V& theta, const V& r) {
  const V t_r = cross(theta, r);
  const V t_t_r = cross(theta, t_r);
  const double phi2 = theta[0] * theta[0] + theta[1] * theta[1] + theta[2] * theta[2];
  double a = 1.0 - phi2 / 6.0;
  double b = 0.5 - phi2 / 24.0;
  if (phi2 > 1e-8) {
    const double phi = std::sqrt(phi2);
    a = std::sin(phi) / phi;
    b = (1.0 - std::cos(phi)) / phi2;
  }
  Turned out{t_r, {}};
  for (std::size_t k = 0; k < 3; ++k) out.finite[k] = a * t_r[k] + b * t_t_r[k];
  return out;
}

// The larger of two deviations; NaN wins, so that a broken motion is never
// reported as a small deviation.
double larger(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::fmax(a, b); }

// Whether `a` is a larger deviation than `b` (NaN the largest; the first
// NaN kept).
bool beyond(double a, double b) { return !std::isnan(b) && (std::isnan(a) || a > b); }

// How far `node` at lever r from a base moved apart from the base's rigid
// motion, under small and under finite turns; rotations weighted by `arm`.
struct Apart {
  double small = 0.0;
  double finite = 0.0;
};
Apart apart(const NodeMotion& base, const NodeMotion& node, const V& r, double arm) {
  const Turned t = turned(base.theta, r);
  const double turn = arm * distance(node.theta, base.theta, {0.0, 0.0, 0.0});
  return {larger(distance(node.u, base.u, t.small), turn), larger(distance(node.u, base.u, t.finite), turn)};
}

}  // namespace

std::expected<RigidGroups, std::string> RigidGroups::of(const Model& model) {
  std::expected<RigidGraph, std::string> graph = RigidGraph::build(model);
  if (!graph) return std::unexpected(std::move(graph.error()));

  // A pair of nodes carries at most one link: two would close a ring, which
  // the graph refuses.
  const auto key = [](std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
  };
  std::unordered_map<std::uint64_t, std::uint32_t, base::SeededHash<std::uint64_t>> member_of;
  for (const Member& m : model.members) {
    if (m.member_type == MemberType::Rigid) member_of.emplace(key(m.start_node_id, m.end_node_id), m.id);
  }

  RigidGroups out;
  std::unordered_map<std::uint32_t, std::size_t, base::SeededHash<std::uint32_t>> group_of;
  out.groups.reserve(graph->masters.size());
  for (const std::uint32_t master : graph->masters) {
    group_of.emplace(master, out.groups.size());
    out.groups.push_back(Group{.master = master});
  }
  const auto levers = graph->master_levers();
  for (const RigidEdge& e : graph->edges) {
    const MasterLever& lever = levers.at(e.child);
    Group& g = out.groups[group_of.at(lever.master)];
    g.nodes.emplace_back(e.child, lever.r);
    g.links.push_back(Link{member_of.at(key(e.parent, e.child)), e.parent, e.child, e.r});
    g.extent = std::fmax(g.extent, length(lever.r));
  }
  return out;
}

std::vector<GroupDeviation> group_deviations(const RigidGroups& groups, const MotionOf& motion_of) {
  std::vector<GroupDeviation> out;
  out.reserve(groups.groups.size());
  std::unordered_map<std::uint32_t, NodeMotion, base::SeededHash<std::uint32_t>> motions;
  for (std::size_t index = 0; index < groups.groups.size(); ++index) {
    const RigidGroups::Group& g = groups.groups[index];
    NodeMotion master;
    if (!motion_of(g.master, master)) continue;
    motions.clear();
    motions.emplace(g.master, master);

    // Against the master's motion, small and finite turns alike; the node
    // where each is largest.
    Apart worst;
    std::uint32_t worst_small = g.master;
    std::uint32_t worst_finite = g.master;
    for (const auto& [id, r] : g.nodes) {
      NodeMotion m;
      if (!motion_of(id, m)) continue;
      motions.emplace(id, m);
      const Apart a = apart(master, m, r, g.extent);
      if (beyond(a.small, worst.small)) {
        worst.small = a.small;
        worst_small = id;
      }
      if (beyond(a.finite, worst.finite)) {
        worst.finite = a.finite;
        worst_finite = id;
      }
    }
    // NaN in one is NaN in both: the small turns are kept then.
    const bool finite = worst.finite < worst.small;
    GroupDeviation d{index, finite ? worst.finite : worst.small, finite ? worst_finite : worst_small, {}};

    // Each link by the same rule, its rotations over its own length.
    std::vector<std::pair<double, std::uint32_t>> links;
    links.reserve(g.links.size());
    for (const RigidGroups::Link& link : g.links) {
      const auto parent = motions.find(link.parent);
      const auto child = motions.find(link.child);
      if (parent == motions.end() || child == motions.end()) continue;
      const Apart a = apart(parent->second, child->second, link.r, length(link.r));
      const double value = finite ? a.finite : a.small;
      links.emplace_back(std::isnan(value) ? std::numeric_limits<double>::infinity() : value, link.member);
    }
    const std::size_t named = std::min<std::size_t>(3, links.size());
    std::partial_sort(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(named), links.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    for (std::size_t i = 0; i < named; ++i) d.worst_links.push_back(links[i].second);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace keld::rigid_graph
