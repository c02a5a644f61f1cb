#pragma once
// Closed rings of rigid members.
//
// The links of a rigid group must form a tree: the elimination expresses
// each node through the one path of links from its master, and a second
// path (a ring, two parallel links between the same nodes included) leaves
// constraints that repeat one another. A ring adds nothing to the rigid
// body either, since a chain or a star of links through the same nodes
// already holds them all. Found here for the whole model at once, so that
// validation can name every ring before anything is built on the graph.

#include <cstdint>
#include <vector>

#include "models/keld/model.h"

namespace keld::rigid_graph {

// One ring: its members in order around it, and its nodes, `nodes[i]`
// being where `members[i]` starts (so `members[i]` joins `nodes[i]` and
// `nodes[i + 1]`, the last one back to `nodes[0]`). A ring starts at its
// smallest member id and goes on towards the smaller of that member's two
// neighbours (from its smaller node, where two links close it).
struct RigidRing {
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> nodes;

  bool operator==(const RigidRing&) const = default;
};

// Independent rings of the model's rigid members: one ring for each link
// that a spanning tree of its group leaves out, so that each group needs as
// many links removed as it has rings here, and a model with none is a
// forest of links. Trees are grown breadth-first from each group's smallest
// node id, adjacent links taken by member id; rings come in the model's
// member order of the link that closes them. Members on a missing node, or
// with the same node at both ends, are no links here (validation names
// them on their own).
[[nodiscard]] std::vector<RigidRing> rigid_rings(const Model& model);

}  // namespace keld::rigid_graph
