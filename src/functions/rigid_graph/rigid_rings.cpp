#include "functions/rigid_graph/rigid_rings.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace keld::rigid_graph {

namespace {

struct RingLink {
  std::uint32_t member = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// A link as seen from one of its nodes. `link` tells apart members that
// share an id (validation reports the repeat on its own).
struct Adjacent {
  std::uint32_t member = 0;
  std::uint32_t neighbour = 0;
  std::size_t link = 0;
  auto operator<=>(const Adjacent&) const = default;
};

// How the spanning tree reached a node.
struct Reach {
  std::uint32_t parent = 0;
  std::size_t link = 0;  // of the tree link from the parent; unused at a root
  std::size_t depth = 0;
};

// The ring started at its smallest member id, towards the smaller of that
// member's two neighbours; between two parallel links, from the smaller
// node.
RigidRing canonical(const std::vector<std::uint32_t>& members, const std::vector<std::uint32_t>& nodes) {
  const std::size_t k = members.size();
  const std::size_t s = static_cast<std::size_t>(std::ranges::min_element(members) - members.begin());
  const std::uint32_t before = members[(s + k - 1) % k];
  const std::uint32_t after = members[(s + 1) % k];
  const bool backwards = before < after || (before == after && nodes[(s + 1) % k] < nodes[s]);
  RigidRing ring;
  ring.members.reserve(k);
  ring.nodes.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    if (backwards) {
      ring.members.push_back(members[(s + k - i) % k]);
      ring.nodes.push_back(nodes[(s + 1 + k - i) % k]);
    } else {
      ring.members.push_back(members[(s + i) % k]);
      ring.nodes.push_back(nodes[(s + i) % k]);
    }
  }
  return ring;
}

}  // namespace

std::vector<RigidRing> rigid_rings(const Model& model) {
  std::unordered_set<std::uint32_t> node_ids;
  node_ids.reserve(model.nodes.size());
  for (const Node& n : model.nodes) node_ids.insert(n.id);

  std::vector<RingLink> links;
  // Ordered by node id, so that trees grow from each group's smallest node.
  std::map<std::uint32_t, std::vector<Adjacent>> adjacency;
  for (const Member& m : model.members) {
    if (m.member_type != MemberType::Rigid || m.start_node_id == m.end_node_id) continue;
    if (!node_ids.contains(m.start_node_id) || !node_ids.contains(m.end_node_id)) continue;
    adjacency[m.start_node_id].push_back({m.id, m.end_node_id, links.size()});
    adjacency[m.end_node_id].push_back({m.id, m.start_node_id, links.size()});
    links.push_back({m.id, m.start_node_id, m.end_node_id});
  }
  for (auto& [id, adjacent] : adjacency) std::ranges::sort(adjacent);

  // Spanning trees, breadth-first.
  std::unordered_map<std::uint32_t, Reach> reached;
  reached.reserve(adjacency.size());
  std::vector<bool> in_tree(links.size(), false);
  for (const auto& [root, root_links] : adjacency) {
    if (!reached.emplace(root, Reach{root, 0, 0}).second) continue;
    std::deque<std::uint32_t> queue{root};
    while (!queue.empty()) {
      const std::uint32_t node = queue.front();
      queue.pop_front();
      const std::size_t depth = reached.at(node).depth;
      for (const Adjacent& a : adjacency.at(node)) {
        if (reached.emplace(a.neighbour, Reach{node, a.link, depth + 1}).second) {
          in_tree[a.link] = true;
          queue.push_back(a.neighbour);
        }
      }
    }
  }

  // Each link left out closes one ring: its own two tree paths up to where
  // they meet.
  std::vector<RigidRing> rings;
  std::vector<std::uint32_t> up_start, up_end, members_start, members_end;
  for (std::size_t l = 0; l < links.size(); ++l) {
    if (in_tree[l]) continue;
    up_start.assign({links[l].start});
    up_end.assign({links[l].end});
    members_start.clear();
    members_end.clear();
    const auto climb = [&](std::vector<std::uint32_t>& path, std::vector<std::uint32_t>& via) {
      const Reach& r = reached.at(path.back());
      via.push_back(links[r.link].member);
      path.push_back(r.parent);
    };
    while (reached.at(up_start.back()).depth > reached.at(up_end.back()).depth) climb(up_start, members_start);
    while (reached.at(up_end.back()).depth > reached.at(up_start.back()).depth) climb(up_end, members_end);
    while (up_start.back() != up_end.back()) {
      climb(up_start, members_start);
      climb(up_end, members_end);
    }
    // Out from the start node to where the paths meet, back down to the end
    // node, and home through the link itself.
    std::vector<std::uint32_t> nodes = up_start;
    nodes.insert(nodes.end(), up_end.rbegin() + 1, up_end.rend());
    std::vector<std::uint32_t> members = members_start;
    members.insert(members.end(), members_end.rbegin(), members_end.rend());
    members.push_back(links[l].member);
    rings.push_back(canonical(members, nodes));
  }
  return rings;
}

}  // namespace keld::rigid_graph
