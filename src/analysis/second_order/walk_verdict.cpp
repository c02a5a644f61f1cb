#include "analysis/second_order/walk_verdict.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/second_order/corotational.h"
#include "analysis/first_order/first_order_predictor.h"
#include "analysis/second_order/residual_diagnostics.h"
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

}  // namespace

std::expected<bool, std::string> past_critical_at(const SolveState& s, bool corotational) {
  if (!corotational && tangent_known_definite(s)) return false;
  const KELD& model = s.model;
  // The state's own tangent: every curve hinge at its slope where it stands.
  const HingeSecantState tangent_hinges = hinge_tangent_state(model, s.hinge_forces, s.hinge_state);
  assembly::StiffnessRequest request{.active = &s.active,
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
  auto tangent = on_path(s, std::move(*k));
  if (!tangent) return std::unexpected(std::move(tangent.error()));
  if (positive_definite_on_path(s, *tangent)) return false;
  bool indefinite = false;
  if (!corotational) {
    request.displacement.reset();
    auto k_e = assembly::assemble_stiffness(model, request);
    if (!k_e) return std::unexpected(std::move(k_e.error()));
    auto elastic = on_path(s, std::move(*k_e));
    if (!elastic) return std::unexpected(std::move(elastic.error()));
    indefinite = sparse::is_positive_definite(elastic->k, elastic->held) ||
                 sparse::tangent_is_indefinite(tangent->k, tangent->held);
  } else {
    indefinite = sparse::tangent_is_indefinite(tangent->k, tangent->held);
  }
  return indefinite && !slack_members_hold_every_sway(model, s.context, tangent->k, tangent->held, s.active, s.u,
                                                      s.rigid_path() ? &s.elimination->C : nullptr);
}

std::expected<bool, std::string> step_crossed_limit(SolveState& s, const Eigen::VectorXd& u_start,
                                                    double lambda_start, const PathStiffness& path) {
  const std::optional<double> before = path.latest();
  if (!before || u_start.size() != s.u.size() || !(s.lambda > lambda_start)) return false;
  const Eigen::VectorXd u_end = s.u;
  const double moved = (u_end - u_start).norm();
  if (!(moved > 0.0) || (s.lambda - lambda_start) / moved >= kStepSofter * *before) return false;
  Snapshot kept = take_snapshot(s);
  const support_utils::SupportReactionMap support_forces = s.support_forces;
  std::expected<bool, std::string> lost = false;
  for (int k = 1; k < kSegmentSamples && lost && !*lost; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kSegmentSamples);
    s.u = u_start + t * (u_end - u_start);
    if (s.rigid_path()) s.u_r = full_to_reduced(*s.elimination, s.u);
    if (s.has_hinge_curves) {
      SecantGap gap;
      s.hinge_forces = settle_hinges_at(s.model, s.u, std::move(s.hinge_forces), s.hinge_state, s.selector, gap, false);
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
    const bool geometric = !s.state_dependent_stiffness() && share && *share < kPathLimitShare;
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
