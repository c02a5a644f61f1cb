#pragma once
// Eliminated rigid links under rotations of any size.
//
// The elimination u = C u_r moves a slave by θ × r, which holds for small
// rotations only: turned by θ, a link of length L so moved grows to
// L·√(1 + θ²). A slave of a rigid group that turns by a finite amount sits
// where its master's rotation carries the lever:
//
//   x_s = x_m + R(θ_m) r,  R(θ_s) = R(θ_m),  warping_s = warping_m,
//
// r the lever from the master in the undeformed state (RigidGraph::
// master_levers), R(θ) = exp([θ]×). Varied by a turn δω of the master's
// frame (the variation the corotational element tangents use), the slave
// moves by δx_m + δω × a with a = R(θ_m) r: C with every lever replaced by
// the turned arm a. The change of that map with the turn adds to the
// master's rotations, for a force F at the slave's translations,
// ½(a Fᵀ + F aᵀ) − (a·F) I (the same term as a turned end-offset arm).
//
// Global axes; translations in the model's length unit, rotations in
// radians. Nothing here depends on the document: callers hold the graph
// and the elimination built for the model.

#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::rigid_graph {

// A slave node and the master it follows.
struct Follower {
  std::uint64_t slave = 0;   // the slave's UX (its seven DOFs from there)
  std::uint64_t master = 0;  // the master's UX
  Eigen::Vector3d r = Eigen::Vector3d::Zero();  // the lever from the master, undeformed
};

// One per slave of the graph, in edge order. A node whose DOFs do not lie
// below n_full throws std::logic_error "Matrix index out of bounds.".
[[nodiscard]] std::vector<Follower> followers(const RigidGraph& graph, std::uint64_t n_full);

// Sets every slave's seven DOFs of u from its master's: u_s = u_m +
// (R(θ_m) − I) r, θ_s = θ_m, warping_s = warping_m. Masters are never
// slaves, so the order does not matter.
void follow_masters(std::span<const Follower> followers, Eigen::VectorXd& u);

// C at the state u: the retained DOFs' rows as in `elimination` (a unit
// row), each slave's rows from its master's through the turned arm
// R(θ_m) r, every other row empty (a dropped DOF). At u = 0 it equals
// elimination.C. The result keeps elimination.full_to_reduced.
[[nodiscard]] RigidElimination turned_elimination(const RigidElimination& elimination,
                                                  std::span<const Follower> followers, const Eigen::VectorXd& u);

// The change of Cᵀ f with the masters' turns at the state u, for the
// forces f (full length; only the slaves' translations are read): the
// symmetric ½(a Fᵀ + F aᵀ) − (a·F) I on each master's rotations, added to
// `assembler` (n_full × n_full). Nothing for a slave that carries no force.
void assemble_turned_link_stiffness(std::span<const Follower> followers, const Eigen::VectorXd& u,
                                    const Eigen::VectorXd& f, sparse::SparseAssembler& assembler);

// Carries the forces r holds at the slaves' held translations (`held`,
// sorted full DOF indices) over the part of their arm that the turn added:
// r at each such slave's master rotations += (R(θ_m) r − r) × F, F the
// slave's force on its held components. The caller then zeroes the held
// DOFs as a residual does. Held at a slave, a component the undeformed
// elimination ties to a held coordinate of the master (a force along a
// link held at both ends) is the master's reaction, not the slave's, as
// the reactions are shared: once the link turns, that force acts over the
// turned arm on the master's turn, and zeroing it at the slave would take
// its second-order moment away.
void carry_held_slave_forces(std::span<const Follower> followers, const Eigen::VectorXd& u,
                             std::span<const std::uint64_t> held, Eigen::VectorXd& r);

// Sets r at the held slave DOFs `reacting` (sorted full DOF indices) to the
// forces that leave the least out of balance on their masters' reduced
// coordinates, `fixed` (sorted reduced indices, the coordinates the
// supports hold directly) left out: r at such a DOF is then what the
// support takes there, the slave's own force and its reaction together. A
// support that holds a slave where its master is free (a link pinned at
// its foot, its master at the top) takes the force along the link there,
// and through `turned` (the elimination at the state) that force acts over
// the turned arm on the master's turn, as the member a stand-in is would
// carry it; a hold whose row ties a translation to a turn takes its
// reaction along that row. The forces of each master's slaves are chosen
// together (least squares, the smallest forces where several share one
// line).
void take_slave_reactions(std::span<const Follower> followers, const RigidElimination& turned,
                          std::span<const std::uint64_t> reacting, std::span<const std::uint64_t> fixed,
                          Eigen::VectorXd& r);

}  // namespace keld::rigid_graph
