#pragma once
// The graph of rigid members.
//
// Nodes joined by `Rigid` members move as one rigid body. Each connected
// group of such nodes gets one master node; every rigid member becomes a tree
// edge oriented from the master outwards and carries the lever arm between
// its two nodes. The rigid-link elimination expresses the other nodes of a
// group through their master with these edges, and reaction recovery walks
// them backwards to carry slave forces to the master.
//
// The graph depends only on the model's lists: groups are ordered by their
// smallest node id, each group's edges are in breadth-first order from the
// master, and ties are broken by member id, so hash-map iteration order
// never shows in the result. It is rebuilt by each user, never cached.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hashing.h"
#include "models/keld/model.h"

namespace keld::rigid_graph {

// One rigid member, oriented away from its group's master.
struct RigidEdge {
  // Child node coordinates minus parent node coordinates (global axes; member
  // offsets play no part), with the components that are round-off beside
  // the link's length or beside `reach` set to 0 (functions/geometry/lever.h).
  std::array<double, 3> r{0.0, 0.0, 0.0};
  std::uint32_t parent = 0;  // the node nearer to the master
  std::uint32_t child = 0;   // the node reached through this member
  // The largest |coordinate| of the two nodes, which the round-off of their
  // difference grows with.
  double reach = 0.0;

  bool operator==(const RigidEdge&) const = default;
};

// Where a node of a rigid group lies from its group's master.
struct MasterLever {
  std::uint32_t master = 0;
  // The edges' levers summed from the master out to the node, with the
  // components that are round-off beside the length of that path of links,
  // or beside the largest reach of its edges, set to 0 (levers that cancel
  // along a chain leave round-off, not an arm). Zero for the master itself.
  std::array<double, 3> r{0.0, 0.0, 0.0};

  bool operator==(const MasterLever&) const = default;
};

// Which links a graph holds: every `Rigid` member, or the whole links only
// (model_features.h: a link with a hinge that releases anything is a very
// stiff member with its hinges, not part of a rigid body). The kinematics of
// rigid bodies (the elimination, the P-delta of eliminated links, the
// rigidity of stand-ins) take the whole links; the balance of the forces
// links pass on, which holds for a link with hinges at its ends as for any
// rigid bar, takes them all.
enum class LinkSet : std::uint8_t { All, Whole };

struct RigidGraph {
  // One per rigid member: groups in group order, each group's edges in
  // breadth-first order from its master (an edge always comes after the edge
  // that reached its parent).
  std::vector<RigidEdge> edges;
  // One master node per group, in group order.
  std::vector<std::uint32_t> masters;
  // Per group, in group order: the group's nodes that name a nodal support,
  // ascending (empty when none does).
  std::vector<std::vector<std::uint32_t>> group_supports;

  // The graph of the model's rigid members, or the first problem found:
  //   "Node {} not found for rigid member {}"     (node id, member id)
  //   "Rigid member {} has zero length."          (member id)
  //   "Rigid cycle detected involving node {}."   (the node reached twice)
  // Members are checked in list order before any cycle is looked for,
  // hinged links included whichever links are taken. A model without
  // rigid members gives three empty lists. Validation names every ring by
  // its links first (rigid_rings.h); the cycle text is left for callers
  // that build the graph of a model not validated.
  [[nodiscard]] static std::expected<RigidGraph, std::string> build(const Model& model,
                                                                    LinkSet which = LinkSet::All);

  // The edges as stored: every edge after the edge that reached its parent.
  [[nodiscard]] std::vector<RigidEdge> edges_sorted_master_first() const { return edges; }
  // The edges reversed: every edge before the edge that reached its parent,
  // so a node's subtree is complete when its own edge comes.
  [[nodiscard]] std::vector<RigidEdge> edges_sorted_child_first() const;
  // Every node of every group -> its master and its lever from the master.
  [[nodiscard]] std::unordered_map<std::uint32_t, MasterLever, base::SeededHash<std::uint32_t>> master_levers() const;
  // Every group's supported nodes, in group order.
  [[nodiscard]] std::vector<std::uint32_t> supported_nodes() const;
  // (master, supported nodes) of the groups with at least two supported
  // nodes, in group order.
  [[nodiscard]] std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> groups_with_several_supports()
      const;

  bool operator==(const RigidGraph&) const = default;
};

}  // namespace keld::rigid_graph
