#include "analysis/second_order/second_order_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/contact/contact_update.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/first_order_predictor.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/reaction_nodes.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/build_results.h"
#include "analysis/results/results_record.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/second_order/corotational.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "analysis/second_order/internal_forces.h"
#include "analysis/second_order/newton_iteration.h"
#include "analysis/second_order/pdelta_axes.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "analysis/second_order/slack_ties.h"
#include "analysis/second_order/solve_log.h"
#include "analysis/second_order/walk_verdict.h"
#include "base/cancellation.h"
#include "base/number_format.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/sparse/linear_solvers.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::second_order {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxPasses = 8;

std::int64_t ms(std::int64_t ns) { return ns / 1'000'000; }

// One weight per DOF so that moment and warping rows weigh like force rows:
// rotations by 1/L, warping by 1/L² (L the median member length).
Eigen::VectorXd residual_row_weights(const KELD& model, const dof_layout::DofLayout& layout) {
  const auto n = static_cast<Eigen::Index>(layout.number_of_dofs());
  Eigen::VectorXd w = Eigen::VectorXd::Ones(n);
  const double length = median_member_length(model);
  if (!(length > 0.0)) return w;
  const auto node_dofs = static_cast<Eigen::Index>(layout.node_dofs());
  for (Eigen::Index i = 0; i < std::min(node_dofs, n); ++i) {
    const Eigen::Index k = i % 7;
    if (k >= 3 && k <= 5) w(i) = 1.0 / length;
    if (k == 6) w(i) = 1.0 / (length * length);
  }
  for (const dof_layout::ReleasedDof& released : layout.released()) {
    if (released.block >= 3 && released.index < static_cast<std::uint64_t>(n)) {
      w(static_cast<Eigen::Index>(released.index)) = 1.0 / length;
    }
  }
  return w;
}

// The start displacement: the caller's predictor, or the first-order
// predictor (with the curve supports re-solved at its reactions). A model
// with cables starts undisplaced instead: a cable's linear stiffness is that
// of its chord alone, so the linear solve of any load across a cable moves
// its nodes by the load over the regularisation 1e-10·EA/L0 (kilometres),
// and Newton's method does not come back from there. At the undisplaced
// state the catenary's tangent carries the cable's tension.
std::expected<void, std::string> start_displacement(SolveState& s, const Eigen::VectorXd& f,
                                                    std::optional<Eigen::VectorXd> predictor) {
  const auto n = f.size();
  Eigen::VectorXd u0 = Eigen::VectorXd::Zero(n);
  if (predictor) {
    if (predictor->size() != n) throw std::logic_error("A start displacement must have one entry per DOF of the model.");
    u0 = std::move(*predictor);
    // An engaged one-way support stands at its seat. The factored sum of
    // the cases' solutions does not have it there where it lifted off in
    // one of them, and its held row would keep it off its seat.
    for (const contact::OneWayDof& d : contact::one_way_contact_dofs(s.model)) {
      if (d.dof < static_cast<std::uint64_t>(n) && std::ranges::binary_search(s.constrained, d.dof)) {
        u0(static_cast<Eigen::Index>(d.dof)) = 0.0;
      }
    }
  } else if (has_cable_members(s.model.model)) {
    // u0 stays zero and the active map as set up.
  } else if (auto state = first_order::first_order_predictor_state(s.model, f, s.carried.released_contact_dofs)) {
    u0 = state->u;
    // Curve springs follow their curves at every state the walk visits: it
    // starts from the unloaded state, as a softening spring's secant at the
    // full load's reactions can put the start on no branch the load walks.
    if (s.has_support_curves) u0.setZero();
    s.active = std::move(state->active);
  }
  if (s.rigid_path()) {
    s.u_r = full_to_reduced(*s.elimination, u0);
    s.u = s.elimination->C.times(s.u_r);
  } else {
    s.u = std::move(u0);
  }
  return {};
}

// The debug line on the start state: how far it is from equilibrium, by row
// kind and by the members that produce the internal forces.
void log_start_diagnostics(const SolveState& s, const Eigen::VectorXd& f) {
  if (!solve_debug_enabled()) return;
  const auto n = f.size();
  const double threshold = short_member_threshold(s.model);
  std::array<Eigen::VectorXd, 4> family;
  family.fill(Eigen::VectorXd::Zero(n));
  std::array<double, 4> magnitude{};
  for (const Member& member : s.model.model.members) {
    auto element = element_internal_force(s.model, s.context, member, s.u, s.active, true, s.hinge_forces,
                                          s.hinge_state, s.carried.self_weight_factor, &s.stand_ins);
    if (!element) continue;
    const std::uint8_t kind = element_family(member, s.context, threshold);
    element->dofs.scatter_add(element->forces, family[kind]);
    magnitude[kind] += element->abs_sum;
  }
  auto total = internal_force_at(s, s.u);
  if (!total) return;
  family[3] = *total - family[0] - family[1] - family[2];
  for (const support_utils::SpringEntry& e : s.springs_in_use) {
    if (e.dof < static_cast<std::uint64_t>(n)) magnitude[3] += std::abs(e.stiffness * s.u(static_cast<Eigen::Index>(e.dof)));
  }
  const double f_norm = std::max(f.norm(), 1.0);
  static constexpr std::array<const char*, 4> kNames{"rigid", "short", "other", "springs"};
  std::string families;
  for (std::size_t k = 0; k < 4; ++k) {
    Eigen::VectorXd v = family[k];
    for (const std::uint64_t i : s.constrained) v(static_cast<Eigen::Index>(i)) = 0.0;
    if (k > 0) families += "; ";
    families += fmt::format("{}: |f_int|/|F|={} eps*sum|k*u|/|F|={}", kNames[k], base::Shortest{v.norm() / f_norm},
                            base::Shortest{2.220446049250313e-16 * magnitude[k] / f_norm});
  }
  Eigen::VectorXd r = f - *total;
  for (const std::uint64_t i : s.constrained) r(static_cast<Eigen::Index>(i)) = 0.0;
  double force_rows = 0.0;
  double other_rows = 0.0;
  const auto node_dofs = static_cast<Eigen::Index>(s.context.layout->node_dofs());
  for (Eigen::Index i = 0; i < n; ++i) {
    if (i < node_dofs && i % 7 < 3) {
      force_rows += r(i) * r(i);
    } else {
      other_rows += r(i) * r(i);
    }
  }
  const double weighted = weighted_norm(r, s.weights) / std::max(weighted_norm(f, s.weights), 1.0);
  solve_debug("RESIDUAL-DIAG predictor: |r|/|F|={} plain, {} weighted (force rows {}, moment/warp rows {}); {}",
              base::exponent(r.norm() / f_norm, 3), base::exponent(weighted, 3),
              base::exponent(std::sqrt(force_rows) / f_norm, 3), base::exponent(std::sqrt(other_rows) / f_norm, 3),
              families);
  solve_debug("RESIDUAL-DIAG predictor rows: {}", describe_residual_rows(s.model, r, s.context));
}

// The one-way supports as a walk carries them. Their contact is judged at
// every state the walk accepts, as the iteration around whole solves judges
// it (contact::update_contact_at_state): a step that ends with an engaged
// support pulling or a released one pressed through its support is refined
// until it is of the finest subdivision, and then the walk switches the
// contact at the state it last accepted, takes the constraints of the new
// released set, and walks on from there. The released set in use is that of
// the solver state, which the solve reads throughout.
struct WalkContact {
  solver_state::SolverState& state;
  first_order::SolveConstraints& constraints;
  // A switch after which no step has been accepted yet: the released set
  // before it, and the state it was made at, accepted under that set.
  struct Switch {
    support_utils::ReleasedDofs before;
    Snapshot snapshot;
    assembly::ActiveMap active;
    support_utils::SupportReactionMap support_forces;
    double lambda = 0.0;
  };
  std::optional<Switch> pending;
};

// The released set the one-way supports ask for at the walk's state, or
// none when the set in use holds there.
std::expected<std::optional<support_utils::ReleasedDofs>, std::string> contact_asked_at_state(
    const SolveState& s, const WalkContact& contact) {
  support_utils::ReleasedDofs asked = contact.state.released_contact_dofs;
  auto changed = contact::update_contact_at_state(s.model, contact.state, asked, s.u, s.active, s.hinge_forces,
                                                  s.selector, true);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) return std::nullopt;
  return asked;
}

// Imposes the released set `released`: its constraints, the springs of its
// engaged one-way supports, and a held support that comes into contact at
// its support. The caches of the factorised operator go with the old set.
std::expected<void, std::string> use_contact_set(SolveState& s, WalkContact& contact,
                                                 support_utils::ReleasedDofs released) {
  auto chosen = first_order::choose_constraints(s.model, released);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const support_utils::ReleasedDofs before = std::move(contact.state.released_contact_dofs);
  contact.state.released_contact_dofs = std::move(released);
  contact.constraints = std::move(*chosen);
  const support_utils::ReleasedDofs& now = contact.state.released_contact_dofs;
  if (contact.constraints.elimination) {
    s.elimination = &*contact.constraints.elimination;
    if (s.links) s.links_held = support_utils::rigidly_held_components(s.model.model, s.links->supported_nodes(), now);
  } else {
    s.constrained = contact.constraints.held;
    for (const std::uint64_t dof : before) {
      if (!now.contains(dof) && std::ranges::binary_search(s.constrained, dof) &&
          dof < static_cast<std::uint64_t>(s.u.size())) {
        s.u(static_cast<Eigen::Index>(dof)) = 0.0;
      }
    }
  }
  if (s.rigid_path()) s.u_r = full_to_reduced(*s.elimination, s.u);
  if (!s.has_support_curves) {
    auto springs = support_utils::collect_support_spring_entries(s.model.model, s.model.model.nodal_supports, now);
    if (!springs) return std::unexpected(std::move(springs.error()));
    s.fixed_springs = std::move(*springs);
    s.springs_in_use = *s.fixed_springs;
  }
  clear_step_caches(s);
  s.reduced_symbolic.reset();
  s.definite_tangent.reset();
  return {};
}

// Switches the contact to `asked` at the state the walk last accepted (the
// unloaded state before any), remembering that state and the set it was
// accepted under.
std::expected<void, std::string> switch_contact(SolveState& s, WalkContact& contact, LoadPathStart& start,
                                                support_utils::ReleasedDofs asked, const WalkPoint& at) {
  if (!at.accepted) {
    // Before the first accepted step the walk stands at the unloaded
    // state, an equilibrium under either set.
    s.u.setZero();
    if (s.rigid_path()) s.u_r.setZero();
  }
  contact.pending = WalkContact::Switch{contact.state.released_contact_dofs, take_snapshot(s), s.active,
                                        s.support_forces, at.accepted ? at.lambda : 0.0};
  // The first-order load path the walk judges is that of the set in use.
  start.state.reset();
  start.judged = false;
  solve_debug("  one-way contact changes at λ = {} → the walk goes on with {} support component(s) released",
              contact.pending->lambda, asked.size());
  return use_contact_set(s, contact, std::move(asked));
}

// A walk that could not go on past a switch of the contact stops at the
// state the switch was made at, under the set it was accepted with: the
// load path has its limit where the contact changes.
std::expected<void, std::string> stop_at_contact_change(SolveState& s, WalkContact& contact, StepLoopResult& flags) {
  WalkContact::Switch made = std::move(*contact.pending);
  contact.pending.reset();
  restore(s, std::move(made.snapshot));
  s.active = std::move(made.active);
  s.support_forces = std::move(made.support_forces);
  if (auto used = use_contact_set(s, contact, std::move(made.before)); !used) return used;
  s.unstable_step = std::max(s.step, 1U);
  s.limit_judged = SolveState::LimitJudged::ContactChange;
  s.floor = FloorRecord{};
  flags.stopped_past_critical = true;
  flags.lambda_reached = made.lambda;
  solve_debug("  no state past the contact change at λ = {} → the walk stops there", made.lambda);
  return {};
}

// The load steps with their active-set passes, refined until every step is
// accepted or the finest subdivision fails. `contact`: the one-way supports'
// contact, judged at each accepted state; none in a model without them.
std::expected<void, std::string> run_load_steps(SolveState& s, std::uint32_t base_steps, LoadPathStart& start,
                                                StepLoopResult& flags, WalkContact* contact) {
  WalkPoint at;
  PathStiffness path;
  // At the finest subdivision, past an accepted step, a step whose
  // iteration lowers its force out of balance no further: the walk ends at
  // the last accepted state, the limit judged by the first-order load path
  // or else by that force.
  const auto stop_unbalanced = [&]() -> std::expected<void, std::string> {
    auto stops = stops_past_critical(s, start, at, flags);
    if (!stops) return std::unexpected(std::move(stops.error()));
    if (!*stops) stop_at_crossed_limit(s, at, flags, SolveState::LimitJudged::Unbalanced);
    return {};
  };
  // The load factor the steps count from: 0, or where the contact last
  // changed, the walk going on from there in base steps again.
  double from = 0.0;
  // A step that failed or must be judged finer: the load steps halve, and
  // the walk goes on from the step it last accepted.
  const auto refine = [&](std::uint32_t step, std::string_view why) {
    const std::uint32_t old_total = s.total_steps;
    s.multiplier *= 2;
    solve_debug("  step {}/{}{} \u21d2 refining substeps to {}", step, old_total, why, s.multiplier * base_steps);
  };
  for (;;) {
    s.total_steps = s.multiplier * base_steps;
    clear_step_caches(s);
    // A refined walk goes on from the step it last accepted, which lies on
    // the finer subdivision too: the path below it is walked already, and
    // walking it again from the start would only cost the finer steps'
    // iterations (near a limit, most of the time of a failing walk).
    std::uint32_t first = 1;
    if (at.accepted) {
      const double walked = (at.lambda - from) / (1.0 - from);
      first = static_cast<std::uint32_t>(std::lround(walked * static_cast<double>(s.total_steps))) + 1;
    } else {
      path.restart();
    }
    bool restart = false;
    for (std::uint32_t step = first; step <= s.total_steps && !restart; ++step) {
      base::throw_if_interrupted();
      s.step = step;
      s.lambda = step == s.total_steps
                     ? 1.0
                     : from + (1.0 - from) * (static_cast<double>(step) / static_cast<double>(s.total_steps));
      s.f_step = s.lambda * s.f;
      Snapshot snapshot = take_snapshot(s);
      const bool checks_crossing = s.state_dependent_stiffness() && at.accepted;
      const Eigen::VectorXd u_start = checks_crossing ? s.u : Eigen::VectorXd();
      s.tangent_not_factored = false;
      s.step_prediction.reset();
      std::vector<Signature> seen{signature_of(s.active)};
      bool accepted = false;
      for (std::uint32_t pass = 0; pass < kMaxPasses && !accepted && !restart; ++pass) {
        auto outcome = run_step_iteration(s);
        if (!outcome) {
          if (s.multiplier < kMaxSubstepMultiplier) return std::unexpected(std::move(outcome.error()));
          auto ahead = failed_state_lost(s);
          if (!ahead) return std::unexpected(std::move(ahead.error()));
          const bool outgrown = outgrew_model(s);
          restore(s, std::move(snapshot));
          // A line search along a fresh tangent that lowered nothing is such
          // a floor, above ten times the tolerance.
          const bool no_descent = at.accepted && outcome.error() == kNonDescent;
          auto ended = end_of_refinement(s, start, at, path, flags, std::move(outcome.error()), *ahead, outgrown);
          if (!ended && no_descent) return stop_unbalanced();
          return ended;
        }
        // A state that stopped short of equilibrium with a force out of
        // balance (no round-off) is no answer while a finer step may still
        // reach one: it fails the step. At the finest subdivision, once the
        // walk has accepted a step, it is no state to walk on from either:
        // past a limit of the path the smallest out-of-balance the iteration
        // reaches grows with every load step (a braced portal crept on so
        // 2 % past its limit, over four hundred steps), and a walk stopped
        // there would report a load its state does not carry. The walk ends at the last
        // accepted state, at a limit judged by that floor's tangent, or by
        // the path where the stiffness follows nothing but the geometry, or
        // else by the floor itself: no finer step balances more load.
        //
        // A floor, round-off or not, whose sway has outgrown the model is no
        // state to walk on either: past the model's own size the residual's
        // round-off hides any force out of balance.
        const bool floor_outgrown =
            *outcome == RunOutcome::Converged && s.floor.set && s.floor.step == step && sway_outgrew_model(s);
        if (floor_outgrown && s.multiplier >= kMaxSubstepMultiplier && at.accepted) {
          restore(s, std::move(snapshot));
          return end_of_refinement(s, start, at, path, flags, std::string(), false, true);
        }
        if (*outcome == RunOutcome::Converged && s.floor.set && (!s.floor.round_off || floor_outgrown) &&
            s.floor.step == step) {
          if (s.multiplier < kMaxSubstepMultiplier) {
            s.floor.set = false;
            outcome = RunOutcome::NotConverged;
          } else if (at.accepted) {
            auto lost = failed_state_lost(s);
            if (!lost) return std::unexpected(std::move(lost.error()));
            const std::optional<double> share = path.share();
            const bool geometric = path_stiffness_judges(s) && share && *share < kPathLimitShare;
            restore(s, std::move(snapshot));
            if (*lost || geometric) return end_of_refinement(s, start, at, path, flags, std::string(), *lost);
            return stop_unbalanced();
          }
        }
        switch (*outcome) {
          case RunOutcome::ActiveSetChanged: {
            Signature signature = signature_of(s.active);
            if (std::ranges::find(seen, signature) != seen.end()) {
              accepted = true;
              flags.frozen = true;
              flags.frozen_unconverged = true;
              solve_debug("  active-set cycle detected at step {} \u2192 freezing", step);
            } else {
              seen.push_back(std::move(signature));
            }
            break;
          }
          case RunOutcome::Converged: {
            const bool switched =
                active_set::update_active_set(s.model, s.u, s.active, s.context.materials_by_id,
                                              s.context.sections_by_id, s.switching_tolerance, true);
            if (!switched) {
              if (checks_crossing) {
                // A step that converged beyond a limit it crossed is refined,
                // and at the finest subdivision the walk stops before it.
                auto crossed = step_crossed_limit(s, u_start, at.lambda, path);
                if (!crossed) return std::unexpected(std::move(crossed.error()));
                if (*crossed) {
                  restore(s, std::move(snapshot));
                  if (s.multiplier >= kMaxSubstepMultiplier) {
                    stop_at_crossed_limit(s, at, flags);
                    return {};
                  }
                  refine(step, " crossed a limit");
                  restart = true;
                  break;
                }
              }
              if (contact != nullptr && contact->pending && sway_outgrew_model(s)) {
                // The first state past a change of the contact moved further
                // than the model is large: the new contact left a mechanism,
                // whose tangent is singular only to round-off.
                restore(s, std::move(snapshot));
                return stop_at_contact_change(s, *contact, flags);
              }
              if (contact != nullptr) {
                auto asked = contact_asked_at_state(s, *contact);
                if (!asked) return std::unexpected(std::move(asked.error()));
                if (*asked) {
                  restore(s, std::move(snapshot));
                  if (s.multiplier < kMaxSubstepMultiplier) {
                    refine(step, " changed the one-way contact");
                  } else {
                    // The contact changed again before the walk accepted a
                    // state with the last change: neither set carries the
                    // load further.
                    if (contact->pending) return stop_at_contact_change(s, *contact, flags);
                    if (auto made = switch_contact(s, *contact, start, std::move(**asked), at); !made) return made;
                    // Where the new contact leaves the state no stable
                    // equilibrium (a mechanism, or past a limit) the walk
                    // cannot go on.
                    auto definite = state_tangent_definite(s);
                    if (!definite) return std::unexpected(std::move(definite.error()));
                    if (!*definite) return stop_at_contact_change(s, *contact, flags);
                    from = at.accepted ? at.lambda : 0.0;
                    s.multiplier = 1;
                  }
                  restart = true;
                  break;
                }
              }
              if (s.state_dependent_stiffness() && at.accepted && sway_outgrew_model(s) &&
                  hinge_and_release_operations::failed_members(s.hinge_state).empty()) {
                // A path that gains its load only by swaying further than
                // the model is large has gone past anything its small-turn
                // equations describe (states of hundreds of metres were
                // accepted so on a 3.5 m column): the walk ends at the last
                // state within the model's size, found at the finest
                // subdivision. A connector that failed is judged by the
                // state it leaves instead: a sway past the model's size
                // there names the mechanism.
                restore(s, std::move(snapshot));
                if (s.multiplier < kMaxSubstepMultiplier) {
                  refine(step, " swayed past the model's extent");
                  restart = true;
                  break;
                }
                s.unstable_step = std::max(s.step, 1U);
                s.limit_judged = SolveState::LimitJudged::Outgrown;
                s.floor = FloorRecord{};
                flags.stopped_past_critical = true;
                flags.lambda_reached = at.lambda;
                solve_debug("  step {}/{} swayed past the model's extent \u2192 the walk stops at \u03bb = {}", step,
                            s.total_steps, at.lambda);
                return {};
              }
              accepted = true;
              if (auto judged = judge_step(s); !judged) return judged;
              if (s.tangent_not_factored) {
                if (auto judged = judge_load_path(s, start); !judged) return judged;
              }
              break;
            }
            s.cached_f_int.reset();
            Signature signature = signature_of(s.active);
            if (std::ranges::find(seen, signature) != seen.end()) {
              accepted = true;
              flags.frozen = true;
              solve_debug("  reactivation cycle detected at step {} \u2192 freezing", step);
            } else {
              seen.push_back(std::move(signature));
              solve_debug("  post-convergence reactivation \u2192 repeating current substep");
            }
            break;
          }
          case RunOutcome::NotConverged: {
            auto ahead = failed_state_lost(s);
            if (!ahead) return std::unexpected(std::move(ahead.error()));
            const bool outgrown = outgrew_model(s);
            restore(s, std::move(snapshot));
            if (auto stops = stops_past_critical(s, start, at, flags); !stops || *stops) {
              if (!stops) return std::unexpected(std::move(stops.error()));
              return {};
            }
            if (s.multiplier >= kMaxSubstepMultiplier) {
              return end_of_refinement(
                  s, start, at, path, flags,
                  fmt::format("Second-order: step {}/{} did not converge and max substepping reached.{}", step,
                              s.total_steps, hinge_blame(s.gap, s.gap.plateau_gap)),
                  *ahead, outgrown);
            }
            refine(step, " failed");
            restart = true;
            break;
          }
          case RunOutcome::Refined: {
            // A step the iteration gave up on is a failed step too, judged
            // from the last accepted state before the walk spends its
            // subdivisions on it. The refinement goes on from that state,
            // as after a step that did not converge: the state the
            // iteration gave up in is no equilibrium to walk from.
            restore(s, std::move(snapshot));
            auto stops = stops_past_critical(s, start, at, flags);
            if (!stops) return std::unexpected(std::move(stops.error()));
            if (*stops) return {};
            restart = true;
            break;
          }
        }
      }
      if (accepted) {
        at.lambda = s.lambda;
        at.accepted = true;
        path.accept(s.lambda, s.u);
        if (contact != nullptr) contact->pending.reset();
      }
      if (!accepted && !restart) {
        restore(s, std::move(snapshot));
        if (s.multiplier >= kMaxSubstepMultiplier) {
          return end_of_refinement(
              s, start, at, path, flags,
              fmt::format("Second-order: step {}/{} active-set outer loop did not converge; max substepping reached",
                          step, s.total_steps),
              false);
        }
        refine(step, ": active-set outer loop hit limit");
        restart = true;
      }
    }
    if (!restart) {
      // The true derivative reaches equilibria a walk along the tangent
      // never finds, past the critical load too, without a step failing:
      // such a walk has its load path judged as a failed one would.
      if (s.took_true_derivative) return judge_load_path(s, start);
      return {};
    }
  }
}

std::string connector_sentence(const std::optional<HingeDofKey>& connector, double pct) {
  if (!connector) return {};
  static constexpr std::array<const char*, 6> kLabels{"vx", "vy", "vz", "mx", "my", "mz"};
  const char* label = connector->dof < kLabels.size() ? kLabels[connector->dof] : "?";
  return fmt::format(
      " The connector on member {} ({}, {}) is what did not settle: the stiffness the operator was built with is "
      "still {} % away from the one its curve asks for at the reported forces. A steep segment followed by a "
      "near-flat plateau is the usual cause; check that diagram.",
      connector->member_id, connector->end ? "end" : "start", label, base::Fixed{pct, 1});
}

// Whether a load case of the result (the case itself, or a term of the
// combination) carries span loads.
bool has_distributed_loads(const KELD& model, bool is_combination, std::uint32_t id) {
  std::vector<std::uint32_t> case_ids;
  if (is_combination) {
    const auto combo = std::ranges::find_if(model.analysis.load_combinations,
                                            [&](const LoadCombination& c) { return c.id == id; });
    if (combo != model.analysis.load_combinations.end()) {
      for (const LoadCaseFactor& term : combo->load_case_factors) case_ids.push_back(term.load_case_id);
    }
  } else {
    case_ids.push_back(id);
  }
  return std::ranges::any_of(model.analysis.load_cases, [&](const LoadCase& lc) {
    return std::ranges::find(case_ids, lc.id) != case_ids.end() &&
           (!lc.distributed_loads.empty() || !lc.expanded_distributed_loads.empty());
  });
}

struct StartState {
  std::uint32_t base_steps = 20;
  // The active map at the start displacement, against which the
  // engagement flips are reported.
  assembly::ActiveMap initial_active;
  LoadPathStart path;
};

// Everything the load steps start from: the constraint path, the curve
// flags, the active map, the residual weights, the start displacement, the
// tolerances, the number of base steps and the loads of the start state.
std::expected<StartState, std::string> set_up_state(SolveState& s, const first_order::SolveConstraints& constraints,
                                                    std::uint32_t max_iterations, Eigen::VectorXd f,
                                                    std::optional<Eigen::VectorXd> predictor,
                                                    std::optional<assembly::ActiveMap> warm_active_map) {
  const KELD& model = s.model;
  if (constraints.elimination) {
    s.elimination = &*constraints.elimination;
    if (rigid_links::needs_dense_rigid_path(model)) {
      auto graph = rigid_graph::RigidGraph::build(model.model, rigid_graph::LinkSet::Whole);
      if (!graph) return std::unexpected(std::move(graph.error()));
      s.links = std::move(*graph);
      s.links_held = support_utils::rigidly_held_components(model.model, s.links->supported_nodes(),
                                                            s.carried.released_contact_dofs);
    }
  } else {
    s.constrained = constraints.held;
  }
  s.max_iterations = max_iterations;
  s.has_support_curves = has_support_stiffness_curves(model.model);
  s.has_hinge_curves = has_hinge_stiffness_curves(model.model);
  if (s.has_support_curves) {
    const support_utils::CurveDrivers drivers = support_utils::curve_drivers(model.model, model.model.nodal_supports);
    s.has_driven_support_curves = drivers.other;
    s.only_driven_support_curves = drivers.other && !drivers.own;
  }
  s.active = warm_active_map ? std::move(*warm_active_map) : active_set::init_active_map_tie_comp(model);
  s.weights = residual_row_weights(model, *s.context.layout);
  s.f = std::move(f);

  const bool caller_predictor = predictor.has_value();
  if (auto started = start_displacement(s, s.f, std::move(predictor)); !started) {
    return std::unexpected(std::move(started.error()));
  }
  StartState start;
  start.initial_active = s.active;
  start.path.usable = !has_cable_members(model.model);
  if (start.path.usable && !caller_predictor) start.path.state = active_set::PredictorState{s.u, s.active};

  s.tolerance_eff = std::max(model.analysis.options.tolerance, 1e-6);
  s.switching_tolerance = active_set::axial_slack_tolerance(model);

  // A combination started from its cases' solution with nothing to switch
  // is close already: one step, refined only when it fails.
  start.base_steps = caller_predictor && s.active.empty() ? 1 : 20;
  if (s.u.squaredNorm() > 0.0 && s.has_support_curves) start.base_steps = std::min(start.base_steps, 5U);

  if (auto loads = prepare_start_state_loads(s); !loads) return std::unexpected(std::move(loads.error()));
  log_start_diagnostics(s, s.f);
  return start;
}

struct CorotationalPhase {
  bool requested = false;  // COROTATIONAL named in the options
  bool ran = false;
  bool converged = false;
};

// The corotational correction after the last load step, when the method
// asks for it and the model allows it. On convergence its displacement and
// reactions replace the Total-Lagrangian ones; otherwise those stay, and so
// does the ratio that belongs to them.
std::expected<CorotationalPhase, std::string> run_corotational_phase(SolveState& s, std::uint32_t base_steps,
                                                                     bool has_distributed_loads) {
  const KELD& model = s.model;
  const AnalysisOptions& options = model.analysis.options;
  const bool method_given = options.nonlinear_method.has_value();
  const NonlinearMethod method = nonlinear_method(options);
  const bool has_hinges =
      !model.model.scissor_hinges.empty() || has_hinged_member_ends(model.model);
  const bool considered = method == NonlinearMethod::Corotational && (method_given || !has_hinges);
  CorotationalPhase phase;
  phase.requested = method_given && method == NonlinearMethod::Corotational;
  phase.ran = considered && !has_cable_members(model.model);
  if (!phase.ran) return phase;

  CorotationalInputs inputs;
  inputs.f = &s.f;
  inputs.selector = s.selector;
  inputs.span_forces = &s.offset_span_forces;
  inputs.active = &s.active;
  inputs.hinge_forces = &s.hinge_forces;
  inputs.hinge_state = &s.hinge_state;
  inputs.released = &s.carried.released_contact_dofs;
  if (s.rigid_path()) {
    inputs.elimination = s.elimination;
  } else {
    inputs.constrained = std::span<const std::uint64_t>(s.constrained);
  }
  inputs.base_steps = base_steps;
  inputs.tolerance_eff = s.tolerance_eff;
  inputs.has_distributed_loads = has_distributed_loads;
  inputs.has_support_curves = s.has_support_curves;
  inputs.has_hinge_curves = s.has_hinge_curves;
  inputs.stand_ins = &s.stand_ins;
  auto outcome = run_corotational_correction(model, s.context, inputs);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  s.iterations += outcome->iterations;
  if (!outcome->converged) return phase;

  phase.converged = true;
  s.u = std::move(outcome->u);
  s.support_forces = std::move(outcome->support_forces);
  s.last_ratio = outcome->last_ratio;
  // The floor record belongs to the state reported: the corotational one's
  // own, or none when it met the tolerance.
  s.floor = outcome->floor.value_or(FloorRecord{});
  if (s.has_hinge_curves) {
    // The hinges as the corotational state has them, settled there on its
    // natural deformations: the state reported is that one throughout.
    s.hinge_state = std::move(outcome->hinge_state);
    s.hinge_forces = std::move(outcome->hinge_forces);
    HingeSecantState probe = s.hinge_state;
    const hinge_and_release_operations::HingeForceMap forces =
        extract_member_hinge_forces_corotational(model, s.u, s.hinge_forces, probe, s.selector);
    s.gap = relax_hinge_secants(model, forces, probe);
  }
  return phase;
}

// The unilateral members whose engagement in `final_map` differs from
// `initial` (the start state, or the map before the final check), in
// ascending id order.
std::vector<std::uint32_t> engagement_flips(const assembly::ActiveMap& initial, const assembly::ActiveMap& final_map) {
  std::vector<std::uint32_t> flips;
  for (const auto& [member_id, engaged] : final_map) {
    const auto it = initial.find(member_id);
    if (it == initial.end() || it->second != engaged) flips.push_back(member_id);
  }
  std::ranges::sort(flips);
  return flips;
}

// How the final tie/strut sign check left the state.
enum class Settled : std::uint8_t {
  Kept,    // it switched nothing
  PDelta,  // re-solved in P-delta at the full load with the new set
  Linear,  // re-solved linearly with the new set: the P-delta re-solve failed
};

struct Settlement {
  Settled how = Settled::Kept;
  // The members the check switched off, in ascending id order.
  std::vector<std::uint32_t> switched;
};

// The P-delta re-solve at the full load from the state reached, with the
// engaged set the final check left: the Newton iteration of a load step at
// λ = 1, its passes repeated while the switching inside it takes further
// members off (it never switches one back on: the final check decided).
// False, with the state and the engaged set put back, when it does not
// converge.
std::expected<bool, std::string> resolve_in_pdelta(SolveState& s) {
  Snapshot before = take_snapshot(s);
  assembly::ActiveMap active = s.active;
  const FloorRecord floor = s.floor;
  const double ratio = s.last_ratio;
  const SecantGap gap = s.gap;
  support_utils::SupportReactionMap support_forces = s.support_forces;
  std::vector<support_utils::SpringEntry> springs = s.springs_in_use;
  const std::uint32_t multiplier = s.multiplier;
  s.step = s.total_steps;
  s.lambda = 1.0;
  s.f_step = s.f;
  s.floor = FloorRecord{};
  // A state handed over by the corotational phase is a full displacement.
  if (s.rigid_path()) s.u_r = full_to_reduced(*s.elimination, s.u);
  // A failing iteration asks for a finer subdivision, which a solve at the
  // full load does not have: with the multiplier at 1 the request ends the
  // re-solve instead of the whole solve.
  s.multiplier = 1;
  clear_step_caches(s);
  std::vector<Signature> seen{signature_of(s.active)};
  bool converged = false;
  for (std::uint32_t pass = 0; pass < kMaxPasses; ++pass) {
    auto outcome = run_step_iteration(s);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == RunOutcome::Converged) {
      converged = s.u.allFinite();
      break;
    }
    if (*outcome != RunOutcome::ActiveSetChanged) break;
    Signature signature = signature_of(s.active);
    if (std::ranges::find(seen, signature) != seen.end()) break;
    seen.push_back(std::move(signature));
  }
  s.multiplier = multiplier;
  clear_step_caches(s);
  solve_debug("  re-solve in P-delta after the final sign check: {}", converged ? "converged" : "not converged");
  if (converged) return true;
  restore(s, std::move(before));
  s.active = std::move(active);
  s.floor = floor;
  s.last_ratio = ratio;
  s.gap = gap;
  s.support_forces = std::move(support_forces);
  s.springs_in_use = std::move(springs);
  return false;
}

// The tie/strut sign check at the final state. When it switches members
// off, the state is re-solved in P-delta at the full load with the new set,
// so that the forces recovered from it balance the load on the displaced
// geometry; when that does not converge, it is re-solved linearly with the
// new set. A state solved with large rotations is judged by its members'
// chords.
std::expected<Settlement, std::string> settle_tie_struts(SolveState& s, bool corotational) {
  const KELD& model = s.model;
  const active_set::AxialMeasure measure =
      corotational ? active_set::AxialMeasure::Chord : active_set::AxialMeasure::Undeformed;
  const assembly::ActiveMap checked = s.active;
  if (!active_set::finalize_tie_strut_consistency(model, s.u, s.active, s.context.materials_by_id,
                                                  s.context.sections_by_id, measure)) {
    return Settlement{};
  }
  Settlement out;
  out.switched = engagement_flips(checked, s.active);
  auto resolved = resolve_in_pdelta(s);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (*resolved) {
    out.how = Settled::PDelta;
    return out;
  }
  out.how = Settled::Linear;
  auto k = assembly::assemble_stiffness(model, {.active = &s.active,
                                                .support_springs = true,
                                                .released = &s.carried.released_contact_dofs,
                                                .stand_ins = &s.stand_ins});
  if (!k) return std::unexpected(std::move(k.error()));
  if (s.rigid_path()) {
    auto solved = constraints::solve_constrained_linear_system(model, *k, s.f, s.elimination, std::nullopt,
                                                               "Reduced stiffness singular in finalization.");
    if (!solved) return std::unexpected(std::move(solved.error()));
    s.u = std::move(*solved);
  } else {
    auto solved = sparse::solve_sparse_system(*k, s.f, s.constrained);
    if (!solved || !solved->allFinite()) return std::unexpected(std::string("Stiffness singular in finalization (sparse path)."));
    s.u = solved->col(0);
  }
  return out;
}

std::optional<SolverMessage> hinge_secant_warning(const SecantGap& gap) {
  const bool first = gap.plateau_gap > 1e-10;
  const bool second = !first && gap.curve_gap > 0.05;
  if (!first && !second) return std::nullopt;
  const double pct = (first ? gap.plateau_gap : gap.curve_gap) * 100.0;
  const std::optional<HingeDofKey>& connector = first ? gap.plateau_connector : gap.curve_connector;
  return SolverMessage{
      std::string(kHingeSecantNotSettledCode),
      fmt::format(kHingeSecantNotSettledText,
                  base::Fixed{pct, 1}, connector_sentence(connector, pct))};
}

std::optional<SolverMessage> corotational_warning(const CorotationalPhase& phase) {
  if (phase.requested && !phase.ran) {
    return SolverMessage{
        std::string(kCorotationalNotUsedCode),
        std::string(kCorotationalCablesText)};
  }
  if (phase.ran && !phase.converged) {
    return SolverMessage{
        std::string(kCorotationalNotUsedCode),
        std::string(kCorotationalNotConvergedText)};
  }
  return std::nullopt;
}

std::optional<SolverMessage> frozen_warning(const StepLoopResult& flags) {
  if (!flags.frozen) return std::nullopt;
  return SolverMessage{
      std::string(kActiveSetFrozenCode),
      fmt::format(kActiveSetFrozenText,
                  flags.frozen_unconverged ? kActiveSetFrozenUnconvergedText
                                           : std::string_view{})};
}

std::optional<SolverMessage> flip_warning(const std::vector<std::uint32_t>& flips) {
  if (flips.empty()) return std::nullopt;
  return SolverMessage{
      std::string(kUnilateralEngagementFlipCode),
      fmt::format(kUnilateralEngagementFlipText,
                  format_ids(flips, ", "))};
}

// Axes the IN_PLANE_ONLY rule left out of P-delta although the solved
// state moves along them.
std::optional<SolverMessage> dropped_axes_warning(const SolveState& s) {
  const std::vector<std::pair<std::string, double>> axes =
      dropped_axes_in_use(s.model, s.u, s.context.layout->node_dofs());
  if (axes.empty()) return std::nullopt;
  std::string names;
  std::string shares;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    const std::string_view separator = i == 0 ? "" : i + 1 == axes.size() ? " and " : ", ";
    names += fmt::format("{}{}", separator, axes[i].first);
    shares += fmt::format("{}{}: {} %", i == 0 ? "" : ", ", axes[i].first, base::Fixed{100.0 * axes[i].second, 1});
  }
  return SolverMessage{std::string(kPdeltaAxesDroppedCode), fmt::format(kPdeltaAxesDroppedText, names, shares)};
}

// The warning on a state the final check changed and the P-delta re-solve
// could not bring to equilibrium.
std::optional<SolverMessage> linear_resolve_warning(const Settlement& settled) {
  if (settled.how != Settled::Linear) return std::nullopt;
  return SolverMessage{std::string(kTieStrutResolvedLinearlyCode),
                       fmt::format(kTieStrutResolvedLinearlyText, format_ids(settled.switched, ", "))};
}

// The warnings of the solve, in the order they are reported.
std::vector<SolverMessage> solve_warnings(const SolveState& s, const CorotationalPhase& corotational,
                                          const StepLoopResult& flags, const Settlement& settled, bool converged,
                                          const std::vector<std::uint32_t>& flips) {
  std::vector<SolverMessage> warnings;
  const auto add = [&](std::optional<SolverMessage> m) {
    if (m) warnings.push_back(std::move(*m));
  };
  if (converged) add(hinge_secant_warning(s.gap));
  add(corotational_warning(corotational));
  add(frozen_warning(flags));
  add(linear_resolve_warning(settled));
  add(residual_floor_warning(s.floor, s.tolerance_eff));
  add(moment_rotation_end_of_range_warning(s.model, s.hinge_forces));
  add(flip_warning(flips));
  add(dropped_axes_warning(s));
  return warnings;
}

void log_timing(const PerfCounters& p, Clock::time_point clock_start) {
  if (!solve_debug_enabled()) return;
  const std::int64_t total = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clock_start).count();
  solve_debug("PERF solve_second_order_common: total={}ms | Ke_asm={}ms({}hit/{}miss) Kg_asm={}ms sp_add={}ms "
              "fint={}ms({}calls) cholesky={}ms({}fact+{}bsub) penalty={}ms linesearch={}ms",
              total, ms(p.ke_ns), p.hits, p.misses, ms(p.kg_ns), ms(p.sp_add_ns), ms(p.fint_ns), p.fint_calls,
              ms(p.cholesky_ns), p.factorisations, p.back_substitutions, ms(p.penalty_ns), ms(p.linesearch_ns));
}

// The finalisation: the tie/strut sign check, the hinge state left in
// `state`, the errors and warnings of the final state, its reactions and
// member results, and the record with its diagnostics (the solve time
// counted from `clock_start`).
std::expected<solver_state::SolvedState, std::string> finalise(SolveState& s, solver_state::SolverState& state,
                                                               const StartState& start, const StepLoopResult& flags,
                                                               const CorotationalPhase& corotational, std::string name,
                                                               Clock::time_point clock_start) {
  auto settled = settle_tie_struts(s, corotational.converged);
  if (!settled) return std::unexpected(std::move(settled.error()));
  // A state the sign check changed is re-solved in P-delta (after a
  // corotational solve too): a P-delta result, its floor record the
  // re-solve's own. Where that re-solve failed, the state is the linear
  // solve of the final engaged set: its forces and reactions are recovered
  // as that solve's, so that they balance the load it was solved for, and it
  // is no converged second-order result.
  const bool resolved_linearly = settled->how == Settled::Linear;
  const bool corotational_reported = corotational.converged && settled->how == Settled::Kept;
  const bool converged =
      !resolved_linearly &&
      (corotational.ran ? corotational.converged && !s.floor.set : !flags.frozen_unconverged && !s.floor.set);
  state.hinge_secant_state = s.hinge_state;
  if (s.has_hinge_curves && !corotational_reported) {
    // The warning on unsettled secants speaks of the state reported: its
    // hinges read afresh at its forces, not the first reading of the last
    // iterate (taken before the hinges settled there). A corotational
    // state was read so by its phase.
    HingeSecantState probe = s.hinge_state;
    const hinge_and_release_operations::HingeForceMap forces =
        extract_member_hinge_forces(s.model, s.u, s.hinge_forces, probe, s.selector, true);
    s.gap = relax_hinge_secants(s.model, forces, probe);
  }
  // A state that is not finite is no equilibrium, whatever the ratios said.
  if (!s.u.allFinite()) return std::unexpected(std::string(constraints::kNonFiniteSolution));

  auto final_state = final_state_errors(s, flags, corotational_reported);
  if (!final_state) return std::unexpected(std::move(final_state.error()));
  std::vector<SolverMessage>& errors = final_state->errors;
  const std::vector<std::uint32_t> flips = engagement_flips(start.initial_active, s.active);
  std::vector<SolverMessage> warnings = solve_warnings(s, corotational, flags, *settled, converged, flips);

  state.member_hinge_forces = s.hinge_forces;

  const ResultType kind = s.selector;
  const results::SolvedAs solved_as{.second_order = !resolved_linearly,
                                    .corotational = corotational_reported};
  auto recovered = reactions::compose_support_reaction_vector_equilibrium_with_forces(
      s.model, state, kind, s.u, s.active, solved_as, reactions::OneWayReactions::Clamped, s.support_forces,
      s.hinge_forces);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  auto built = results::build_results_record(s.model, state, std::move(name), kind, s.u, recovered->reactions,
                                             s.active, solved_as, std::move(recovered->member_results));
  if (!built) return std::unexpected(std::move(built.error()));
  Results& entry = *built;
  entry.outcome.displaced_geometry = true;
  entry.outcome.large_rotations = corotational_reported;
  entry.outcome.failure_reported = !errors.empty();
  for (SolverMessage& m : errors) entry.errors_and_warnings.errors.push_back(std::move(m));
  for (SolverMessage& m : warnings) entry.errors_and_warnings.warnings.push_back(std::move(m));

  SolverDiagnostics diagnostics;
  diagnostics.iterations = s.iterations;
  diagnostics.solve_time_ms = std::chrono::duration<double, std::milli>(Clock::now() - clock_start).count();
  diagnostics.converged = converged && !final_state->no_equilibrium;
  diagnostics.residual_norm = s.last_ratio;
  diagnostics.analysis_method = corotational_reported ? kCorotationalMethod : kPDeltaMethod;
  if (!flips.empty()) diagnostics.unilateral_engagement_flips = flips;
  entry.solver_diagnostics = std::move(diagnostics);
  log_timing(s.perf, clock_start);
  return solver_state::SolvedState{std::move(entry), std::move(s.u), std::move(s.active), std::move(s.hinge_forces)};
}

}  // namespace

std::optional<SolverMessage> residual_floor_warning(const FloorRecord& floor, double tolerance_eff) {
  if (!floor.set) return std::nullopt;
  const std::string ratio = base::exponent(floor.ratio, 2);
  const std::string tolerance = base::exponent(tolerance_eff, 1);
  const std::string lambda = base::fixed(floor.lambda, 4);
  return SolverMessage{
      std::string(kResidualFloorCode),
      floor.round_off && floor.ratio <= 0.01
          ? fmt::format(
                kResidualRoundingFloorText,
                ratio, tolerance, floor.step, lambda)
          : fmt::format(
                kResidualStalledText,
                ratio, tolerance, floor.step, lambda)};
}

std::expected<Results, std::string> solve_second_order_common(KELD& model, solver_state::SolverState& state,
                                                              Eigen::VectorXd f, std::string name,
                                                              bool is_combination, std::uint32_t id,
                                                              std::uint32_t max_iterations,
                                                              std::optional<Eigen::VectorXd> predictor,
                                                              std::optional<assembly::ActiveMap> warm_active_map) {
  auto solved = solve_second_order(model, state, std::move(f), std::move(name), is_combination, id, max_iterations,
                                   std::move(predictor), std::move(warm_active_map));
  if (!solved) return std::unexpected(std::move(solved.error()));
  return results::store_results(model, std::move(solved->result));
}

std::expected<solver_state::SolvedState, std::string> solve_second_order(
    KELD& model, solver_state::SolverState& state, Eigen::VectorXd f, std::string name, bool is_combination,
    std::uint32_t id,
    std::uint32_t max_iterations, std::optional<Eigen::VectorXd> predictor,
    std::optional<assembly::ActiveMap> warm_active_map) {
  const auto clock_start = Clock::now();

  apply_pdelta_mode(model);
  state.hinge_secant_state = HingeSecantState{};
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  if (f.size() != static_cast<Eigen::Index>(context.layout->number_of_dofs())) {
    throw std::logic_error("Matrix index out of bounds.");
  }
  auto constraints =
      first_order::choose_constraints(model, state.released_contact_dofs, rigid_graph::LinkForcesWork::OnTurnsAcross);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  const ResultType kind = is_combination ? ResultType::load_combination(id) : ResultType::load_case(id);

  // Built after the P-delta mode is applied, from the model the solve reads.
  const assembly::StandInTable stand_ins(model, context);
  SolveState s(model, state, context, stand_ins);
  s.selector = kind;
  s.offset_span_forces = loads::offset_member_span_forces(model, kind, loads::hinge_load_state(state));
  auto start = set_up_state(s, *constraints, max_iterations, std::move(f), std::move(predictor),
                            std::move(warm_active_map));
  if (!start) return std::unexpected(std::move(start.error()));

  StepLoopResult flags;
  std::optional<WalkContact> contact;
  if (has_one_way_supports(model.model)) contact.emplace(WalkContact{state, *constraints, std::nullopt});
  auto stepped = run_load_steps(s, start->base_steps, start->path, flags, contact ? &*contact : nullptr);
  // A walk that stopped or failed past a change of the contact it had not
  // yet accepted a state after has met its limit at that change.
  if (contact && contact->pending && (!stepped || flags.stopped_past_critical)) {
    stepped = stop_at_contact_change(s, *contact, flags);
  }
  if (!stepped) return std::unexpected(std::move(stepped.error()));

  // The corotational phase solves the load afresh and replaces the state;
  // the P-delta path's end state is judged before it goes.
  if (s.unstable_step == 0 && corotational_correction_runs(model)) {
    auto past = past_critical_at(s, false);
    if (!past) return std::unexpected(std::move(past.error()));
    if (*past) s.unstable_step = s.total_steps;
  }

  // A walk stopped short of the full load past the critical load reports
  // the state it reached: there is no equilibrium under the full load for
  // a large-rotation correction to find.
  auto corotational = flags.stopped_past_critical
                          ? std::expected<CorotationalPhase, std::string>(CorotationalPhase{})
                          : run_corotational_phase(s, start->base_steps,
                                                   has_distributed_loads(model, is_combination, id));
  if (!corotational) return std::unexpected(std::move(corotational.error()));
  return finalise(s, state, *start, flags, *corotational, std::move(name), clock_start);
}

}  // namespace keld::second_order
