#include "functions/rigid_graph/rigid_motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/geometry/lever.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "models/keld/model_features.h"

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

double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V minus(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// v without its components along `axes` (unit vectors, made orthogonal to
// one another in turn, so that an axis freed at both ends counts once).
V without(V v, const std::vector<V>& axes) {
  std::vector<V> basis;
  for (V a : axes) {
    for (const V& b : basis) a = minus(a, {dot(a, b) * b[0], dot(a, b) * b[1], dot(a, b) * b[2]});
    const double l = length(a);
    if (!(l > 1e-9)) continue;
    basis.push_back({a[0] / l, a[1] / l, a[2] / l});
  }
  for (const V& b : basis) {
    const double c = dot(v, b);
    v = minus(v, {c * b[0], c * b[1], c * b[2]});
  }
  return v;
}

// How far the far end of a hinged link moved apart from what its hinges
// leave rigid (RigidGroups::Group::Hinged), under small and finite turns.
Apart apart_hinged(const NodeMotion& base, const NodeMotion& node, const V& r, double arm,
                   const RigidGroups::Group::Hinged& hinged) {
  double turn = 0.0;
  const V dtheta = minus(node.theta, base.theta);
  for (const V& axis : hinged.held_turns) turn = std::hypot(turn, dot(dtheta, axis));
  turn *= arm;
  if (hinged.turns_with_master) {
    const Turned t = turned(base.theta, r);
    const V du = minus(node.u, base.u);
    return {larger(length(without(minus(du, t.small), hinged.free_moves)), turn),
            larger(length(without(minus(du, t.finite), hinged.free_moves)), turn)};
  }
  // Only the length: along the link for small turns, the chord's change of
  // length for finite ones.
  const V d = without(minus(node.u, base.u), hinged.free_moves);
  const double l = length(r);
  const double small = l > 0.0 ? std::abs(dot(d, r)) / l : length(d);
  const double finite = std::abs(length({r[0] + d[0], r[1] + d[1], r[2] + d[2]}) - l);
  return {larger(small, turn), larger(finite, turn)};
}

namespace hro = hinge_and_release_operations;

// Whether `hinge` (null: none) holds end component `c` (0..2 translations,
// 3..5 turns) rigidly: no release value and no curve there.
bool holds(const MemberHinge* hinge, std::size_t c) {
  if (hinge == nullptr) return true;
  if (hinge->release_value(c).has_value()) return false;
  switch (c) {
    case 0: return !hinge->stiffness_curve_vx;
    case 1: return !hinge->stiffness_curve_vy;
    case 2: return !hinge->stiffness_curve_vz;
    case 3: return !hinge->stiffness_curve_mx && !hinge->moment_rotation_mx;
    case 4: return !hinge->stiffness_curve_my && !hinge->moment_rotation_my;
    case 5: return !hinge->stiffness_curve_mz && !hinge->moment_rotation_mz;
    default: return true;
  }
}

bool holds_turns(const MemberHinge* hinge) { return holds(hinge, 3) && holds(hinge, 4) && holds(hinge, 5); }

V column(const Eigen::Matrix3d& m, Eigen::Index j) { return {m(0, j), m(1, j), m(2, j)}; }

// A hinged link as a group of its own (RigidGroups::Group::Hinged).
RigidGroups::Group hinged_link_group(const Member& m, const Node& start, const Node& end, const MemberHinge* start_hinge,
                                     const MemberHinge* end_hinge) {
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(
      m.work_point_start(start), m.work_point_end(end), m.rotation_angle);
  // Columns: the local axes in global components.
  const Eigen::Matrix3d local = hro::member_rotation(t).transpose();
  const auto turn_axes = [&](const MemberHinge* hinge) -> Eigen::Matrix3d {
    if (hinge != nullptr) {
      if (const std::optional<ReleaseFrame> frame = hinge->rotation_axes.frame()) return hro::frame_matrix(*frame);
    }
    return local;
  };
  const bool start_turns = holds_turns(start_hinge);
  const bool end_turns = holds_turns(end_hinge);
  // The link turns with an end that holds all three turns, the start first.
  const bool master_is_start = start_turns || !end_turns;
  const Node& master = master_is_start ? start : end;
  const Node& other = master_is_start ? end : start;
  const MemberHinge* other_hinge = master_is_start ? end_hinge : start_hinge;

  RigidGroups::Group::Hinged hinged;
  hinged.turns_with_master = start_turns || end_turns;
  if (hinged.turns_with_master) {
    const Eigen::Matrix3d axes = turn_axes(other_hinge);
    for (std::size_t c = 0; c < 3; ++c) {
      if (holds(other_hinge, 3 + c)) hinged.held_turns.push_back(column(axes, static_cast<Eigen::Index>(c)));
    }
  }
  for (const MemberHinge* hinge : {start_hinge, end_hinge}) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (!holds(hinge, c)) hinged.free_moves.push_back(column(local, static_cast<Eigen::Index>(c)));
    }
  }
  const V p{master.x, master.y, master.z};
  const V q{other.x, other.y, other.z};
  const V d = minus(q, p);
  const V r = geometry::significant_lever(d, length(d), geometry::reach(p, q));
  RigidGroups::Group g{.master = master.id};
  g.nodes.emplace_back(other.id, r);
  g.links.push_back(RigidGroups::Link{m.id, master.id, other.id, r});
  g.extent = length(r);
  g.hinged = std::move(hinged);
  return g;
}

// The groups of the whole links, from their graph.
RigidGroups whole_link_groups(const Model& model, const RigidGraph& graph, const HingedLinks& hinged) {
  // A pair of nodes carries at most one whole link: two would close a ring,
  // which the graph refuses.
  const auto key = [](std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
  };
  std::unordered_map<std::uint64_t, std::uint32_t, base::SeededHash<std::uint64_t>> member_of;
  for (const Member& m : model.members) {
    if (m.member_type == MemberType::Rigid && !hinged.contains(m)) {
      member_of.emplace(key(m.start_node_id, m.end_node_id), m.id);
    }
  }

  RigidGroups out;
  std::unordered_map<std::uint32_t, std::size_t, base::SeededHash<std::uint32_t>> group_of;
  out.groups.reserve(graph.masters.size());
  for (const std::uint32_t master : graph.masters) {
    group_of.emplace(master, out.groups.size());
    out.groups.push_back(RigidGroups::Group{.master = master});
  }
  const auto levers = graph.master_levers();
  for (const RigidEdge& e : graph.edges) {
    const MasterLever& lever = levers.at(e.child);
    RigidGroups::Group& g = out.groups[group_of.at(lever.master)];
    g.nodes.emplace_back(e.child, lever.r);
    g.links.push_back(RigidGroups::Link{member_of.at(key(e.parent, e.child)), e.parent, e.child, e.r});
    g.extent = std::fmax(g.extent, length(lever.r));
  }
  return out;
}

}  // namespace

std::expected<RigidGroups, std::string> RigidGroups::of(const Model& model, MeasuredLinks measured) {
  std::expected<RigidGraph, std::string> graph = RigidGraph::build(model, LinkSet::Whole);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const HingedLinks hinged(model);

  RigidGroups out;
  if (measured == MeasuredLinks::All) out = whole_link_groups(model, *graph, hinged);

  std::unordered_map<std::uint32_t, const Node*> nodes;
  std::unordered_map<std::uint32_t, const MemberHinge*> hinges;
  for (const Member& m : model.members) {
    if (!hinged.contains(m)) continue;
    if (nodes.empty()) {
      for (const Node& n : model.nodes) nodes.insert_or_assign(n.id, &n);
      for (const MemberHinge& h : model.member_hinges) hinges.insert_or_assign(h.id, &h);
    }
    const auto hinge_of = [&](const std::optional<std::uint32_t>& id) -> const MemberHinge* {
      if (!id) return nullptr;
      const auto it = hinges.find(*id);
      return it == hinges.end() ? nullptr : it->second;
    };
    // The graph found both nodes.
    out.groups.push_back(hinged_link_group(m, *nodes.at(m.start_node_id), *nodes.at(m.end_node_id),
                                           hinge_of(m.start_hinge), hinge_of(m.end_hinge)));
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

    // Against the master's motion, small and finite turns alike (a hinged
    // link's far end against what its hinges leave rigid); the node where
    // each is largest.
    const auto measure = [&](const NodeMotion& base, const NodeMotion& node, const V& r, double arm) {
      return g.hinged ? apart_hinged(base, node, r, arm, *g.hinged) : apart(base, node, r, arm);
    };
    Apart worst;
    std::uint32_t worst_small = g.master;
    std::uint32_t worst_finite = g.master;
    for (const auto& [id, r] : g.nodes) {
      NodeMotion m;
      if (!motion_of(id, m)) continue;
      motions.emplace(id, m);
      const Apart a = measure(master, m, r, g.extent);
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
      const Apart a = measure(parent->second, child->second, link.r, length(link.r));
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
