#include "analysis/second_order/walk_verdict.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/second_order/corotational.h"
#include "analysis/first_order/first_order_predictor.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "analysis/second_order/round_off.h"
#include "analysis/second_order/slack_ties.h"
#include "analysis/second_order/solve_log.h"
#include "base/number_format.h"
#include "functions/sparse/combo_symbolic.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/results/message_codes.h"

namespace keld::second_order {

namespace {

// The tangent on the solve's constraint path: with the held DOFs listed for
// the penalty, or on the rigid-link path the reduced system Cᵀ K C with
// its supports imposed, as the iteration solves it (the variables fixed
// exactly listed).
struct PathTangent {
  sparse::SparseMatrix k;
  std::vector<std::uint64_t> held;
};

std::expected<PathTangent, std::string> on_path(const SolveState& s, sparse::SparseMatrix k) {
  if (!s.rigid_path()) return PathTangent{std::move(k), s.constrained};
  const rigid_graph::RigidElimination& elimination = *s.elimination;
  sparse::SparseMatrix reduced = elimination.C.congruence(k);
  Eigen::VectorXd load = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(reduced.nrows()));
  auto events =
      constraints::apply_boundary_conditions_reduced(s.model, elimination.C, elimination.full_to_reduced, reduced, load);
  if (!events) return std::unexpected(std::move(events.error()));
  return PathTangent{std::move(reduced), constraints::exactly_fixed_variables(*events)};
}

// As sparse::is_positive_definite, on the analysis the iteration factorised
// with where the pattern is the same (the rigid-link iteration's of its
// reduced tangent; else the one kept with the document, whose pattern the
// tangent keeps at every state): the judgement at the end of a solve then
// factorises without a fresh analysis.
bool positive_definite_on_path(const SolveState& s, const PathTangent& tangent) {
  if (tangent.k.nrows() == 0) return sparse::is_positive_definite(tangent.k, tangent.held);
  if (!s.rigid_path()) {
    const sparse::SparseMatrix penalised = sparse::apply_penalty_to_k(tangent.k, tangent.held);
    const std::optional<sparse::SymbolicCholesky> shared =
        sparse::combo_symbolic_for(s.model.runtime.combo_symbolic, penalised);
    if (!shared) return sparse::is_positive_definite(tangent.k, tangent.held);
    return sparse::SparseCholesky::prepare(*shared, penalised).info() == sparse::SolverInfo::Success;
  }
  if (!s.reduced_symbolic) return sparse::is_positive_definite(tangent.k, tangent.held);
  const sparse::SparseMatrix penalised = sparse::apply_penalty_to_k(tangent.k, tangent.held);
  if (!s.reduced_symbolic->matches_pattern(penalised)) return sparse::is_positive_definite(tangent.k, tangent.held);
  return sparse::SparseCholesky::prepare(*s.reduced_symbolic, penalised).info() == sparse::SolverInfo::Success;
}

// Whether the rigid-link iteration factorised its tangent at this very
// state (displacements, load, active set): that tangent is the one judged
// below, formed from the same matrices in another order (the members'
// force for the links' terms as K_s u + K_g u), so it is positive definite
// to round-off without a second factorisation. Curve springs and hinges
// follow forces the iteration moves after its last factor: judged afresh.
bool tangent_known_definite(const SolveState& s) {
  if (!s.rigid_path() || s.state_dependent_stiffness() || !s.definite_tangent) return false;
  const SolveState::DefiniteTangent& t = *s.definite_tangent;
  return t.lambda == s.lambda && t.u.size() == s.u.size() && t.u == s.u && t.f_step.size() == s.f_step.size() &&
         t.f_step == s.f_step && t.active == s.active;
}

// The rows a curve spring driven by another component adds to the state's
// tangent: its force k(r)·x moves with its driver r (a reaction, the
// tangent's own row there) as well as with its turn x. Each pairs the
// spring's DOF with x·dk/dr times the driver's row of `k`, the full
// tangent before the constraint path.
struct DrivenRow {
  std::uint64_t dof = 0;
  Eigen::VectorXd gradient;
};

std::vector<DrivenRow> driven_rows(const SolveState& s, const sparse::SparseMatrix& k) {
  std::vector<DrivenRow> rows;
  if (!s.has_driven_support_curves) return rows;
  const auto n = static_cast<Eigen::Index>(k.ncols());
  for (const support_utils::DrivenSpring& spring : support_utils::driven_springs(
           s.model.model, s.model.model.nodal_supports, s.support_forces, s.carried.released_contact_dofs)) {
    const auto a = static_cast<Eigen::Index>(spring.dof);
    const auto b = static_cast<std::size_t>(spring.driver_dof);
    if (a >= n || b >= k.ncols() || a >= s.u.size()) continue;
    const double factor = s.u(a) * spring.slope;
    if (factor == 0.0) continue;
    DrivenRow row{spring.dof, Eigen::VectorXd::Zero(n)};
    for (std::size_t p = k.col_ptr()[b]; p < k.col_ptr()[b + 1]; ++p) {
      row.gradient(static_cast<Eigen::Index>(k.row_indices()[p])) = factor * k.values()[p];
    }
    for (const std::uint64_t held : s.constrained) {
      if (held < static_cast<std::uint64_t>(n)) row.gradient(static_cast<Eigen::Index>(held)) = 0.0;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether the tangent `tangent`, positive definite, turns singular or worse
// with the driven rows added: its determinant, that of `tangent` times
// det(I + Gᵀ K⁻¹ E) (E the springs' unit columns, G their rows), has
// changed sign from the unloaded state's, where the rows vanish. The path
// turns there although every spring, at its secant, still holds.
bool driven_rows_turn(const SolveState& s, const PathTangent& tangent, const std::vector<DrivenRow>& rows) {
  const auto m = static_cast<Eigen::Index>(rows.size());
  const auto n = rows.front().gradient.size();
  Eigen::MatrixXd e = Eigen::MatrixXd::Zero(n, m);
  for (Eigen::Index i = 0; i < m; ++i) e(static_cast<Eigen::Index>(rows[static_cast<std::size_t>(i)].dof), i) = 1.0;
  Eigen::MatrixXd rhs = s.rigid_path() ? s.elimination->C.transpose_times(e) : e;
  for (const std::uint64_t held : tangent.held) {
    if (held < static_cast<std::uint64_t>(rhs.rows())) rhs.row(static_cast<Eigen::Index>(held)).setZero();
  }
  const sparse::SparseCholesky factor =
      sparse::SparseCholesky::prepare(sparse::apply_penalty_to_k(tangent.k, tangent.held));
  if (factor.info() != sparse::SolverInfo::Success) return false;
  const std::optional<Eigen::MatrixXd> solved = factor.solve(rhs);
  if (!solved) return false;
  const Eigen::MatrixXd z = s.rigid_path() ? s.elimination->C.times(*solved) : *solved;
  Eigen::MatrixXd coupling = Eigen::MatrixXd::Identity(m, m);
  for (Eigen::Index i = 0; i < m; ++i) coupling.row(i) += rows[static_cast<std::size_t>(i)].gradient.transpose() * z;
  return !(coupling.determinant() > 0.0);
}

// The state's own tangent on the solve's constraint path, and the request
// it was assembled with (without its displacement, the elastic part's).
struct OwnTangent {
  PathTangent tangent;
  HingeSecantState hinges;
  assembly::StiffnessRequest request;
  // The rows of the curve springs driven by another component.
  std::vector<DrivenRow> driven;
};

std::expected<OwnTangent, std::string> own_tangent_on_path(const SolveState& s, bool corotational) {
  const KELD& model = s.model;
  // The state's own tangent: every curve hinge at its slope where it stands.
  const HingeSecantState tangent_hinges = hinge_tangent_state(model, s.hinge_forces, s.hinge_state);
  // The hinge forces with it: without them the members take every curve
  // hinge at its first stiffness, whatever the state says.
  assembly::StiffnessRequest request{.active = &s.active,
                                     .hinge_forces = s.hinge_forces.empty() ? nullptr : &s.hinge_forces,
                                     .hinge_state = &tangent_hinges,
                                     .self_weight_factor = s.carried.self_weight_factor,
                                     .span_forces = step_span_forces(s),
                                     .support_springs = true,
                                     .support_forces = &s.support_forces,
                                     .released = &s.carried.released_contact_dofs,
                                     .stand_ins = &s.stand_ins,
                                     .geometric_pattern = true};
  if (!corotational) request.displacement.emplace(s.u);
  auto k = corotational ? assemble_corotational_tangent_stiffness_sparse_ctx(model, s.context, s.u, s.active,
                                                                             s.support_forces, s.hinge_forces,
                                                                             tangent_hinges,
                                                                             s.carried.released_contact_dofs,
                                                                             step_span_forces(s), &s.stand_ins)
                        : assembly::assemble_stiffness(model, request);
  if (!k) return std::unexpected(std::move(k.error()));
  if (s.has_support_curves) {
    // The curve springs at their tangents, where the assembly put secants.
    auto secants = support_utils::collect_support_spring_entries_with_forces(
        model.model, model.model.nodal_supports, &s.support_forces, s.carried.released_contact_dofs);
    if (!secants) return std::unexpected(std::move(secants.error()));
    auto tangents = spring_tangents_at_state(s);
    if (!tangents) return std::unexpected(std::move(tangents.error()));
    std::vector<std::pair<std::size_t, double>> change;
    for (std::size_t i = 0; i < tangents->size() && i < secants->size(); ++i) {
      const double d = (*tangents)[i].stiffness - (*secants)[i].stiffness;
      if (d != 0.0) change.emplace_back((*tangents)[i].dof, d);
    }
    if (!change.empty() && !sparse::sparse_add_diagonal_inplace(*k, change)) {
      *k = sparse::sparse_add_diagonal(*k, change);
    }
  }
  if (!corotational) {
    // The links' own P-delta belongs to the P-delta tangent: a load carried
    // along them past their critical load turns it indefinite.
    auto links = link_geometric_stiffness_at_state(s, k->ncols());
    if (!links) return std::unexpected(std::move(links.error()));
    if (*links) *k = sparse::sparse_add(*k, **links);
  }
  std::vector<DrivenRow> driven = driven_rows(s, *k);
  auto tangent = on_path(s, std::move(*k));
  if (!tangent) return std::unexpected(std::move(tangent.error()));
  request.displacement.reset();
  return OwnTangent{std::move(*tangent), tangent_hinges, request, std::move(driven)};
}

}  // namespace

std::expected<bool, std::string> state_tangent_definite(const SolveState& s) {
  auto own = own_tangent_on_path(s, false);
  if (!own) return std::unexpected(std::move(own.error()));
  return positive_definite_on_path(s, own->tangent) &&
         (own->driven.empty() || !driven_rows_turn(s, own->tangent, own->driven));
}

std::expected<bool, std::string> past_critical_at(const SolveState& s, bool corotational) {
  if (!corotational && tangent_known_definite(s)) return false;
  const KELD& model = s.model;
  auto own = own_tangent_on_path(s, corotational);
  if (!own) return std::unexpected(std::move(own.error()));
  const PathTangent* tangent = &own->tangent;
  if (positive_definite_on_path(s, *tangent)) return !own->driven.empty() && driven_rows_turn(s, *tangent, own->driven);
  assembly::StiffnessRequest& request = own->request;
  request.hinge_state = &own->hinges;
  request.hinge_forces = nullptr;  // the elastic part as first built
  // A tangent without a factor is singular where a mechanism nothing
  // stiffens (a chain of links free to spin about its own axis) leaves a
  // pivot of round-off size, of either sign: it is indefinite only where
  // it has no factor shifted by that round-off. The P-delta tangent is
  // judged at its round-off (kPivotRoundOffShare of its largest diagonal,
  // some 20 N/m beside a stand-in of 1e14): a larger shift (1e6 N/m there)
  // hid the softening of a chain loaded past its critical load, which then
  // converged on the wrong branch. The corotational tangent keeps the
  // larger shift: its eliminated links, linear in the turns, leave terms of
  // some N·θ²/L on such a mechanism at a turned state (5.6e3 N/m for the
  // chain at 0.95 of its critical load), which are no limit.
  bool indefinite = false;
  if (!corotational) {
    auto k_e = assembly::assemble_stiffness(model, request);
    if (!k_e) return std::unexpected(std::move(k_e.error()));
    auto elastic = on_path(s, std::move(*k_e));
    if (!elastic) return std::unexpected(std::move(elastic.error()));
    indefinite = sparse::is_positive_definite(elastic->k, elastic->held) ||
                 sparse::tangent_is_indefinite(tangent->k, tangent->held, kPivotRoundOffShare);
  } else {
    indefinite = sparse::tangent_is_indefinite(tangent->k, tangent->held);
  }
  return indefinite && !slack_members_hold_every_sway(model, s.context, tangent->k, tangent->held, s.active, s.u,
                                                      s.rigid_path() ? &s.elimination->C : nullptr);
}

std::expected<bool, std::string> step_crossed_limit(SolveState& s, const Eigen::VectorXd& u_start,
                                                    double lambda_start, const PathStiffness& path) {
  if (s.has_driven_support_curves) {
    // A spring driven by another component keeps its secant definite past
    // the limit its driver brings: the state the step reached is judged
    // with the driver's change, and one past the limit ends the step.
    auto past = past_critical_at(s, false);
    if (!past || *past) return past;
  }
  if (u_start.size() != s.u.size() || !(s.lambda > lambda_start)) return false;
  const Eigen::VectorXd u_end = s.u;
  const double moved = (u_end - u_start).norm();
  if (!(moved > 0.0)) return false;
  const std::optional<double> before = path.latest();
  const bool softer = before && (s.lambda - lambda_start) / moved < kStepSofter * *before;
  // How far the step landed from where the tangent at its start pointed,
  // against the shorter of the two: a step that snapped to a later branch
  // lands many times further than its load asked for, or, from a state
  // near a limit whose tangent points far out, far short of it.
  double predicted = 0.0;
  double departure = 0.0;
  if (s.step_prediction && s.step_prediction->size() == u_end.size()) {
    predicted = s.step_prediction->norm();
    if (predicted > 0.0) departure = (u_end - u_start - *s.step_prediction).norm() / std::min(predicted, moved);
  }
  if (!softer && !(departure > kStepDeparts)) return false;
  // The points are as close as the prediction is long, so that a stretch
  // of the path no longer than one step's is not passed over between them.
  const double spacing = predicted > 0.0 ? std::ceil(moved / predicted) : 1.0;
  const int samples = static_cast<int>(
      std::clamp(static_cast<double>(kSegmentSamples) * spacing, static_cast<double>(kSegmentSamples),
                 static_cast<double>(kMaxSegmentSamples)));
  Snapshot kept = take_snapshot(s);
  const support_utils::SupportReactionMap support_forces = s.support_forces;
  std::expected<bool, std::string> lost = false;
  for (int k = 1; k < samples && lost && !*lost; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(samples);
    s.u = u_start + t * (u_end - u_start);
    if (s.rigid_path()) s.u_r = full_to_reduced(*s.elimination, s.u);
    if (s.has_hinge_curves) {
      SecantGap gap;
      s.hinge_forces = settle_hinges_at(s.model, s.u, std::move(s.hinge_forces), s.hinge_state, s.selector, gap, false);
    }
    if (s.has_driven_support_curves) {
      // Curves driven by another component read the reactions there.
      auto f = internal_force_at(s, s.u);
      if (!f) {
        lost = std::unexpected(std::move(f.error()));
        break;
      }
      s.support_forces = support_forces_at_state(s, *f, s.u);
    }
    if (s.has_support_curves) s.support_forces = support_reactions_at(s, s.u, s.support_forces);
    lost = past_critical_at(s, false);
    if (lost && *lost) {
      solve_debug("  step {}/{}: tangent indefinite at {} of the way to the state it reached \u2192 it crossed a limit",
                  s.step, s.total_steps, t);
    }
  }
  restore(s, std::move(kept));
  s.support_forces = support_forces;
  return lost;
}

void stop_at_crossed_limit(SolveState& s, const WalkPoint& at, StepLoopResult& flags,
                           SolveState::LimitJudged judged) {
  s.unstable_step = std::max(s.step, 1U);
  s.limit_judged = judged;
  flags.stopped_past_critical = true;
  flags.lambda_reached = at.accepted ? at.lambda : 0.0;
  solve_debug("  step {}/{} crossed a limit at the finest subdivision \u2192 the walk stops at \u03bb = {}", s.step,
              s.total_steps, flags.lambda_reached);
}

std::expected<void, std::string> judge_step(SolveState& s) {
  if (!s.tangent_not_factored || s.unstable_step != 0) return {};
  auto past = past_critical_at(s, false);
  if (!past) return std::unexpected(std::move(past.error()));
  if (*past) {
    s.unstable_step = s.step;
    s.limit_judged = SolveState::LimitJudged::StateTangent;
    solve_debug("  step {}/{}: tangent indefinite at the accepted state \u2192 past the critical load", s.step,
                s.total_steps);
  }
  return {};
}

std::expected<void, std::string> judge_load_path(SolveState& s, LoadPathStart& start) {
  if (!start.usable || start.judged || s.unstable_step != 0) return {};
  start.judged = true;
  if (!start.state) {
    // A first-order solve that fails judges nothing here: the walk's own
    // failure stands.
    auto found = first_order::first_order_predictor_state(s.model, s.f, s.carried.released_contact_dofs);
    if (!found || !found->u.allFinite()) return {};
    start.state = std::move(*found);
  }
  if (!(start.state->u.squaredNorm() > 0.0)) return {};
  Snapshot kept = take_snapshot(s);
  const Eigen::VectorXd f_step = s.f_step;
  const double lambda = s.lambda;
  // The links' forces and the offset arms' span loads balance the full
  // load at that state.
  s.u = start.state->u;
  if (s.rigid_path()) s.u_r = full_to_reduced(*s.elimination, s.u);
  s.f_step = s.f;
  s.lambda = 1.0;
  // The first-order state knows no hinge forces: its curve hinges stand at
  // their first stiffness, not at the slopes the walk has reached.
  s.hinge_forces.clear();
  std::swap(s.active, start.state->active);
  auto past = past_critical_at(s, false);
  std::swap(s.active, start.state->active);
  restore(s, std::move(kept));
  s.f_step = f_step;
  s.lambda = lambda;
  if (!past) return std::unexpected(std::move(past.error()));
  if (*past) {
    s.unstable_step = std::max(s.step, 1U);
    solve_debug("  step {}/{}: tangent along the load path indefinite at the full load \u2192 past the critical load",
                s.step, s.total_steps);
  }
  return {};
}

std::expected<bool, std::string> stops_past_critical(SolveState& s, LoadPathStart& start, const WalkPoint& at,
                                                     StepLoopResult& flags) {
  if (auto judged = judge_load_path(s, start); !judged) return std::unexpected(std::move(judged.error()));
  if (s.unstable_step == 0) return false;
  if (!at.accepted && s.multiplier < kMaxSubstepMultiplier) return false;
  flags.stopped_past_critical = true;
  flags.lambda_reached = at.accepted ? at.lambda : 0.0;
  solve_debug("  step {}/{} failed past the critical load \u2192 the walk stops at \u03bb = {}", s.step, s.total_steps,
              flags.lambda_reached);
  return true;
}

std::expected<bool, std::string> state_tangent_lost(const SolveState& s) { return past_critical_at(s, false); }

std::expected<void, std::string> end_of_refinement(SolveState& s, LoadPathStart& start, const WalkPoint& at,
                                                   const PathStiffness& path, StepLoopResult& flags,
                                                   std::string error, bool ahead_lost, bool outgrown) {
  auto stops = stops_past_critical(s, start, at, flags);
  if (!stops) return std::unexpected(std::move(stops.error()));
  if (*stops) return {};
  if (at.accepted) {
    bool lost = ahead_lost || outgrown;
    if (!lost) {
      auto here = state_tangent_lost(s);
      if (!here) return std::unexpected(std::move(here.error()));
      lost = *here;
    }
    const std::optional<double> share = path.share();
    const bool geometric = path_stiffness_judges(s) && share && *share < kPathLimitShare;
    if (geometric && !lost) {
      s.unstable_step = std::max(s.step, 1U);
      s.limit_judged = SolveState::LimitJudged::PathStiffness;
      flags.stopped_past_critical = true;
      flags.lambda_reached = at.lambda;
      solve_debug("  step {}/{} failed with the path at {:.3e} of its first stiffness \u2192 a limit at \u03bb = {}",
                  s.step, s.total_steps, *share, at.lambda);
      return {};
    }
    if (!lost && rest_outgrows_model(s, path, at.lambda)) {
      lost = true;
      outgrown = true;
    }
    if (lost) {
      s.unstable_step = std::max(s.step, 1U);
      // A sway outgrown is judged by the path: no tangent was factorised.
      s.limit_judged = ahead_lost || !outgrown ? SolveState::LimitJudged::StateTangent
                                               : SolveState::LimitJudged::Outgrown;
      flags.stopped_past_critical = true;
      flags.lambda_reached = at.lambda;
      solve_debug("  step {}/{} failed with the state's tangent indefinite \u2192 a limit at \u03bb = {}", s.step,
                  s.total_steps, at.lambda);
      return {};
    }
  }
  return std::unexpected(std::move(error));
}

bool path_stiffness_judges(const SolveState& s) {
  return !s.state_dependent_stiffness() || (!s.has_hinge_curves && s.only_driven_support_curves);
}

bool rest_outgrows_model(const SolveState& s, const PathStiffness& path, double lambda) {
  if (!s.state_dependent_stiffness()) return false;
  const std::optional<double> rate = path.sway_per_load();
  const double extent = model_extent(s.model.model.nodes);
  return rate && std::isfinite(*rate) && extent > 0.0 && (1.0 - lambda) * *rate > extent;
}

bool sway_outgrew_model(const SolveState& s) {
  if (s.u.size() == 0) return false;
  const double extent = model_extent(s.model.model.nodes);
  return extent > 0.0 && s.u.cwiseAbs().maxCoeff() > extent;
}

bool outgrew_model(const SolveState& s) {
  return s.multiplier >= kMaxSubstepMultiplier && sway_outgrew_model(s);
}

std::expected<bool, std::string> failed_state_lost(const SolveState& s) {
  if (s.multiplier < kMaxSubstepMultiplier) return false;
  if (outgrew_model(s)) return false;  // judged as outgrown instead
  if (s.tangent_not_factored && !s.rigid_path()) return true;
  return state_tangent_lost(s);
}

std::string load_factor_text(double lambda) {
  return base::fixed(std::floor(lambda * 1e4) / 1e4, 4);
}

std::string format_ids(const std::vector<std::uint32_t>& ids, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += separator;
    out += std::to_string(ids[i]);
  }
  return out;
}

std::expected<FinalStateErrors, std::string> final_state_errors(const SolveState& s, const StepLoopResult& flags,
                                                                bool corotational_reported) {
  const KELD& model = s.model;
  FinalStateErrors out;
  std::vector<SolverMessage>& errors = out.errors;
  const std::vector<std::uint32_t> failed = hinge_and_release_operations::failed_members(s.hinge_state);
  if (!failed.empty()) {
    const std::string ids = format_ids(failed, ", ");
    const double extent = model_extent(model.model.nodes);
    const double u_max = s.u.size() > 0 ? s.u.cwiseAbs().maxCoeff() : 0.0;
    if (extent > 0.0 && u_max > extent) {
      out.no_equilibrium = true;
      errors.push_back(SolverMessage{
          std::string(kHingeConnectorFailedCode),
          fmt::format(kHingeConnectorMechanismText,
                      ids, base::exponent(u_max, 3), base::exponent(extent, 3))});
    } else {
      errors.push_back(SolverMessage{
          std::string(kHingeConnectorFailedCode),
          fmt::format(kHingeConnectorRedistributedText,
                      ids)});
    }
  } else {
    // A state on the load path found past the critical load stands: the
    // equilibrium reached beyond it (the wrong branch of P-delta, or the
    // buckled shape a corotational solve settles in) is one the load never
    // gets to. The text names the wrong branch only where the P-delta state
    // reported is one, its own tangent indefinite.
    bool state_past = false;
    if (s.unstable_step == 0 || !corotational_reported) {
      auto judged = past_critical_at(s, corotational_reported);
      if (!judged) return std::unexpected(std::move(judged.error()));
      state_past = *judged;
    }
    if (s.unstable_step != 0 || state_past) {
      out.no_equilibrium = true;
      const bool wrong_branch = state_past && !corotational_reported;
      std::string_view judged = kJudgedStateTangent;
      if (s.unstable_step != 0 && s.limit_judged == SolveState::LimitJudged::LoadPath) judged = kJudgedLoadPathTangent;
      std::string text = wrong_branch ? std::string(kSecondOrderInstabilityText)
                                      : fmt::format(kSecondOrderPastCriticalText, judged);
      // The state the stopped walk reached, when it is the one reported,
      // with what was judged beyond it: a tangent's definiteness, or the
      // path itself where no tangent was factorised.
      if (flags.stopped_past_critical && !corotational_reported) {
        std::string clause = fmt::format(kJudgedTangentLost, judged);
        if (s.unstable_step != 0 && s.limit_judged == SolveState::LimitJudged::Outgrown) {
          clause = std::string(kJudgedOutgrown);
        }
        if (s.unstable_step != 0 && s.limit_judged == SolveState::LimitJudged::PathStiffness) {
          clause = std::string(kJudgedPathStiffness);
        }
        if (s.unstable_step != 0 && s.limit_judged == SolveState::LimitJudged::ContactChange) {
          clause = std::string(kJudgedContactChange);
        }
        if (s.unstable_step != 0 && s.limit_judged == SolveState::LimitJudged::Unbalanced) {
          clause = std::string(kJudgedUnbalanced);
        }
        text = fmt::format(kSecondOrderLimitReachedText, load_factor_text(flags.lambda_reached), clause);
      }
      errors.push_back(SolverMessage{std::string(kSecondOrderInstabilityCode), std::move(text)});
    }
  }
  return out;
}

}  // namespace keld::second_order
