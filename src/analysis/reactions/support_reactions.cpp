/*
 * Turns a solved displacement vector into member results and the reaction vector that balances
 * them. The two compose functions differ in where the external loads come from and meet in one
 * helper, which recovers members, then plates, then sums them at the nodes. The first-order entry
 * takes that route for models without plates; with plates it multiplies the stiffness by the
 * displacements and subtracts the load vector. On each route a failing step returns its error and
 * drops what was already recovered.
 */
#include "analysis/reactions/support_reactions.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/nodal_equilibrium.h"
#include "analysis/results/plate_results.h"

namespace keld::reactions {

namespace {

// The composition with the external wrenches given.
std::expected<ReactionsAndMemberResults, std::string> compose_with_external(
    const KELD& doc, const solver_state::SolverState& state, const loads::LoadSelection& selection,
    const WrenchMap& external,
    const Eigen::VectorXd& u, const assembly::ActiveMap& active, results::SolvedAs solved_as, OneWayReactions one_way,
    const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces) {
  ReactionsAndMemberResults out;
  // Recovered before the reactions, because the nodal balance below sums these members' end
  // forces. The selection must describe the same loads as the external wrenches, or span loads and
  // nodal loads would belong to different cases.
  out.member_results = results::compute_member_results_from_displacement(
      doc, selection, u, active, solved_as, hinge_forces, state.hinge_secant_state, state.self_weight_factor);
  // The plates enter here only through their nodal forces in the balance, so nothing else is
  // recovered for them.
  auto plates =
      results::plate_results_from_displacement(doc, selection, u, results::PlateRecovery::NodalForcesOnly);
  if (!plates) return std::unexpected(std::move(plates.error()));
  // Two separate choices: the span load axes follow the chords only in a corotational solve, while
  // rigid groups take displaced statics in either nonlinear kind. A second-order solve that is not
  // corotational thus pairs undeformed axes with displaced statics.
  const SpanLoadAxes axes = solved_as.corotational ? SpanLoadAxes::CurrentChords : SpanLoadAxes::Undeformed;
  const GroupStatics statics =
      solved_as.second_order || solved_as.corotational ? GroupStatics::Displaced : GroupStatics::Undeformed;
  auto r = reaction_vector_from_member_results(doc, external, selection, loads::hinge_load_state(state), axes,
                                               statics, u, active, out.member_results, *plates, one_way,
                                               support_forces, state.released_contact_dofs);
  if (!r) return std::unexpected(std::move(r.error()));
  out.reactions = std::move(*r);
  return out;
}

// Whether a warping component carries a spring in the operator. A spring
// that fails to resolve counts as none: the residual reports that error.
bool has_warping_spring(const KELD& doc, const support_utils::ReleasedDofs& released) {
  const auto springs =
      support_utils::collect_support_spring_entries(doc.model, doc.model.nodal_supports, released);
  // Each node holds seven components, the seventh being warping, so the remainder 6 picks it: dof
  // 13 gives 13 % 7 = 6 and counts, dof 14 gives 0 and does not. A failed collection stops at the
  // first operand and yields false.
  return springs && std::ranges::any_of(*springs, [](const support_utils::SpringEntry& s) { return s.dof % 7 == 6; });
}

}  // namespace

std::expected<ReactionsAndMemberResults, std::string> compose_support_reaction_vector_equilibrium_with_forces(
    const KELD& doc, const solver_state::SolverState& state, ResultType kind, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, results::SolvedAs solved_as, OneWayReactions one_way,
    const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces) {
  // The same kind selects the span loads for recovery and gathers the nodal wrenches, which keeps
  // both sides of the balance on one case or combination.
  return compose_with_external(doc, state, kind, gather_external_nodal_wrenches_for_result_type(doc, kind), u, active,
                               solved_as, one_way, support_forces, hinge_forces);
}

std::expected<ReactionsAndMemberResults, std::string> compose_support_reactions_under_load_vector(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces) {
  // The whole load comes from f, so recovery must add no span loads and no pretension of its own;
  // either would put forces into the balance that the solve never applied.
  return compose_with_external(doc, state, loads::kNoLoads, nodal_wrenches_of_load_vector(doc, f), u, active,
                               results::SolvedAs{.pretension = elements::Pretension::Excluded},
                               OneWayReactions::Clamped, support_forces, hinge_forces);
}

// The branch below asks this same function, so a caller that drops the operator when it returns
// false never loses one that is needed.
bool first_order_reactions_read_operator(const KELD& doc) { return !doc.model.plate_elements.empty(); }

std::expected<ReactionsAndMemberResults, std::string> first_order_reactions_and_member_results(
    const KELD& doc, const solver_state::SolverState& state, ResultType kind, const Eigen::VectorXd& f,
    const Eigen::VectorXd& u, const assembly::ActiveMap& active, const sparse::SparseMatrix* solved_operator) {
  if (!first_order_reactions_read_operator(doc)) {
    // The composition recovers the member results with exactly the
    // arguments a first-order result needs, so they are not computed twice.
    return compose_support_reaction_vector_equilibrium_with_forces(doc, state, kind, u, active, results::SolvedAs{},
                                                                   OneWayReactions::Clamped, {}, {});
  }
  // The stiffness first: when it cannot be built, no member recovery is
  // spent on a result that fails anyway.
  std::optional<sparse::SparseMatrix> assembled;
  // The null test comes first and skips the spring search. Whenever the pointer is null, the
  // matrix is assembled here, so the dereference further down is reached only with a real
  // operator.
  if (solved_operator == nullptr || has_warping_spring(doc, state.released_contact_dofs)) {
    auto k = assembly::assemble_global_stiffness_matrix_sparse(doc, active);
    if (!k) return std::unexpected(std::move(k.error()));
    assembled = std::move(*k);
  }
  ReactionsAndMemberResults out;
  out.member_results = results::compute_member_results_from_displacement(
      doc, kind, u, active, results::SolvedAs{}, {}, state.hinge_secant_state, state.self_weight_factor);
  // u and f must come from the same solve, since the residual is their difference. For a held
  // component with K·u = 0 and an applied load of -10, it gives 0 - (-10) = 10, the force the
  // support applies to the structure.
  auto r = reaction_vector_from_residual(doc, assembled ? *assembled : *solved_operator, u, f,
                                         state.released_contact_dofs);
  if (!r) return std::unexpected(std::move(r.error()));
  out.reactions = std::move(*r);
  return out;
}

}  // namespace keld::reactions
