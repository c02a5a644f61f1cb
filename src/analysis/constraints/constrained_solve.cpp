/*
 * Solves one supported system for one load, keeping nothing between calls. The entry point rejects
 * caller errors and non-finite input, then hands over either to the reduced path, which imposes
 * the supports after the rigid links are eliminated, or to the path that holds listed DOFs on the
 * full matrix. A failed solve on either path comes back as the caller's context. A solution that
 * is found passes a last finite check before it is returned.
 */
#include "analysis/constraints/constrained_solve.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "functions/sparse/linear_solvers.h"

namespace keld::constraints {

namespace {

[[nodiscard]] bool finite(std::span<const double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}


// A factorisation can succeed and still give overflowed entries, so each solve path ends here
// instead of returning its vector directly.
std::expected<Eigen::VectorXd, std::string> finite_or_error(Eigen::VectorXd u) {
  if (!u.allFinite()) return std::unexpected(std::string(kNonFiniteSolution));
  return u;
}

std::expected<Eigen::VectorXd, std::string> solve_reduced(const KELD& doc, const sparse::SparseMatrix& k,
                                                          const Eigen::VectorXd& f,
                                                          const rigid_graph::RigidElimination& elimination,
                                                          std::string_view context) {
  rigid_links::ReducedSystem reduced = rigid_links::reduce_system_sparse_internal(k, f, elimination);
  // The supports edit this copy in place together with reduced.k. The solve must use this vector,
  // since reduced.f stays without them.
  Eigen::VectorXd f_r = reduced.f.col(0);
  std::expected<std::vector<ConstraintEvent>, std::string> events =
      apply_boundary_conditions_reduced(doc, elimination.C, elimination.full_to_reduced, reduced.k, f_r);
  if (!events) return std::unexpected(std::move(events.error()));
  // The reduced system is sparse like K: Cholesky first, the sparse LU when
  // it is not positive definite.
  const std::optional<Eigen::MatrixXd> u_r = sparse::solve_sparse_cholesky(reduced.k, f_r);
  if (!u_r) return std::unexpected(std::string(context));
  // Checked after the expansion to full length, so an overflow in the product with C is caught
  // too.
  return finite_or_error(rigid_links::expand_solution(elimination, *u_r).col(0));
}

std::expected<Eigen::VectorXd, std::string> solve_held(const KELD& doc, const sparse::SparseMatrix& k,
                                                       const Eigen::VectorXd& f,
                                                       std::span<const std::uint64_t> constrained,
                                                       std::string_view context) {
  if (!doc.model.plate_elements.empty()) {
    // Exact supports first: the held DOFs come out exactly 0.0. A held DOF
    // without stiffness does not factorise; the penalty chain takes over.
    Eigen::MatrixXd f_direct = f;
    // Works on a copy of the load and gives a separate matrix, so k and f reach the penalty solve
    // below unaltered if this attempt fails.
    const sparse::SparseMatrix k_direct = sparse::apply_direct_bc_sparse(k, f_direct, constrained);
    if (std::optional<Eigen::MatrixXd> u = sparse::solve_sparse_cholesky(k_direct, f_direct)) {
      // Only a failed factorisation falls through to the penalty solve; a factorised but
      // non-finite result is returned as the error.
      return finite_or_error(u->col(0));
    }
  }
  const std::optional<Eigen::MatrixXd> u = sparse::solve_sparse_system_first_order(k, f, constrained);
  if (!u) return std::unexpected(std::string(context));
  return finite_or_error(u->col(0));
}

}  // namespace

std::expected<Eigen::VectorXd, std::string> solve_constrained_linear_system(
    const KELD& doc, const sparse::SparseMatrix& k, const Eigen::VectorXd& f,
    const rigid_graph::RigidElimination* elimination, std::optional<std::span<const std::uint64_t>> constrained,
    std::string_view context) {
  // The two sides are equal when neither or both are given: with neither, true == true throws the
  // first message; with both, false == false throws the second. Past this test, a null elimination
  // guarantees that constrained can be dereferenced.
  if ((elimination == nullptr) == !constrained.has_value()) {
    throw std::logic_error(elimination == nullptr ? "Dense path requires RigidElimination"
                                                  : "A constrained solve takes a rigid elimination or a list of "
                                                    "held DOFs, not both");
  }
  if (static_cast<std::size_t>(f.size()) != k.nrows()) throw std::logic_error("Matrix index out of bounds.");
  // The solvers refuse a non-finite system; name its cause rather than
  // reporting it as singular.
  if (!finite(k.values()) || !f.allFinite()) return std::unexpected(std::string(kNonFiniteSolution));
  if (elimination != nullptr) return solve_reduced(doc, k, f, *elimination, context);
  return solve_held(doc, k, f, *constrained, context);
}

}  // namespace keld::constraints
