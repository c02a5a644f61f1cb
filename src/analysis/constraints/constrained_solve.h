#pragma once
// One supported linear system K u = f of the whole model, solved to the full
// displacement vector: the solve step of the first-order analyses.
//
// Two paths, chosen by what the caller passes:
//   - rigid links eliminated as linear constraints: the system is reduced to
//     the retained DOFs of the elimination (K_r = Cᵀ K C, sparse), the
//     supports are imposed there, K_r is factorised (Cholesky, sparse LU when
//     it is not positive definite) and u = C u_r;
//   - every other model: the held DOFs are imposed on the sparse K, exactly
//     first for models with plate elements, by penalty otherwise or when the
//     exact attempt does not factorise.
// No dense matrix of the model is formed on either path.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::constraints {

// The error of a solution (or a system) that is not finite.
inline constexpr std::string_view kNonFiniteSolution =
    "non_finite_solution: the solved displacement vector contains NaN/Inf \u2014 the stiffness matrix is non-finite "
    "rather than merely singular. Check materials and sections for zero or non-finite properties (e_mod, g_mod, "
    "area, i_y, i_z, j, a_sy, a_sz)";

// u of length n for the operator K (n × n, support springs included) and the
// load f (length n). Exactly one of `elimination` (rigid-link path) and
// `constrained` (the held DOFs, ascending) is given; `context` is the error
// when the system has no solution. Errors: `context`, an error of the
// reduced supports, or kNonFiniteSolution when K, f or u holds NaN or ±∞.
// Passing neither or both is a caller error: std::logic_error.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> solve_constrained_linear_system(
    const KELD& doc, const sparse::SparseMatrix& k, const Eigen::VectorXd& f,
    const rigid_graph::RigidElimination* elimination, std::optional<std::span<const std::uint64_t>> constrained,
    std::string_view context);

}  // namespace keld::constraints
