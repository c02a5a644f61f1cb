#pragma once

// The verdicts of a second-order walk, together: whether a state is past
// the critical load (its own tangent, every hinge and support curve at its
// slope), whether the load path is (its first-order tangent at the full
// load), where a walk that cannot go on has met a limit of its path, and
// the errors the final state carries. The load steps (second_order_solve)
// ask; nothing here walks.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/active_set/predictors.h"
#include "analysis/second_order/newton_iteration.h"
#include "models/results/results.h"

namespace keld::second_order {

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
      sway_per_load_ = (u - *last_u_).cwiseAbs().maxCoeff() / (lambda - last_lambda_);
    }
    last_lambda_ = lambda;
    last_u_ = u;
  }

  // The last accepted step's stiffness; nothing before two steps.
  [[nodiscard]] std::optional<double> latest() const { return latest_; }

  // The largest displacement of the last accepted step per load factor it
  // gained; nothing before two steps.
  [[nodiscard]] std::optional<double> sway_per_load() const { return sway_per_load_; }

  // The last step's stiffness over the first's; nothing before two steps.
  [[nodiscard]] std::optional<double> share() const {
    if (!initial_ || !latest_ || !std::isfinite(*initial_) || !std::isfinite(*latest_)) return std::nullopt;
    return *latest_ / *initial_;
  }

 private:
  std::optional<double> initial_;
  std::optional<double> latest_;
  std::optional<double> sway_per_load_;
  double last_lambda_ = 0.0;
  std::optional<Eigen::VectorXd> last_u_;
};

// Whether a load step that converged, in a model whose stiffness follows
// its hinges and support curves, passed over a limit of its path: Newton's
// method can cross a stretch where the path falls and land on a later
// branch that rises again (a support curve that softens, then holds), both
// ends stable. A step whose path stiffness (load factor per displacement)
// fell below kStepSofter of the step before it, or whose increment departs
// from the tangent's prediction (kStepDeparts), has the configurations
// between its two ends judged, every hinge and curve as it is there, at
// points of the straight segment; one whose tangent has lost its
// definiteness says the step crossed a limit. Where support curves are
// driven by another component, the state the step reached is judged first.
// The state and its hinges and support forces are put back.
[[nodiscard]] std::expected<bool, std::string> step_crossed_limit(SolveState& s, const Eigen::VectorXd& u_start,
                                                                  double lambda_start, const PathStiffness& path);
constexpr double kStepSofter = 0.5;
constexpr int kSegmentSamples = 8;
// A step whose converged increment departs from the one the tangent at its
// start predicts by more than this share of the prediction (in size or
// direction) is judged so too, at as many points as the increment holds
// predictions, kSegmentSamples at least and kMaxSegmentSamples at most.
constexpr double kStepDeparts = 1.0;
constexpr int kMaxSegmentSamples = 256;

// At the finest subdivision, a step that crossed a limit ends the walk at
// the last accepted step (`at`); `judged` says what found the limit.
void stop_at_crossed_limit(SolveState& s, const WalkPoint& at, StepLoopResult& flags,
                           SolveState::LimitJudged judged = SolveState::LimitJudged::StateTangent);

// A walk whose finest subdivision fails where its path has kept less than
// this share of its first stiffness has met a limit of the path, not a
// weakness of the iteration, in a model whose stiffness follows nothing but
// its geometry: there the path softens only as its tangent does. Where
// hinges yield or supports soften, the path keeps a small share of its
// first stiffness and stays stable: only the state's tangent judges.
constexpr double kPathLimitShare = 0.1;

// Whether the path's own stiffness judges a limit so: in a model whose
// stiffness follows nothing but its geometry, and in one whose only curves
// are support curves driven by another component, whose secants stay
// definite past the limit that the change of their drivers and of the
// axial forces brings.
[[nodiscard]] bool path_stiffness_judges(const SolveState& s);

// Whether, in a model whose stiffness follows its hinges and support
// curves, the rest of the load (from `lambda` to the full load) would move
// it further than it is large at the rate of the path's last accepted
// step. At the finest subdivision a walk that fails there has met a limit
// of its path: it gains load only by a sway that outgrows the model, its
// tangent definite all the way (yielded beam hinges leave a portal's
// columns just short of their critical load, and the sway creeps towards
// it over metres for the last ten-thousandth of the load). A path that
// would stiffen again beyond is reported at its first maximum, as one that
// passes a limit and recovers.
[[nodiscard]] bool rest_outgrows_model(const SolveState& s, const PathStiffness& path, double lambda);

// The errors of the final state, and whether that state is no equilibrium
// to use (a mechanism, or the wrong branch past the critical load), however
// closely the iteration met it.
struct FinalStateErrors {
  std::vector<SolverMessage> errors;
  bool no_equilibrium = false;
};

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
[[nodiscard]] std::expected<bool, std::string> past_critical_at(const SolveState& s, bool corotational);

// Judges the state a load step reached when a fresh tangent of the step
// had no Cholesky factor (a tangent that factorises is positive definite:
// nothing to judge). The first step found past the critical load is kept:
// a later state, or the corotational phase, does not undo it.
[[nodiscard]] std::expected<void, std::string> judge_step(SolveState& s);

// Judges the load path once, when a tangent of the walk had no Cholesky
// factor or a step failed (below the critical load every tangent
// factorises: nothing to judge). A path found past the critical load marks
// the current step.
[[nodiscard]] std::expected<void, std::string> judge_load_path(SolveState& s, LoadPathStart& start);

// A step that failed, the state put back to the last accepted one: past the
// critical load of the load path no finer subdivision finds the
// equilibrium, so the walk stops there (true), once it has accepted a load
// step: a walk that failed its first step (one from the caller's state, at
// the full load at once) subdivides until it reaches one, or can subdivide
// no further.
[[nodiscard]] std::expected<bool, std::string> stops_past_critical(SolveState& s, LoadPathStart& start,
                                                                   const WalkPoint& at, StepLoopResult& flags);

// Whether the tangent of the state as it stands, every hinge and support
// curve at its slope there, has lost its definiteness: the state is at or
// past a limit of the load path. A frame whose hinges yield or whose
// supports soften keeps a definite tangent however little of its first
// stiffness is left, and is no limit.
[[nodiscard]] std::expected<bool, std::string> state_tangent_lost(const SolveState& s);

// Whether the tangent of the state as it stands, every hinge, curve and
// one-way support as it is there, is positive definite: a state where it is
// not (a mechanism, or past a limit) is no stable equilibrium to walk on
// from.
[[nodiscard]] std::expected<bool, std::string> state_tangent_definite(const SolveState& s);

// At the finest subdivision a step that fails ends the walk: as above; at
// the accepted step where the walk has met a limit of the load path, the
// tangent of the state the failed step ended in (`ahead_lost`) or of the
// last accepted one having lost its definiteness; or with `error`.
[[nodiscard]] std::expected<void, std::string> end_of_refinement(SolveState& s, LoadPathStart& start,
                                                                 const WalkPoint& at, const PathStiffness& path,
                                                                 StepLoopResult& flags, std::string error,
                                                                 bool ahead_lost, bool outgrown = false);

// Whether the state a failing step ended in has moved further than the
// model is large: at the finest subdivision, a path that gains its last
// loads only by such displacements has met its limit.
[[nodiscard]] bool outgrew_model(const SolveState& s);
// The same at any subdivision.
[[nodiscard]] bool sway_outgrew_model(const SolveState& s);

// At the finest subdivision, whether a state of the failing step lost its
// tangent's definiteness: one of its iterates, whose tangent (every curve
// at its slope there) had no Cholesky factor, or the state it ended in
// (judged before the state is put back). A limit within the step is met
// so: the last accepted state's tangent is still definite.
[[nodiscard]] std::expected<bool, std::string> failed_state_lost(const SolveState& s);

// A load factor reached, with 4 decimals cut rather than rounded: a walk
// that stopped short of the full load never reads as having reached it.
[[nodiscard]] std::string load_factor_text(double lambda);

// Connectors that failed (a mechanism when the displacement outgrows the
// model), else a state past the critical load: on the load path, or at
// the final state.
[[nodiscard]] std::expected<FinalStateErrors, std::string> final_state_errors(const SolveState& s,
                                                                              const StepLoopResult& flags,
                                                                              bool corotational_reported);

// The ids joined by `separator`.
[[nodiscard]] std::string format_ids(const std::vector<std::uint32_t>& ids, std::string_view separator);

}  // namespace keld::second_order
