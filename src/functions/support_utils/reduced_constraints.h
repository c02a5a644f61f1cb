#pragma once
// Holding DOFs at zero in a reduced sparse system K_r u_r = f_r, where the
// full DOFs are u = C u_r (rigid links eliminated).
//
// A held full DOF that is itself a reduced variable is fixed exactly. One
// that the elimination expresses through others gives a linear constraint
// c · u_r = 0 (c = its row of C): fixed exactly on one variable when c
// essentially selects that variable (one-hot), else by a penalty
// α ĉ ĉᵀ with ĉ = c / |c|.
//
// The penalty factor is taken once per system, from the largest diagonal of
// K_r before any constraint is applied: a factor read from the matrix as it
// is being modified would grow with every penalty already added and ruin the
// conditioning after a few constraints.
//
// Every operation works on the compressed-column matrix; none forms a dense
// n_r × n_r matrix.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::support_utils {

// The map of a rigid elimination, u = C u_r, rows = full DOFs, columns =
// reduced DOFs; one full DOF's row is read directly.
using ReductionMatrix = rigid_graph::RigidTransform;

// One row of C: (reduced index, coefficient), indices ascending.
using ConstraintRow = std::vector<std::pair<std::size_t, double>>;

// Row `full_dof` of C with its stored non-zero entries. Throws
// std::out_of_range for a row outside C.
[[nodiscard]] ConstraintRow constraint_row(const ReductionMatrix& c, std::uint64_t full_dof);

// The share of the largest entry below which the other entries of a row
// together leave it one-hot, by default.
inline constexpr double kOneHotShare = 0.05;

// The pivot p when the row is one-hot: p is the first index of the largest
// |c_t| (m), m > 0, and the other entries together are at most `share` of m
// in Euclidean size (Σ_{t≠p} c_t² ≤ m² · share²). Nothing otherwise.
[[nodiscard]] std::optional<std::size_t> detect_one_hot_constraint(std::span<const std::pair<std::size_t, double>> row,
                                                                   double share = kOneHotShare);

// α = 1000 × the largest |K_r(i, i)| (NaN passed over), or 1000 when that
// is not > 0 or K_r has no rows.
[[nodiscard]] double penalty_alpha(const sparse::SparseMatrix& k_r);

// What to impose on a reduced system in one pass.
struct ReducedConstraints {
  std::vector<std::size_t> fixed;              // reduced variables held exactly at zero
  std::vector<ConstraintRow> penalty_rows;     // constraints c · u_r = 0 by penalty
};

// K_r and f_r with the constraints applied, as one new matrix:
// - each penalty row adds α ĉ ĉᵀ, with ĉ its normalised entries on the
//   variables that are not fixed (a fixed variable is zero, so it drops
//   out of c · u_r = 0; leaving it in would let the penalty move it). A row
//   with no such entry adds nothing;
// - each fixed variable i loses row i and column i, K_r(i, i) = 1 and
//   f_r(i) = 0, so it solves to exactly zero.
// Throws std::out_of_range for an index outside K_r or f_r.
void apply_reduced_constraints(sparse::SparseMatrix& k_r, Eigen::Ref<Eigen::VectorXd> f_r,
                               const ReducedConstraints& constraints, double alpha);

// The penalties of `constraints` alone, as apply_reduced_constraints adds
// them to an n × n system: α ĉ ĉᵀ per penalty row, the fixed variables
// left out. Times u_r it gives the forces the penalties hold, which no
// element's internal force carries. Nothing when no penalty row is left.
[[nodiscard]] std::optional<sparse::SparseMatrix> penalty_matrix(std::size_t n, const ReducedConstraints& constraints,
                                                                 double alpha);

// One fixed variable: row i and column i of K_r zero, K_r(i, i) = 1,
// f_r(i) = 0.
void constrain_single_dof(sparse::SparseMatrix& k_r, Eigen::Ref<Eigen::VectorXd> f_r, std::size_t i);

}  // namespace keld::support_utils
