#include "analysis/second_order/second_order_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/constrained_dofs.h"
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
#include "base/cancellation.h"
#include "base/number_format.h"
#include "functions/sparse/combo_symbolic.h"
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

// The reduced vector of the retained DOFs' values.
Eigen::VectorXd full_to_reduced(const rigid_graph::RigidElimination& elimination, const Eigen::VectorXd& u) {
  Eigen::VectorXd u_r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(elimination.C.ncols()));
  for (const auto& [full, reduced] : elimination.full_to_reduced) {
    if (full < static_cast<std::uint64_t>(u.size())) {
      u_r(static_cast<Eigen::Index>(reduced)) = u(static_cast<Eigen::Index>(full));
    }
  }
  return u_r;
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
  } else if (has_cable_members(s.model.model)) {
    // u0 stays zero and the active map as set up.
  } else if (auto state = first_order::first_order_predictor_state(s.model, f, s.carried.released_contact_dofs)) {
    u0 = state->u;
    if (s.has_support_curves) {
      auto springs_at_zero =
          support_utils::collect_support_spring_entries_with_forces(s.model.model, s.model.model.nodal_supports, nullptr,
                                                                    s.carried.released_contact_dofs);
      auto f_int = compute_internal_force_vector_with_forces_and_hinges_ctx(
          s.model, s.context, state->u, state->active, false, {}, {}, s.hinge_state, s.carried.released_contact_dofs,
          s.carried.self_weight_factor, {}, &s.stand_ins);
      if (f_int && springs_at_zero) {
        const support_utils::SupportReactionMap forces =
            reactions::extract_support_node_forces_at_state(s.model, *f_int, state->u, *springs_at_zero);
        auto k = assembly::assemble_stiffness(s.model, {.active = &state->active, .stand_ins = &s.stand_ins});
        if (!k) return std::unexpected(std::move(k.error()));
        auto springs =
            support_utils::collect_support_spring_entries_with_forces(s.model.model, s.model.model.nodal_supports, &forces,
                                                                      s.carried.released_contact_dofs);
        if (!springs) return std::unexpected(std::move(springs.error()));
        if (!springs->empty()) {
          std::vector<std::pair<std::size_t, double>> diagonal;
          for (const support_utils::SpringEntry& e : *springs) diagonal.emplace_back(e.dof, e.stiffness);
          *k = sparse::sparse_add_diagonal(*k, diagonal);
        }
        if (s.rigid_path()) {
          auto solved = constraints::solve_constrained_linear_system(s.model, *k, f, s.elimination, std::nullopt, "");
          if (solved) u0 = std::move(*solved);
        } else {
          auto held = constraints::collect_constrained_dofs_full(s.model, s.carried.released_contact_dofs);
          if (!held) return std::unexpected(std::move(held.error()));
          if (auto solved = sparse::solve_sparse_system(*k, f, *held); solved && solved->allFinite()) {
            u0 = solved->col(0);
          }
        }
      }
    }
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

struct Snapshot {
  Eigen::VectorXd u_r;
  Eigen::VectorXd u;
  Eigen::VectorXd f;
  HingeSecantState hinge_state;
  hinge_and_release_operations::HingeForceMap hinge_forces;
};

Snapshot take_snapshot(const SolveState& s) { return {s.u_r, s.u, s.f, s.hinge_state, s.hinge_forces}; }

void restore(SolveState& s, Snapshot snapshot) {
  s.u_r = std::move(snapshot.u_r);
  s.u = std::move(snapshot.u);
  s.f = std::move(snapshot.f);
  s.hinge_state = std::move(snapshot.hinge_state);
  s.hinge_forces = std::move(snapshot.hinge_forces);
}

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

// Whether the state u is at or past the critical load, judged by the
// tangent of the formulation that produced it on the solve's constraint
// path; slack ties and struts add nothing to the tangent, and a sway that
// engages them is held by them.
//
// A P-delta tangent K_e + K_g that has no Cholesky factor while its elastic
// part K_e has one has lost its definiteness to the axial forces: the load
// is at or past the critical one. The factorisation is backward stable, so
// this holds on the matrix's own round-off, however stiff the rigid
// stand-ins beside the buckling members (a shift of the diagonal taken from
// the stiffest member would hide them). Only where K_e has no factor either
// (ties at their slack stiffness, a mechanism of its own) is the tangent
// judged by a diagonal shift; the same after a corotational solve, whose
// tangent has no elastic part of its own (its small-displacement operator
// would see a fictitious axial shortening at large rotations).
std::expected<bool, std::string> past_critical_at(const SolveState& s, bool corotational) {
  if (!corotational && tangent_known_definite(s)) return false;
  const KELD& model = s.model;
  assembly::StiffnessRequest request{.active = &s.active,
                                     .hinge_state = &s.hinge_state,
                                     .self_weight_factor = s.carried.self_weight_factor,
                                     .span_forces = step_span_forces(s),
                                     .support_springs = true,
                                     .released = &s.carried.released_contact_dofs,
                                     .stand_ins = &s.stand_ins,
                                     .geometric_pattern = true};
  if (!corotational) request.displacement.emplace(s.u);
  auto k = corotational ? assemble_corotational_tangent_stiffness_sparse_ctx(model, s.context, s.u, s.active,
                                                                             s.support_forces, s.hinge_forces,
                                                                             s.hinge_state,
                                                                             s.carried.released_contact_dofs,
                                                                             step_span_forces(s), &s.stand_ins)
                        : assembly::assemble_stiffness(model, request);
  if (!k) return std::unexpected(std::move(k.error()));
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

// Judges the state a load step reached when a fresh tangent of the step
// had no Cholesky factor (a tangent that factorises is positive definite:
// nothing to judge). The first step found past the critical load is kept:
// a later state, or the corotational phase, does not undo it.
std::expected<void, std::string> judge_step(SolveState& s) {
  if (!s.tangent_not_factored || s.unstable_step != 0) return {};
  auto past = past_critical_at(s, false);
  if (!past) return std::unexpected(std::move(past.error()));
  if (*past) {
    s.unstable_step = s.step;
    solve_debug("  step {}/{}: tangent indefinite at the accepted state \u2192 past the critical load", s.step,
                s.total_steps);
  }
  return {};
}

// The first-order state under the full load, with its engaged set. Its
// axial forces are those the load sets up along the path λ·f to first
// order, so the tangent along the path is K_e + λ K_g of that state; the λ
// that keep it positive definite form an interval about 0, so it stays
// definite for every λ ≤ 1 exactly when it is at λ = 1. One judgement at
// the full load then says whether the path crosses the critical load,
// however large the lateral load and wherever the walk's later states go: a
// P-delta state far out on the swayed branch, or the buckled shape a
// corotational solve settles in, has a definite tangent again.
//
// A walk that starts from the first-order predictor has that state at hand.
// One that starts from the caller's state (a combination from its cases'
// solutions, which are second-order ones, or nothing like the first-order
// state where they went past a limit) finds it when it is first needed,
// so that the verdict does not depend on how the walk was started.
struct LoadPathStart {
  std::optional<active_set::PredictorState> state;
  // No cables: their linear stiffness is that of the chord alone, so no
  // first-order state of theirs says anything about the path.
  bool usable = false;
  bool judged = false;
};

// Judges the load path once, when a tangent of the walk had no Cholesky
// factor or a step failed (below the critical load every tangent
// factorises: nothing to judge). A path found past the critical load marks
// the current step.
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

struct StepLoopResult {
  bool frozen = false;
  bool frozen_unconverged = false;
  // The walk could not reach the full load and stopped at the last accepted
  // step, at `lambda_reached`, the load path having been found past the
  // critical load.
  bool stopped_past_critical = false;
  double lambda_reached = 0.0;
};

// Where the walk stands: whether its state is that of an accepted load
// step, and that step's load factor.
struct WalkPoint {
  bool accepted = false;
  double lambda = 0.0;
};

// The stiffness of the load path itself, load factor per displacement: that
// of the first accepted step of a walk (from the unloaded state) and that
// of its last one. Near a limit point of the path the last falls towards
// zero: the sway grows ever faster with the load (a portal at 0.89 of a
// limit it meets at 0.9 moves 50 % more over its last percent of load than
// over the first half of it).
class PathStiffness {
 public:
  void restart() { *this = PathStiffness{}; }

  void accept(double lambda, const Eigen::VectorXd& u) {
    if (!last_u_) {
      const double size = u.norm();
      if (size > 0.0 && lambda > 0.0) initial_ = lambda / size;
    } else if (lambda > last_lambda_) {
      const double moved = (u - *last_u_).norm();
      if (moved > 0.0) latest_ = (lambda - last_lambda_) / moved;
    }
    last_lambda_ = lambda;
    last_u_ = u;
  }

  // The last step's stiffness over the first's; nothing before two steps.
  [[nodiscard]] std::optional<double> share() const {
    if (!initial_ || !latest_ || !std::isfinite(*initial_) || !std::isfinite(*latest_)) return std::nullopt;
    return *latest_ / *initial_;
  }

 private:
  std::optional<double> initial_;
  std::optional<double> latest_;
  double last_lambda_ = 0.0;
  std::optional<Eigen::VectorXd> last_u_;
};

// A walk whose finest subdivision fails where its path has kept less than
// this share of its first stiffness has met a limit of the path, not a
// weakness of the iteration: the equilibrium it looks for lies past the
// load the path can carry.
constexpr double kPathLimitShare = 0.1;

// A step that failed, the state put back to the last accepted one: past the
// critical load of the load path no finer subdivision finds the
// equilibrium, so the walk stops there (true), once it has accepted a load
// step: a walk that failed its first step (one from the caller's state, at
// the full load at once) subdivides until it reaches one, or can subdivide
// no further.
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

// At the finest subdivision a step that fails ends the walk: as above; at
// the accepted step where the path has all but lost its stiffness (a limit
// of the path before the full load); or with `error`.
std::expected<void, std::string> end_of_refinement(SolveState& s, LoadPathStart& start, const WalkPoint& at,
                                                   const PathStiffness& path, StepLoopResult& flags,
                                                   std::string error) {
  auto stops = stops_past_critical(s, start, at, flags);
  if (!stops) return std::unexpected(std::move(stops.error()));
  if (*stops) return {};
  const std::optional<double> share = path.share();
  if (at.accepted && share && *share < kPathLimitShare) {
    s.unstable_step = std::max(s.step, 1U);
    flags.stopped_past_critical = true;
    flags.lambda_reached = at.lambda;
    solve_debug("  step {}/{} failed with the path at {:.3e} of its first stiffness \u2192 a limit at \u03bb = {}",
                s.step, s.total_steps, *share, at.lambda);
    return {};
  }
  return std::unexpected(std::move(error));
}

// The load steps with their active-set passes, refined until every step is
// accepted or the finest subdivision fails.
std::expected<void, std::string> run_load_steps(SolveState& s, std::uint32_t base_steps, LoadPathStart& start,
                                                StepLoopResult& flags) {
  WalkPoint at;
  PathStiffness path;
  for (;;) {
    s.total_steps = s.multiplier * base_steps;
    clear_step_caches(s);
    // A refined walk goes on from the step it last accepted, which lies on
    // the finer subdivision too: the path below it is walked already, and
    // walking it again from the start would only cost the finer steps'
    // iterations (near a limit, most of the time of a failing walk).
    std::uint32_t first = 1;
    if (at.accepted) {
      first = static_cast<std::uint32_t>(std::lround(at.lambda * static_cast<double>(s.total_steps))) + 1;
    } else {
      path.restart();
    }
    bool restart = false;
    for (std::uint32_t step = first; step <= s.total_steps && !restart; ++step) {
      base::throw_if_interrupted();
      s.step = step;
      s.lambda = static_cast<double>(step) / static_cast<double>(s.total_steps);
      s.f_step = s.lambda * s.f;
      Snapshot snapshot = take_snapshot(s);
      s.tangent_not_factored = false;
      std::vector<Signature> seen{signature_of(s.active)};
      bool accepted = false;
      for (std::uint32_t pass = 0; pass < kMaxPasses && !accepted && !restart; ++pass) {
        auto outcome = run_step_iteration(s);
        if (!outcome) {
          if (s.multiplier < kMaxSubstepMultiplier) return std::unexpected(std::move(outcome.error()));
          restore(s, std::move(snapshot));
          return end_of_refinement(s, start, at, path, flags, std::move(outcome.error()));
        }
        // A state that stopped short of equilibrium with a force out of
        // balance (no round-off) is no answer while a finer step may still
        // reach one: it fails the step. At the finest subdivision it stands,
        // reported as it is, unless the path has all but lost its stiffness
        // there: then the load is past the path's limit.
        if (*outcome == RunOutcome::Converged && s.floor.set && !s.floor.round_off && s.floor.step == step) {
          if (s.multiplier < kMaxSubstepMultiplier) {
            s.floor.set = false;
            outcome = RunOutcome::NotConverged;
          } else if (const std::optional<double> share = path.share();
                     at.accepted && share && *share < kPathLimitShare) {
            restore(s, std::move(snapshot));
            s.floor.set = false;
            return end_of_refinement(s, start, at, path, flags, std::string());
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
            restore(s, std::move(snapshot));
            if (auto stops = stops_past_critical(s, start, at, flags); !stops || *stops) {
              if (!stops) return std::unexpected(std::move(stops.error()));
              return {};
            }
            if (s.multiplier >= kMaxSubstepMultiplier) {
              return end_of_refinement(
                  s, start, at, path, flags,
                  fmt::format("Second-order: step {}/{} did not converge and max substepping reached.{}", step,
                              s.total_steps, hinge_blame(s.gap, s.gap.plateau_gap)));
            }
            const std::uint32_t old_total = s.total_steps;
            s.multiplier *= 2;
            solve_debug("  step {}/{} failed \u21d2 refining substeps to {}", step, old_total, s.multiplier * base_steps);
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
      }
      if (!accepted && !restart) {
        restore(s, std::move(snapshot));
        if (s.multiplier >= kMaxSubstepMultiplier) {
          return end_of_refinement(
              s, start, at, path, flags,
              fmt::format("Second-order: step {}/{} active-set outer loop did not converge; max substepping reached",
                          step, s.total_steps));
        }
        const std::uint32_t old_total = s.total_steps;
        s.multiplier *= 2;
        solve_debug("  step {}/{}: active-set outer loop hit limit \u21d2 refining substeps to {}", step, old_total,
                    s.multiplier * base_steps);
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

std::string format_ids(const std::vector<std::uint32_t>& ids, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += separator;
    out += std::to_string(ids[i]);
  }
  return out;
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
    const hinge_and_release_operations::HingeForceMap forces =
        extract_member_hinge_forces(model, s.u, s.hinge_forces, s.hinge_state, s.selector, true);
    HingeSecantState probe = s.hinge_state;
    const SecantGap gap = relax_hinge_secants(model, forces, probe);
    if (gap.curve_gap > s.gap.curve_gap) {
      s.gap.curve_gap = gap.curve_gap;
      s.gap.curve_connector = gap.curve_connector;
    }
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

// The errors of the final state, and whether that state is no equilibrium
// to use (a mechanism, or the wrong branch past the critical load), however
// closely the iteration met it.
struct FinalStateErrors {
  std::vector<SolverMessage> errors;
  bool no_equilibrium = false;
};

// Connectors that failed (a mechanism when the displacement outgrows the
// model), else a state past the critical load: on the load path, or at
// the final state.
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
      std::string text = wrong_branch ? std::string(kSecondOrderInstabilityText)
                                      : std::string(kSecondOrderPastCriticalText);
      // The state the stopped walk reached, when it is the one reported.
      if (flags.stopped_past_critical && !corotational_reported) {
        text = fmt::format(kSecondOrderLimitReachedText, base::fixed(flags.lambda_reached, 4));
      }
      errors.push_back(SolverMessage{std::string(kSecondOrderInstabilityCode), std::move(text)});
    }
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
  auto constraints = first_order::choose_constraints(model, state.released_contact_dofs);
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
  if (auto stepped = run_load_steps(s, start->base_steps, start->path, flags); !stepped) {
    return std::unexpected(std::move(stepped.error()));
  }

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
