/*
 * Turns the rigid members of a model into a forest of oriented edges, one tree per connected
 * group, and derives levers and support lists from it. The build step checks members, links their
 * nodes both ways, gathers each group, picks its master and then walks out from that master to
 * emit edges. The lever sums rely on the resulting order, in which a parent's edge precedes its
 * children's, and on masters and support lists sharing one index per group.
 */
#include "functions/rigid_graph/rigid_graph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "functions/geometry/lever.h"
#include "models/keld/model_features.h"

namespace keld::rigid_graph {

namespace {

// The defaulted comparison follows declaration order, so links sort by member id first and by
// neighbour only on a tie.
struct Link {
  std::uint32_t member = 0;
  std::uint32_t neighbour = 0;
  auto operator<=>(const Link&) const = default;
};

Vec3 position(const Node& n) { return {n.x, n.y, n.z}; }

// Keeps round-off in place: the zero-length test needs the raw difference, while edge levers have
// it dropped afterwards.
std::array<double, 3> difference(const Node& to, const Node& from) {
  return {to.x - from.x, to.y - from.y, to.z - from.z};
}

// The edge of a link from `from` to `to`: its lever, round-off beside the
// link's length or the coordinates' reach dropped.
RigidEdge edge(const Node& to, const Node& from) {
  const std::array<double, 3> d = difference(to, from);
  const double reach = geometry::reach(position(to), position(from));
  return {geometry::significant_lever(d, norm(d), reach), from.id, to.id, reach};
}

}  // namespace

std::expected<RigidGraph, std::string> RigidGraph::build(const Model& model, LinkSet which) {
  // A later node with the same id replaces an earlier one.
  std::unordered_map<std::uint32_t, const Node*> nodes;
  // The pointers refer into the model's own list and serve only during the build; the graph
  // returned holds copied values.
  nodes.reserve(model.nodes.size());
  for (const Node& n : model.nodes) nodes[n.id] = &n;

  const HingedLinks hinged(model);
  // Ordered by node id, so that groups come out by their smallest node id.
  std::map<std::uint32_t, std::vector<Link>> adjacency;
  for (const Member& m : model.members) {
    if (m.member_type != MemberType::Rigid) continue;
    const auto start = nodes.find(m.start_node_id);
    if (start == nodes.end()) {
      return std::unexpected(fmt::format("Node {} not found for rigid member {}", m.start_node_id, m.id));
    }
    const auto end = nodes.find(m.end_node_id);
    if (end == nodes.end()) {
      return std::unexpected(fmt::format("Node {} not found for rigid member {}", m.end_node_id, m.id));
    }
    const auto d = difference(*end->second, *start->second);
    // Compares squared length, so the limit is a length of 1e-12: nodes 1e-13 apart give 1e-26 and
    // are refused.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 1e-24) {
      return std::unexpected(fmt::format("Rigid member {} has zero length.", m.id));
    }
    // A node that only hinged links touch gets no adjacency entry here, and so belongs to no
    // group.
    if (which == LinkSet::Whole && hinged.contains(m)) continue;
    adjacency[m.start_node_id].push_back({m.id, m.end_node_id});
    adjacency[m.end_node_id].push_back({m.id, m.start_node_id});
  }
  for (auto& [id, links] : adjacency) std::sort(links.begin(), links.end());

  // Nodes that other elements reach: they make better masters, since their
  // DOFs carry stiffness anyway (a hinged link left out is such an element).
  std::unordered_set<std::uint32_t> elastic;
  for (const Member& m : model.members) {
    if (m.member_type == MemberType::Rigid && (which == LinkSet::All || !hinged.contains(m))) continue;
    elastic.insert(m.start_node_id);
    elastic.insert(m.end_node_id);
  }
  for (const PlateElement& p : model.plate_elements) elastic.insert(p.node_ids.begin(), p.node_ids.end());

  const auto supported = [&](std::uint32_t id) {
    const auto it = nodes.find(id);
    return it != nodes.end() && it->second->nodal_support.has_value();
  };

  RigidGraph graph;
  std::unordered_set<std::uint32_t> placed;
  for (const auto& [first, first_links] : adjacency) {
    if (placed.contains(first)) continue;

    // The group: breadth-first over the rigid members.
    std::vector<std::uint32_t> group{first};
    placed.insert(first);
    // Indexed because the vector grows during the loop, which could invalidate iterators. The
    // lookup cannot fail, as each link was stored at both its ends.
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (const Link& l : adjacency.at(group[i])) {
        if (placed.insert(l.neighbour).second) group.push_back(l.neighbour);
      }
    }

    // Master: supported first, then elastic, then the smallest id.
    const auto rank = [&](std::uint32_t id) {
      // Tuples compare left to right, and the id is negated so that the smaller one ranks higher;
      // widening to signed 64 bits keeps the negation from wrapping. With plain node 3, elastic
      // node 7 and supported node 9, the master is 9; without node 9 it is 7.
      return std::make_tuple(supported(id), elastic.contains(id), -static_cast<std::int64_t>(id));
    };
    std::uint32_t master = group.front();
    for (std::uint32_t id : group) {
      if (rank(id) > rank(master)) master = id;
    }
    graph.masters.push_back(master);

    std::vector<std::uint32_t> supports;
    for (std::uint32_t id : group) {
      if (supported(id)) supports.push_back(id);
    }
    std::sort(supports.begin(), supports.end());
    graph.group_supports.push_back(std::move(supports));

    // Orientation: breadth-first from the master; reaching a node twice is a
    // closed loop of rigid members.
    std::unordered_set<std::uint32_t> visited{master};
    // Each entry pairs a node with the member it was reached through, which is empty for the
    // master.
    std::deque<std::pair<std::uint32_t, std::optional<std::uint32_t>>> queue{{master, std::nullopt}};
    while (!queue.empty()) {
      const auto [node, via] = queue.front();
      queue.pop_front();
      for (const Link& l : adjacency.at(node)) {
        // Skips the way back by member, not by node, so two members joining the same pair of nodes
        // still count as a cycle.
        if (via && l.member == *via) continue;
        if (!visited.insert(l.neighbour).second) {
          return std::unexpected(fmt::format("Rigid cycle detected involving node {}.", l.neighbour));
        }
        // Emitted as the neighbour is discovered, which puts it after the edge that reached the
        // current node.
        graph.edges.push_back(edge(*nodes.at(l.neighbour), *nodes.at(node)));
        queue.emplace_back(l.neighbour, l.member);
      }
    }
  }
  return graph;
}

std::vector<RigidEdge> RigidGraph::edges_sorted_child_first() const { return {edges.rbegin(), edges.rend()}; }

std::unordered_map<std::uint32_t, MasterLever, base::SeededHash<std::uint32_t>> RigidGraph::master_levers() const {
  // Summed master outwards, beside the length of the path summed with them
  // and the largest reach along it.
  struct Path {
    MasterLever lever;
    double length = 0.0;
    double reach = 0.0;
  };
  std::unordered_map<std::uint32_t, Path, base::SeededHash<std::uint32_t>> paths;
  // Each group is a tree, so its nodes number its edges plus one, and this sum is the exact node
  // count.
  paths.reserve(edges.size() + masters.size());
  // Masters must be seeded first, since the parent lookup below throws for a node without a path.
  for (const std::uint32_t master : masters) paths.emplace(master, Path{{master, {0.0, 0.0, 0.0}}, 0.0, 0.0});
  for (const RigidEdge& e : edges) {
    const Path& parent = paths.at(e.parent);
    // Length adds up along the links rather than straight across: x levers 0.1, 0.2 and -0.3 leave
    // about 5.6e-17, to be judged against a path of 0.6.
    Path child{{parent.lever.master, parent.lever.r}, parent.length + norm(e.r), std::fmax(parent.reach, e.reach)};
    for (std::size_t k = 0; k < 3; ++k) child.lever.r[k] += e.r[k];
    paths.insert_or_assign(e.child, child);
  }
  std::unordered_map<std::uint32_t, MasterLever, base::SeededHash<std::uint32_t>> out;
  out.reserve(paths.size());
  for (const auto& [node, path] : paths) {
    // Round-off is dropped once, from the finished sum; the running sums keep it, so children
    // build on unaltered values.
    out.emplace(node, MasterLever{path.lever.master, geometry::significant_lever(path.lever.r, path.length, path.reach)});
  }
  return out;
}

std::vector<std::uint32_t> RigidGraph::supported_nodes() const {
  std::vector<std::uint32_t> out;
  // Groups share no node, so none is listed twice.
  for (const std::vector<std::uint32_t>& nodes : group_supports) out.insert(out.end(), nodes.begin(), nodes.end());
  return out;
}

std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> RigidGraph::groups_with_several_supports() const {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> out;
  for (std::size_t g = 0; g < masters.size(); ++g) {
    if (group_supports[g].size() >= 2) out.emplace_back(masters[g], group_supports[g]);
  }
  return out;
}

}  // namespace keld::rigid_graph
