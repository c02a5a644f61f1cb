#pragma once
// The P-delta of the forces carried by rigid links that are eliminated as
// constraints.
//
// An eliminated link has no stiffness and so no force of its own; the
// force it carries follows from the balance of what it joins: the forces
// applied to the rigid body at the nodes beyond it (loads less what the
// elements there take). As the body turns by θ about its master, each link
// with lever r carries that whole force F on its far end over a lever that
// turns with it, R(θ) r, and F does second-order work on the turn: the
// term arm_turn_stiffness(F, r) of functions/geometry/arm_turn.h, as an
// end offset's arm carries its member's end force. Along the link (F = N e)
// it is the string stiffness N/L across e that a bar or a stand-in gets;
// across it, it couples the turns about the two other axes (a force P
// pushing a beam through an arm h hanging below its tip softens the twist
// by P·h), which no term on the translations can give, so the term acts on
// the turn of the link's parent node, which the elimination ties to the
// master's. Summed over a chain, each link with the forces beyond it, the
// terms are those of every node's force over its lever from the master.
//
// What the supports of the group hold decides which side's balance gives
// the force: a side whose supports hold no translation (free, on springs,
// whose forces are internal forces here, or held in rotation only) is in
// balance with the link's force alone. Where both sides hold a
// translation, statics may leave the force open; it is taken from the
// group's reactions shared out as the reported reactions are
// (group_reactions.h), so that the P-delta and the reactions tell one story.

#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "functions/rigid_graph/group_reactions.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::rigid_graph {

// One link's term: the second-order work of the force on its far end, on
// the turn of its parent node.
struct LinkGeometricStiffness {
  std::uint64_t parent_dof = 0;  // UX of the node nearer the master
  std::uint64_t child_dof = 0;   // UX of the node beyond
  // The force the side beyond puts on the link's far end (N, global axes);
  // its share along the link is the link's axial force, tension positive.
  Eigen::Vector3d force = Eigen::Vector3d::Zero();
  // On the parent's (RX, RY, RZ), global axes (N·m per rad).
  Eigen::Matrix3d kg = Eigen::Matrix3d::Zero();
};

// The links' terms at a state whose out-of-balance forces are `imbalance`
// (the loads less the internal forces of everything but the links, support
// springs included, one entry per DOF; the moments are read only where a
// group's reactions must be shared). `held` gives the components the
// supports of the groups' nodes hold rigidly (a node absent holds none).
// Links whose force is below `cut_off` in magnitude are left out; the moves
// of the links' ends along the global translations marked in `suppressed`
// are left out of the terms.
// Nodes whose DOFs lie outside `imbalance` throw std::out_of_range.
[[nodiscard]] std::vector<LinkGeometricStiffness> link_geometric_stiffness(const RigidGraph& graph,
                                                                           const Eigen::VectorXd& imbalance,
                                                                           const HeldComponents& held,
                                                                           double cut_off,
                                                                           const std::array<bool, 3>& suppressed);

// f += Kg u for every term.
void add_link_forces(const std::vector<LinkGeometricStiffness>& links, const Eigen::VectorXd& u, Eigen::VectorXd& f);

// Every term's 9 entries into `assembler`.
void assemble_links(const std::vector<LinkGeometricStiffness>& links, sparse::SparseAssembler& assembler);

}  // namespace keld::rigid_graph
