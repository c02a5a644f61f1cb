/*
 * Finds the first-order state under a reference load by repeated linear solves, and builds the
 * stiffness operator at that state. reference_linearized_operator runs the whole path: load
 * vector, predictor, secant iteration, operator. ReferenceState is both the result and the working
 * memory of the iteration: every solve builds its operator from the active map, forces and hinge
 * state held there, so these must be up to date before a solve, and the displacement is out of
 * date once they change.
 */
#include "analysis/eigen_analysis/reference_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/eigen_analysis/reference_iteration.h"
#include "analysis/first_order/first_order_predictor.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/reaction_nodes.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "analysis/second_order/internal_forces.h"
#include "base/cancellation.h"
#include "base/number_format.h"
#include "functions/sparse/linear_solvers.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::eigen_analysis {

namespace {

constexpr std::uint32_t kDefaultIterations = 20;

// Whatever is not a load case is taken as a combination; std::get would throw for a third
// alternative.
second_order::LoadSelector selector_of(const EigenLoadRef& reference) {
  if (const auto* load_case = std::get_if<LoadCaseRef>(&reference)) {
    return second_order::LoadSelector::load_case(load_case->id);
  }
  return second_order::LoadSelector::load_combination(std::get<LoadCombinationRef>(reference).id);
}

// K u = f by the constraint path of the model, chosen once.
class ReferenceSolve {
 public:
  explicit ReferenceSolve(first_order::SolveConstraints constraints) : constraints_(std::move(constraints)) {}

  // Both paths return the displacement over the full layout, so callers need not know which one
  // was taken.
  [[nodiscard]] std::expected<Eigen::VectorXd, std::string> operator()(const KELD& model,
                                                                       const sparse::SparseMatrix& k,
                                                                       const Eigen::VectorXd& f) const {
    if (!constraints_.elimination) {
      // A failed factorisation and a solution with a NaN or infinity end in the same error, so no
      // such displacement reaches the force recovery.
      std::optional<Eigen::MatrixXd> u = sparse::solve_sparse_system(k, f, constraints_.held);
      if (!u || !u->allFinite()) return std::unexpected(std::string(kReferenceSparseFailed));
      return Eigen::VectorXd(u->col(0));
    }
    const rigid_graph::RigidElimination& elimination = *constraints_.elimination;
    rigid_links::ReducedSystem reduced = rigid_links::reduce_system_sparse_internal(k, f, elimination);
    Eigen::VectorXd f_r = reduced.f.col(0);
    // The supports change the reduced matrix and its right-hand side together, so this has to come
    // before the factorisation. The events are checked for failure and otherwise not needed here.
    auto events = constraints::apply_boundary_conditions_reduced(model, elimination.C, elimination.full_to_reduced,
                                                                 reduced.k, f_r);
    if (!events) return std::unexpected(std::move(events.error()));
    // LU with partial pivoting of the reduced system, kept sparse: the
    // reduced system is nearly as large as the model. A zero or non-finite
    // pivot, or a solution that is not finite, is a singular system.
    std::optional<Eigen::MatrixXd> u_r = sparse::solve_sparse_lu(reduced.k, f_r);
    if (!u_r) return std::unexpected(std::string(kReferenceReducedSingular));
    // Back from the retained variables to every DOF, the slave nodes included.
    return Eigen::VectorXd(rigid_links::expand_solution(elimination, *u_r).col(0));
  }

 private:
  first_order::SolveConstraints constraints_;
};

// The change between two passes is measured position by position, so the order of the entries is
// kept.
std::vector<double> spring_stiffnesses(const std::vector<support_utils::SpringEntry>& entries) {
  std::vector<double> out;
  out.reserve(entries.size());
  for (const support_utils::SpringEntry& e : entries) out.push_back(e.stiffness);
  return out;
}

std::vector<double> hinge_stiffnesses(const std::vector<second_order::HingeCurveStiffness>& entries) {
  std::vector<double> out;
  out.reserve(entries.size());
  for (const second_order::HingeCurveStiffness& e : entries) out.push_back(e.stiffness);
  return out;
}

std::string_view curve_kinds(bool support_curves, bool hinge_curves) {
  if (support_curves && hinge_curves) return "support/hinge";
  return hinge_curves ? "member-hinge" : "support";
}

}  // namespace

// From {100, 50} to {110, 50} the terms are 10/100 and 0/50, so the result is 0.1. The floor 1e-30
// replaces a zero divisor: a stiffness that stays 0 gives 0, while one that goes from 0 to 5 gives
// 5e30 and keeps the iteration running.
double relative_stiffness_change(std::span<const double> next, std::span<const double> previous) {
  const std::size_t n = std::min(next.size(), previous.size());
  double change = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double term = std::abs(next[i] - previous[i]) / std::max(std::abs(previous[i]), 1e-30);
    if (term > change) change = term;  // a NaN term never wins
  }
  return change;
}

// The bound is strict: a change of exactly 1e-6 goes on. A switch also forbids stopping, because
// the displacement was then solved with the active map from before the switch.
bool secant_iteration_settled(double change, bool switched) { return change < kSecantSettled && !switched; }

std::expected<Eigen::VectorXd, std::string> assemble_load_vector_for_eigen_ref(const KELD& model,
                                                                             const EigenLoadRef& reference) {
  if (const auto* load_case = std::get_if<LoadCaseRef>(&reference)) {
    Eigen::VectorXd f = loads::assemble_load_vector_for_case_core_with_hinges(model, load_case->id, {});
    // The pretension of a single case is a separate step here; the combination branch leaves its
    // whole vector to the combination's assembly.
    loads::add_pretension_equiv_load(model, f);
    return f;
  }
  return loads::assemble_load_vector_for_combination_with_hinges(model, std::get<LoadCombinationRef>(reference).id,
                                                                 {});
}

std::expected<ReferenceState, std::string> reference_state_from(const KELD& model, const Eigen::VectorXd& f,
                                                                const EigenLoadRef& reference,
                                                                active_set::PredictorState start) {
  const bool support_curves = has_support_stiffness_curves(model.model);
  const bool hinge_curves = has_hinge_stiffness_curves(model.model);

  ReferenceState state;
  state.displacement = std::move(start.u);
  state.active_map = std::move(start.active);
  // Without curves no secant depends on the forces, so there is nothing to iterate. The force maps
  // stay empty.
  if (!support_curves && !hinge_curves) return state;

  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const double switching = active_set::axial_slack_tolerance(model);
  const std::uint32_t limit = model.analysis.options.max_iterations.value_or(kDefaultIterations);
  // The structure as modelled: every one-way support component engaged.
  const support_utils::ReleasedDofs all_engaged;
  // The choice depends on the model and the engaged supports, neither of which changes during the
  // iteration, so one choice serves every solve below.
  auto constraints = first_order::choose_constraints(model, all_engaged);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  const ReferenceSolve solve(std::move(*constraints));
  const second_order::LoadSelector selector = selector_of(reference);

  // The springs in use for the current displacement: those the operator of
  // the last solve was built with (the predictor's: at no support forces).
  auto springs = support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports, nullptr,
                                                                          all_engaged);
  if (!springs) return std::unexpected(std::move(springs.error()));
  // The hinge forces are still empty here, so the first pass compares against the secants at no
  // force.
  std::vector<double> hinge_old =
      hinge_stiffnesses(second_order::collect_hinge_curve_stiffnesses_labeled(model, state.hinge_forces));
  double last_change = 0.0;
  bool switched = false;

  // Rebuilds the operator from the present contents of `state` and overwrites the displacement. It
  // has to run again after a change of the active map, the forces or the hinge state if the
  // displacement is to match them. On an error the old displacement stays.
  const auto solve_current = [&]() -> std::expected<void, std::string> {
    auto k = assembly::build_operator_with_supports_sparse_with_forces_and_hinges(
        model, state.active_map, std::nullopt, state.support_forces, state.hinge_forces, state.hinge_state,
        all_engaged);
    if (!k) return std::unexpected(std::move(k.error()));
    auto u = solve(model, *k, f);
    if (!u) return std::unexpected(std::move(u.error()));
    state.displacement = std::move(*u);
    return {};
  };

  bool settled = false;
  // One pass goes from displacement to forces, from forces to secants, compares these with the
  // secants of the last solve, and solves again only if they moved. The test stands before the
  // solve: when the first pass finds a change below 1e-6, the predictor's displacement is kept and
  // no solve is made.
  for (std::uint32_t iteration = 0; iteration < limit; ++iteration) {
    // Cancellation leaves by exception, not through the returned error, and is looked for once per
    // pass.
    base::throw_if_interrupted();
    double spring_change = 0.0;
    if (support_curves) {
      // The flag `false` leaves out the geometric terms, in keeping with a first-order state.
      auto f_int = second_order::compute_internal_force_vector_with_forces_and_hinges_ctx(
          model, context, state.displacement, state.active_map, false, state.support_forces, state.hinge_forces,
          state.hinge_state, all_engaged, 1.0);
      if (!f_int) return std::unexpected(std::move(f_int.error()));
      // A spring component reads the spring's own force: f_int holds k·u
      // there, which balances the members and is about zero at equilibrium,
      // so a curve read off f_int alone would never leave its zero-force
      // secant.
      state.support_forces =
          reactions::extract_support_node_forces_at_state(model, *f_int, state.displacement, *springs);
      // The secants at the forces just read. `springs` has held the set used by the last solve up
      // to this point, which the force extraction needs, so it is replaced only after the
      // comparison.
      auto next = support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports,
                                                                            &state.support_forces, all_engaged);
      if (!next) return std::unexpected(std::move(next.error()));
      spring_change = relative_stiffness_change(spring_stiffnesses(*next), spring_stiffnesses(*springs));
      springs = std::move(next);
    }
    double hinge_change = 0.0;
    if (hinge_curves) {
      // The old hinge forces go in as well, since the displacement was solved with the secants
      // they give.
      state.hinge_forces = second_order::extract_member_hinge_forces(model, state.displacement, state.hinge_forces,
                                                                     state.hinge_state, selector, false);
      // Works on the new forces, and has to precede the next solve, which reads the hinge state.
      second_order::latch_hinge_failures(model, state.hinge_forces, state.hinge_state);
      std::vector<double> hinge_new =
          hinge_stiffnesses(second_order::collect_hinge_curve_stiffnesses_labeled(model, state.hinge_forces));
      hinge_change = relative_stiffness_change(hinge_new, hinge_old);
      hinge_old = std::move(hinge_new);
    }
    // std::max would hand on a NaN only from its first argument.
    last_change = std::isnan(spring_change) || std::isnan(hinge_change)
                      ? std::numeric_limits<double>::quiet_NaN()
                      : std::max(spring_change, hinge_change);
    // `switched` still tells of the solve in the previous pass; it is false in the first one.
    if (secant_iteration_settled(last_change, switched)) {
      settled = true;
      break;
    }
    if (auto solved = solve_current(); !solved) return std::unexpected(std::move(solved.error()));
    // Ties and struts are judged on the displacement just solved. When one switches, that
    // displacement belongs to the old map, and the next pass cannot stop.
    switched = active_set::update_active_set(model, state.displacement, state.active_map, context.materials_by_id,
                                             context.sections_by_id, switching, true);
  }

  // Running out of passes is a warning, not an error: the state is still returned.
  if (!settled) {
    std::string detail;
    if (switched) {
      // The last pass changed the active map after its solve, so one more solve brings the
      // displacement in line with the map that is returned.
      if (auto solved = solve_current(); !solved) return std::unexpected(std::move(solved.error()));
      detail = fmt::format("the tension/compression active set was still changing; last relative stiffness change {}",
                           base::exponent(last_change, 3));
    } else {
      detail = fmt::format("last relative stiffness change {}", base::exponent(last_change, 3));
    }
    state.warnings.push_back(SolverMessage{
        std::string(kBucklingSpringSecantNotConvergedCode),
        fmt::format(kBucklingSpringSecantNotConvergedText,
                    curve_kinds(support_curves, hinge_curves), limit, detail)});
  }

  // True here means the check altered the active map, so the displacement is solved anew for it.
  if (active_set::finalize_tie_strut_consistency(model, state.displacement, state.active_map, context.materials_by_id,
                                                 context.sections_by_id)) {
    if (auto solved = solve_current(); !solved) return std::unexpected(std::move(solved.error()));
  }
  return state;
}

std::expected<ReferenceState, std::string> buckling_reference_state(const KELD& model, const Eigen::VectorXd& f,
                                                                    const EigenLoadRef& reference) {
  const support_utils::ReleasedDofs all_engaged;
  auto start = first_order::first_order_predictor_state(model, f, all_engaged);
  if (!start) return std::unexpected(std::move(start.error()));
  // reference_state_from leaves the span forces empty; they are filled in below, so a caller that
  // drives the iteration directly does not receive them.
  std::expected<ReferenceState, std::string> state = reference_state_from(model, f, reference, std::move(*start));
  // As the reference load vector takes them.
  if (state) state->span_forces = loads::offset_member_span_forces(model, selector_of(reference), {});
  return state;
}

std::expected<ReferenceLinearizedState, std::string> reference_linearized_operator(const KELD& model,
                                                                                   const EigenLoadRef& reference) {
  auto f = assemble_load_vector_for_eigen_ref(model, reference);
  if (!f) return std::unexpected(std::move(f.error()));
  auto state = buckling_reference_state(model, *f, reference);
  if (!state) return std::unexpected(std::move(state.error()));
  const support_utils::ReleasedDofs all_engaged;
  // The operators of the iteration are local to its solves, so it is built once more, from the
  // final active map, forces and hinge state. When the iteration settled on its secants, these
  // differ from those of the last solve by less than the tolerance.
  auto op = assembly::build_operator_with_supports_sparse_with_forces_and_hinges(
      model, state->active_map, std::nullopt, state->support_forces, state->hinge_forces, state->hinge_state,
      all_engaged);
  if (!op) return std::unexpected(std::move(op.error()));
  return ReferenceLinearizedState{std::move(*op), std::move(*state)};
}

}  // namespace keld::eigen_analysis
