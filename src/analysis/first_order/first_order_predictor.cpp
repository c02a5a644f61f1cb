/*
 * Repeats a linear solve, letting ties and struts switch between solves, until the engaged set and
 * the displacements settle, and returns both as a start state. Constraints are chosen once, as
 * they do not depend on the engaged set; each changed set gets a freshly assembled and factorised
 * operator through solve_for_map. A last consistency check may switch members once more and then
 * forces one further solve, so the returned displacements belong to the returned map.
 */
#include "analysis/first_order/first_order_predictor.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/first_order_solve.h"
#include "base/cancellation.h"

namespace keld::first_order {

namespace {

std::string predictor_not_converged(std::uint32_t limit) {
  return fmt::format("First-order predictor did not converge within {} iterations", limit);
}

// u for the operator of `active`. A failed factorisation reads `singular`; a
// load or operator that is not finite keeps its own, more telling, error.
std::expected<Eigen::VectorXd, std::string> solve_for_map(const KELD& doc, const SolveConstraints& constraints,
                                                          const assembly::ActiveMap& active, const Eigen::VectorXd& f,
                                                          const support_utils::ReleasedDofs& released,
                                                          std::string_view singular) {
  // Empty maps mean no hinge or support forces, so within one predictor run the operator depends
  // on `active` alone. The loop relies on this when it reuses u for an unchanged map.
  const hinge_and_release_operations::HingeForceMap no_hinge_forces;
  const HingeSecantState no_hinge_state;
  const support_utils::SupportReactionMap no_support_forces;
  auto k = assembly::build_operator_with_supports_sparse_with_forces_and_hinges(
      doc, active, std::nullopt, no_support_forces, no_hinge_forces, no_hinge_state, released);
  if (!k) return std::unexpected(std::move(k.error()));
  // Preparing fails only for an operator that is not finite or for the
  // reduced supports of the rigid-link path; both errors are kept.
  auto system = prepare_system(doc, constraints, *k);
  if (!system) return std::unexpected(std::move(system.error()));
  auto solved = system->solve(f, singular);
  if (!solved) return std::unexpected(std::move(solved.error()));
  return Eigen::VectorXd(solved->col(0));
}

}  // namespace

std::expected<active_set::PredictorState, std::string> first_order_predictor_state(
    const KELD& doc, const Eigen::VectorXd& f, const support_utils::ReleasedDofs& released) {
  const AnalysisOptions& options = doc.analysis.options;
  const std::uint32_t limit = options.max_iterations.value_or(kDefaultIterations);
  const double tolerance = options.tolerance;
  const auto n = static_cast<Eigen::Index>(assembly::number_of_dofs(doc));
  // A wrong length is a programming error and throws, unlike model errors, which are returned.
  if (f.size() != n) throw std::logic_error("Matrix index out of bounds.");

  assembly::ActiveMap active = active_set::init_active_map_tie_comp(doc);
  // With a zero start the first du is the norm of u itself. For a norm of 5 the relative change is
  // 5 / 5 = 1, so the first pass normally does not converge; the second reuses u, finds du = 0 and
  // does. A model where nothing switches thus takes two iterations but one solve, and a limit of 1
  // usually reports no convergence.
  Eigen::VectorXd previous = Eigen::VectorXd::Zero(n);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const double switching = active_set::axial_slack_tolerance(doc);

  auto constraints = choose_constraints(doc, released);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  // Tested after the constraints, so an error in those is reported ahead of the iteration limit.
  if (limit == 0) return std::unexpected(predictor_not_converged(limit));

  const bool rigid_path = constraints->elimination.has_value();
  const std::string_view loop_singular = rigid_path ? kPredictorReducedSingular : kPredictorSingular;
  const std::string_view final_singular =
      rigid_path ? kPredictorFinalizationReducedSingular : kPredictorFinalizationSingular;

  Eigen::VectorXd u;
  bool converged = false;
  bool repeat_last = false;
  for (std::uint32_t iteration = 0; iteration < limit && !converged; ++iteration) {
    base::throw_if_interrupted();
    // With the map unchanged the operator and load are those of the last
    // solve, which would give u again: the iteration takes u as it is.
    if (!repeat_last) {
      auto solved = solve_for_map(doc, *constraints, active, f, released, loop_singular);
      if (!solved) return std::unexpected(std::move(solved.error()));
      u = std::move(*solved);
    }
    const double du = (u - previous).norm();
    // Edits `active` in place, ready for the next solve. The final argument lets members that went
    // slack engage again.
    const bool changed = active_set::update_active_set(doc, u, active, context.materials_by_id,
                                                       context.sections_by_id, switching, true);
    // A pass that switched a member cannot converge, as u was solved for the earlier set. Dividing
    // by at least 1.0 keeps the relative test defined for zero or tiny displacements: with a zero
    // load, du = 0 and 0 / 1 passes.
    converged = !changed && (du / std::max(u.norm(), 1.0) < 1e-6 || du < tolerance);
    previous = u;
    repeat_last = !changed;
  }
  if (!converged) return std::unexpected(predictor_not_converged(limit));

  // When this check switches a member, u no longer matches `active` and is solved again. The new u
  // is not checked a second time, which bounds the work after the loop to one solve.
  if (active_set::finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id)) {
    auto solved = solve_for_map(doc, *constraints, active, f, released, final_singular);
    if (!solved) return std::unexpected(std::move(solved.error()));
    u = std::move(*solved);
  }
  return active_set::PredictorState{std::move(u), std::move(active)};
}

}  // namespace keld::first_order
