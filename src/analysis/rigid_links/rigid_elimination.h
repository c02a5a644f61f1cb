#pragma once
// Rigid members under the `LinearMpc` strategy: eliminated from the system
// as exact kinematic constraints instead of being given a stiffness. Only
// whole links are (models/keld/model_features.h): a link whose hinge
// releases anything enters as its stand-in, a very stiff member with its
// hinges, under this strategy as under `RigidMember`, so that the hinge
// is honoured the same way in every analysis.
//
// The elimination maps the retained DOFs to all DOFs of the model,
// u = C u_r (functions/rigid_graph/rigid_elimination.h). A solve reduces the
// operator and the loads to the retained DOFs, K_r = Cᵀ K C and f_r = Cᵀ f,
// both sparse or tall-and-thin, solves there, and expands the solution back.
// Build the elimination once per model state and reuse it for every
// iteration and load column: it keeps no reference into the document.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::rigid_links {

using rigid_graph::RigidElimination;

// True when rigid members are to be eliminated: some member is a whole
// link and the rigid strategy is `LinearMpc`.
[[nodiscard]] bool needs_dense_rigid_path(const KELD& doc);

// The elimination of the document's model.
//
// Under `RigidMember` it is the identity (every DOF retained, in index
// order). Otherwise the graph of the whole links is built, its error text
// returned unchanged ("Node {} not found for rigid member {}", "Rigid member
// {} has zero length.", "Rigid cycle detected involving node {}."); hinged
// links are no part of it (the stand-ins of the assembly). Every slave
// DOF follows its parent through the lever arm, and the zero-energy DOFs
// (`zero_energy`: the DOFs nothing stiffens, supports or loads, as the
// constraint detection finds them for this model) are dropped unless an
// active DOF of their rigid group depends on them. Retained DOFs are
// numbered node by node in the order of the model's node list.
// `work`: whether the links' forces work on the turns across them
// (rigid_graph::build_elimination), as in second order.
[[nodiscard]] std::expected<RigidElimination, std::string> build_rigid_elimination_partial_using_hinges(
    const KELD& doc, std::span<const std::uint64_t> zero_energy,
    rigid_graph::LinkForcesWork work = rigid_graph::LinkForcesWork::No);

// The reduced system on the retained DOFs.
struct ReducedSystem {
  sparse::SparseMatrix k;  // Cᵀ K C, n_red × n_red
  Eigen::MatrixXd f;       // Cᵀ F, n_red × (columns of F)
};

// K_r = Cᵀ K C and f_r = Cᵀ f (f may hold several load columns). The
// identity elimination gives copies. K is read as stored (no symmetry
// assumed). Sizes that do not match C throw std::invalid_argument.
[[nodiscard]] ReducedSystem reduce_system_sparse_internal(const sparse::SparseMatrix& k, const Eigen::MatrixXd& f,
                                                          const RigidElimination& elimination);

// u = C u_r (u_r may hold several columns): every DOF of the model.
[[nodiscard]] Eigen::MatrixXd expand_solution(const RigidElimination& elimination, const Eigen::MatrixXd& u_r);

}  // namespace keld::rigid_links
