/*
 * Separates the factorisation from the loads, so one matrix can serve many solves. Preparing
 * imposes the supports and factorises once; solving then only reduces the load, applies the stored
 * factor and expands the result. The object keeps the factor, the full system size and, with rigid
 * links, the elimination needed for both conversions. The free function at the end runs both steps
 * for a single vector.
 */
#include "analysis/constraints/supported_system.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/rigid_links/rigid_elimination.h"

namespace keld::constraints {

namespace {

[[nodiscard]] bool finite(std::span<const double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

std::expected<SupportedSystem, std::string> SupportedSystem::prepare(
    const KELD& doc, const sparse::SparseMatrix& k, const rigid_graph::RigidElimination* elimination,
    std::optional<std::span<const std::uint64_t>> constrained, const rigid_graph::RigidElimination* supports_from) {
  if ((elimination == nullptr) == !constrained.has_value()) {
    throw std::logic_error(elimination == nullptr ? "Dense path requires RigidElimination"
                                                  : "A constrained solve takes a rigid elimination or a list of "
                                                    "held DOFs, not both");
  }
  // The factorisations refuse a non-finite matrix; name its cause rather
  // than reporting it as singular.
  if (!finite(k.values())) return std::unexpected(std::string(kNonFiniteSolution));

  SupportedSystem system;
  // The full size, even when the factor is of the smaller reduced matrix, because loads arrive at
  // full length.
  system.n_ = k.nrows();
  if (elimination == nullptr) {
    system.factor_ = sparse::HeldFactor::factorise(k, *constrained);
    return system;
  }
  sparse::SparseMatrix k_r = elimination->C.congruence(k);
  // The supports change only the matrix: their targets are zero, and the
  // load of an exactly fixed variable is never read.
  Eigen::VectorXd unused_load = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k_r.nrows()));
  // Stiffness is always reduced with elimination, but supports_from, when given, supplies the rows
  // on which the supports are judged. Its C must have as many columns as k_r has rows, or the call
  // throws.
  std::expected<std::vector<ConstraintEvent>, std::string> events =
      apply_boundary_conditions_reduced(doc, (supports_from != nullptr ? supports_from : elimination)->C,
                                        elimination->full_to_reduced, k_r, unused_load);
  if (!events) return std::unexpected(std::move(events.error()));
  // Only the exactly fixed variables are listed as held; supports imposed by penalty are already
  // part of k_r.
  system.factor_ = sparse::HeldFactor::factorise(k_r, exactly_fixed_variables(*events));
  // Stored in the object because solve needs C again, to reduce each load and to expand each
  // solution.
  system.elimination_ = *elimination;
  return system;
}

std::expected<Eigen::MatrixXd, std::string> SupportedSystem::solve(const Eigen::MatrixXd& f,
                                                                   std::string_view context) const {
  // Only the rows are checked: each column is a right-hand side of its own, so several loads can
  // be solved at once.
  if (static_cast<std::uint64_t>(f.rows()) != n_) throw std::logic_error("Matrix index out of bounds.");
  if (!f.allFinite()) return std::unexpected(std::string(kNonFiniteSolution));
  std::optional<Eigen::MatrixXd> u;
  if (elimination_) {
    // When the factor gives no solution, u stays empty and the caller's context is returned below.
    if (std::optional<Eigen::MatrixXd> u_r = factor_.solve(elimination_->C.transpose_times(f))) {
      u = rigid_links::expand_solution(*elimination_, *u_r);
    }
  } else {
    u = factor_.solve(f);
  }
  if (!u) return std::unexpected(std::string(context));
  if (!u->allFinite()) return std::unexpected(std::string(kNonFiniteSolution));
  return std::move(*u);
}

std::expected<Eigen::VectorXd, std::string> solve_constrained_linear_system(
    const KELD& doc, const sparse::SparseMatrix& k, const Eigen::VectorXd& f,
    const rigid_graph::RigidElimination* elimination, std::optional<std::span<const std::uint64_t>> constrained,
    std::string_view context) {
  // Tested before preparing, so that a load of the wrong length is refused before the costly
  // factorisation; solve would notice it only afterwards.
  if (static_cast<std::size_t>(f.size()) != k.nrows()) throw std::logic_error("Matrix index out of bounds.");
  std::expected<SupportedSystem, std::string> system = SupportedSystem::prepare(doc, k, elimination, constrained);
  if (!system) return std::unexpected(std::move(system.error()));
  std::expected<Eigen::MatrixXd, std::string> u = system->solve(f, context);
  if (!u) return std::unexpected(std::move(u.error()));
  return Eigen::VectorXd(u->col(0));
}

}  // namespace keld::constraints
