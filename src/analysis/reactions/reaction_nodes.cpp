/*
 * Turns a vector in the model's DOF numbering into maps keyed by node id. One reader walks the
 * node list and treats an entry outside the vector as an error; the other walks the member ends
 * and passes over nodes it cannot read. The variant for a state starts from the second map and
 * overwrites the components held by springs, so it never adds a node to that map.
 */
#include "analysis/reactions/reaction_nodes.h"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/hashing.h"
#include "functions/dof_layout/node_dof_index.h"

namespace keld::reactions {

std::map<std::uint32_t, ReactionNodeResult> extract_reaction_nodes(const KELD& doc, const Eigen::VectorXd& r) {
  std::map<std::uint32_t, ReactionNodeResult> out;
  if (doc.model.nodes.empty()) return out;
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> first_node;
  first_node.reserve(doc.model.nodes.size());
  // emplace keeps the first node of a repeated id, the one whose coordinates are reported below.
  for (const Node& node : doc.model.nodes) first_node.emplace(node.id, &node);

  const auto length = static_cast<std::uint64_t>(r.size());
  for (const Node& node : doc.model.nodes) {
    if (!node.nodal_support) continue;
    const auto at = [&](unsigned c) {
      return r(static_cast<Eigen::Index>(dof_layout::node_dof_index(node.id, c, length)));
    };
    ReactionNodeResult entry;
    entry.nodal_forces = NodeForces{at(0), at(1), at(2), at(3), at(4), at(5), at(6)};
    const Node& located = *first_node.at(node.id);
    entry.location = NodeLocation{located.x, located.y, located.z};
    entry.support_id = *node.nodal_support;
    // For a repeated id the last supported node sets the support id, while the location still
    // comes from the first node in the list.
    out.insert_or_assign(node.id, entry);
  }
  return out;
}

support_utils::SupportReactionMap extract_support_node_forces(const KELD& doc, const Eigen::VectorXd& r) {
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> first_node;
  first_node.reserve(doc.model.nodes.size());
  for (const Node& node : doc.model.nodes) first_node.emplace(node.id, &node);
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> defined;
  for (const NodalSupport& s : doc.model.nodal_supports) defined.insert(s.id);

  support_utils::SupportReactionMap out;
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> seen;
  const auto length = static_cast<std::uint64_t>(r.size());
  const auto visit = [&](std::uint32_t id) {
    // The id is marked before the other checks, so a node shared by several members is examined
    // once, whether it qualifies or not.
    if (!seen.insert(id).second) return;
    const auto it = first_node.find(id);
    if (it == first_node.end()) return;
    const Node& node = *it->second;
    if (!node.nodal_support || !defined.contains(*node.nodal_support)) return;
    // Entry 5 (RZ) is the last read; without it the node has no reaction here.
    if (!dof_layout::node_dof_index_within(id, 5, length)) return;
    support_utils::SupportReactions forces{};
    for (unsigned c = 0; c < 6; ++c) {
      forces[c] = r(static_cast<Eigen::Index>(dof_layout::node_dof_index(id, c, length)));
    }
    out.emplace(id, forces);
  };
  for (const Member& m : doc.model.members) {
    visit(m.start_node_id);
    visit(m.end_node_id);
  }
  return out;
}


support_utils::SupportReactionMap extract_support_node_forces_at_state(
    const KELD& doc, const Eigen::VectorXd& f_int, const Eigen::VectorXd& u,
    std::span<const support_utils::SpringEntry> springs) {
  support_utils::SupportReactionMap out = extract_support_node_forces(doc, f_int);
  if (u.size() != f_int.size()) throw std::logic_error("Matrix index out of bounds.");
  for (const support_utils::SpringEntry& spring : springs) {
    if (spring.dof >= static_cast<std::uint64_t>(u.size())) continue;
    // Inverse of 7(n-1)+c: DOF 16 gives component 2 (UZ) of node 16 / 7 + 1 = 3.
    const std::uint64_t component = spring.dof % 7;
    if (component > 5) continue;  // warping: no entry in the map
    const auto node_id = static_cast<std::uint32_t>(spring.dof / 7 + 1);
    const auto it = out.find(node_id);
    if (it == out.end()) continue;
    // Replaces the entry instead of adding to it: a stiffness of 1000 at u = -0.002 reports +2,
    // whatever f_int holds there.
    it->second[component] = -spring.stiffness * u(static_cast<Eigen::Index>(spring.dof));
  }
  return out;
}

}  // namespace keld::reactions
