#include "functions/rigid_graph/link_geometric_stiffness.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <Eigen/Geometry>
#include <fmt/format.h>

#include "base/hashing.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/geometry/arm_turn.h"

namespace keld::rigid_graph {

namespace {

// What one node knows: its group, the resultant of the forces applied to
// the body at the nodes of its subtree (forces, and moments about the
// node), and how many nodes there hold each translation rigidly.
struct NodeSums {
  std::size_t group = 0;
  Wrench wrench = Wrench::Zero();
  std::array<std::size_t, 3> holding{0, 0, 0};
};

using SumMap = std::unordered_map<std::uint32_t, NodeSums, base::SeededHash<std::uint32_t>>;

std::uint64_t first_dof(std::uint32_t node, const Eigen::VectorXd& v) {
  if (const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(node, static_cast<std::uint64_t>(v.size()))) {
    return *base;
  }
  throw std::out_of_range(fmt::format("Node {} lies outside a vector of {} entries.", node, v.size()));
}

Eigen::Vector3d lever_of(const RigidEdge& e) { return {e.r[0], e.r[1], e.r[2]}; }

// For each node of group `g`, the reaction forces that the group's shared
// reactions put in its subtree (the master's own share lies in no link's
// subtree and is left out). Empty when the master holds all it is given.
std::unordered_map<std::uint32_t, Eigen::Vector3d, base::SeededHash<std::uint32_t>> shared_reaction_forces_below(
    const RigidGraph& graph, std::size_t g, const SumMap& sums, const HeldComponents& held,
    const std::unordered_map<std::uint32_t, MasterLever, base::SeededHash<std::uint32_t>>& levers) {
  std::unordered_map<std::uint32_t, Eigen::Vector3d, base::SeededHash<std::uint32_t>> below;
  const std::uint32_t master = graph.masters[g];
  const auto held_at = [&](std::uint32_t node) {
    const auto it = held.find(node);
    return it == held.end() ? HeldMask{} : it->second;
  };
  std::vector<std::uint32_t> nodes;
  std::vector<GroupSupport> others;
  for (const std::uint32_t n : graph.group_supports[g]) {
    if (n == master) continue;
    nodes.push_back(n);
    others.push_back({levers.at(n).r, held_at(n), std::nullopt});
  }
  // The loads and the internal forces on the group, with its reactions, are
  // in balance: the reactions' resultant is minus the imbalance's.
  const std::optional<GroupReactionShare> share =
      share_group_reaction(-sums.at(master).wrench, held_at(master), others, SharedComponents::Loaded);
  if (!share) return below;
  for (std::size_t i = 0; i < nodes.size(); ++i) below[nodes[i]] = share->others[i].head<3>();
  for (auto it = graph.edges.rbegin(); it != graph.edges.rend(); ++it) {
    if (sums.at(it->parent).group != g) continue;
    if (const auto child = below.find(it->child); child != below.end()) {
      const Eigen::Vector3d f = child->second;
      below.try_emplace(it->parent, Eigen::Vector3d::Zero()).first->second += f;
    }
  }
  return below;
}

}  // namespace

std::vector<LinkGeometricStiffness> link_geometric_stiffness(const RigidGraph& graph, const Eigen::VectorXd& imbalance,
                                                             const HeldComponents& held, double cut_off,
                                                             const std::array<bool, 3>& suppressed) {
  std::vector<LinkGeometricStiffness> out;
  if (graph.edges.empty()) return out;

  SumMap sums;
  sums.reserve(2 * graph.edges.size());
  const auto own = [&](std::uint32_t node, std::size_t group) {
    NodeSums s;
    s.group = group;
    s.wrench = imbalance.segment<6>(static_cast<Eigen::Index>(first_dof(node, imbalance)));
    if (const auto it = held.find(node); it != held.end()) {
      for (std::size_t k = 0; k < 3; ++k) s.holding[k] = it->second[k] ? 1 : 0;
    }
    return s;
  };
  for (std::size_t g = 0; g < graph.masters.size(); ++g) sums.emplace(graph.masters[g], own(graph.masters[g], g));
  for (const RigidEdge& e : graph.edges) sums.emplace(e.child, own(e.child, sums.at(e.parent).group));
  // Subtree resultants and holds, child before parent.
  for (auto it = graph.edges.rbegin(); it != graph.edges.rend(); ++it) {
    const NodeSums& child = sums.at(it->child);
    NodeSums& parent = sums.at(it->parent);
    const Eigen::Vector3d f = child.wrench.head<3>();
    parent.wrench.head<3>() += f;
    parent.wrench.tail<3>() += child.wrench.tail<3>() + lever_of(*it).cross(f);
    for (std::size_t k = 0; k < 3; ++k) parent.holding[k] += child.holding[k];
  }

  // Per group, the shared reactions below each node, made on first need.
  std::optional<std::unordered_map<std::uint32_t, MasterLever, base::SeededHash<std::uint32_t>>> levers;
  std::vector<std::optional<std::unordered_map<std::uint32_t, Eigen::Vector3d, base::SeededHash<std::uint32_t>>>>
      shared(graph.masters.size());

  out.reserve(graph.edges.size());
  for (const RigidEdge& e : graph.edges) {
    const NodeSums& child = sums.at(e.child);
    const NodeSums& group = sums.at(graph.masters[child.group]);
    // Whether the supports on either side hold any translation: the link's
    // whole force enters, so a hold across the link counts as one along it.
    bool below_holds = false;
    bool rest_holds = false;
    for (std::size_t k = 0; k < 3; ++k) {
      below_holds = below_holds || child.holding[k] > 0;
      rest_holds = rest_holds || group.holding[k] > child.holding[k];
    }
    // The side that holds nothing is in balance with the link's force
    // alone: beyond it the forces of the subtree, on the master's side the
    // rest of the group's.
    const Eigen::Vector3d beyond = child.wrench.head<3>();
    Eigen::Vector3d force = beyond;
    if (below_holds && !rest_holds) {
      force = -(group.wrench.head<3>() - beyond);
    } else if (below_holds) {
      std::optional<std::unordered_map<std::uint32_t, Eigen::Vector3d, base::SeededHash<std::uint32_t>>>& below =
          shared[child.group];
      if (!below) {
        if (!levers) levers = graph.master_levers();
        below = shared_reaction_forces_below(graph, child.group, sums, held, *levers);
      }
      if (const auto it = below->find(e.child); it != below->end()) force += it->second;
    }
    // A NaN force passes, so that it shows in the residual.
    if (force.norm() < cut_off) continue;

    LinkGeometricStiffness link;
    link.parent_dof = first_dof(e.parent, imbalance);
    link.child_dof = first_dof(e.child, imbalance);
    link.force = force;
    link.kg = geometry::arm_turn_stiffness(force, lever_of(e), suppressed);
    out.push_back(link);
  }
  return out;
}

void add_link_forces(const std::vector<LinkGeometricStiffness>& links, const Eigen::VectorXd& u, Eigen::VectorXd& f) {
  for (const LinkGeometricStiffness& link : links) {
    const auto turn = static_cast<Eigen::Index>(link.parent_dof + 3);
    f.segment<3>(turn) += link.kg * u.segment<3>(turn);
  }
}

void assemble_links(const std::vector<LinkGeometricStiffness>& links, sparse::SparseAssembler& assembler) {
  for (const LinkGeometricStiffness& link : links) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        assembler.add(link.parent_dof + 3 + static_cast<std::uint64_t>(i),
                      link.parent_dof + 3 + static_cast<std::uint64_t>(j), link.kg(i, j));
      }
    }
  }
}

}  // namespace keld::rigid_graph
