#pragma once
// Rigid links held exactly in the eigen analyses, as the static solves hold
// them under `LinearMpc`: the pencil K φ = λ B φ is taken to the retained
// DOFs of the elimination u = C u_r (K_r = Cᵀ K C, B_r = Cᵀ B C), the
// supports imposed on K_r as a static solve imposes them
// (constraints/reduced_boundary_conditions.h), and every mode expanded
// back, φ = C φ_r, so that slave nodes report the motion of their master's
// rigid body. The mass of a slave node reaches its master through C,
// with the rotational inertia of its lever (m r²) included by Cᵀ M C.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "analysis/eigen_analysis/reference_state.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::eigen_analysis {

// The elimination of the document's rigid links when they are eliminated
// (some member `Rigid`, strategy `LinearMpc`); none otherwise, without
// touching the model. The errors of the rigid graph unchanged.
[[nodiscard]] std::expected<std::optional<rigid_graph::RigidElimination>, std::string> eigen_elimination(
    const KELD& model);

// The lowest pairs of K φ = λ B φ (K, B over every DOF of the layout,
// support springs in K). Without `elimination`: eigen::smallest_eigenpairs
// with the held DOFs `constrained`. With it: the same solve on the retained
// DOFs, the supports of the model held exactly where a reduced variable
// carries them alone and by the static solve's penalty elsewhere
// (`constrained` is not read), each vector expanded to every DOF.
// `free_dofs` then counts retained DOFs.
[[nodiscard]] std::expected<eigen::EigenSolution, std::string> smallest_eigenpairs_of_model(
    const KELD& model, const std::optional<rigid_graph::RigidElimination>& elimination, const sparse::SparseMatrix& k,
    const sparse::SparseMatrix& b, std::span<const std::uint64_t> constrained, std::size_t count, double tolerance,
    std::uint32_t max_iterations);

// The geometric stiffness of the eliminated links at the reference state
// `state` of load `f` (rigid_graph/link_geometric_stiffness.h): the force on
// each link's far end from the balance of `f` against the first-order
// internal forces of everything else, carried over the link's lever on the
// turn of its group, no axis left out. None when no link is eliminated or
// none carries a force above the members' axial cut-off. Over every DOF of the layout, to be added to the members'
// K_g before the reduction.
[[nodiscard]] std::expected<std::optional<sparse::SparseMatrix>, std::string> reference_link_geometric_stiffness(
    const KELD& model, const Eigen::VectorXd& f, const ReferenceState& state);

}  // namespace keld::eigen_analysis
