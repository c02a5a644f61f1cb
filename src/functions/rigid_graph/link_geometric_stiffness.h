#pragma once
// The P-delta of the forces carried along rigid links that are eliminated
// as constraints.
//
// An eliminated link has no stiffness and so no axial force of its own;
// the force it carries follows from the balance of what it joins: the
// forces applied to the rigid body at the nodes beyond it (loads less what
// the elements there take). As the body turns by θ about its master, each
// link of length L along e carries its force N over a lever that grows
// with θ × L e: the second-order term is N·L·|θ × e|², the string stiffness
// N/L on the links' ends across e, as a bar or a stand-in gets it. Taken
// through the elimination it acts on the master's rotation, and a compressed
// link softens the body's turn (a bar of length L on a rotational spring k
// buckles at N = −k/L). The force across a link gives no term, as the shear
// of a member gives none in its geometric stiffness, so both rigid
// strategies agree.
//
// What the supports of the group hold decides which side's balance gives
// the force: a side whose supports hold no translation along the link's
// line (only across it, or by springs, whose forces are internal forces
// here, or nothing) is in balance with the link's force alone. Where both
// sides hold it, statics leaves the force open; it is taken from the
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

// One link's term: the string stiffness of its axial force on the
// translations of its two nodes.
struct LinkGeometricStiffness {
  std::uint64_t parent_dof = 0;  // UX of the node nearer the master
  std::uint64_t child_dof = 0;   // UX of the node beyond
  double axial_force = 0.0;      // tension positive
  // On (parent UX, UY, UZ, child UX, UY, UZ), global axes.
  Eigen::Matrix<double, 6, 6> kg = Eigen::Matrix<double, 6, 6>::Zero();
};

// The links' terms at a state whose out-of-balance forces are `imbalance`
// (the loads less the internal forces of everything but the links, support
// springs included, one entry per DOF; the moments are read only where a
// group's reactions must be shared). `held` gives the components the
// supports of the groups' nodes hold rigidly (a node absent holds none).
// Links whose force is below `cut_off` in magnitude are left out; the rows
// and columns of the global translations marked in `suppressed` are zero.
// Nodes whose DOFs lie outside `imbalance` throw std::out_of_range.
[[nodiscard]] std::vector<LinkGeometricStiffness> link_geometric_stiffness(const RigidGraph& graph,
                                                                           const Eigen::VectorXd& imbalance,
                                                                           const HeldComponents& held,
                                                                           double cut_off,
                                                                           const std::array<bool, 3>& suppressed);

// f += Kg u for every term.
void add_link_forces(const std::vector<LinkGeometricStiffness>& links, const Eigen::VectorXd& u, Eigen::VectorXd& f);

// Every term's 36 entries into `assembler`.
void assemble_links(const std::vector<LinkGeometricStiffness>& links, sparse::SparseAssembler& assembler);

}  // namespace keld::rigid_graph
