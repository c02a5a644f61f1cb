#pragma once
// The equilibrium work inside one second-order solve: the loads of the start
// state, and the step iteration run once per active-set pass of a load step
// (pass header, then one modified Newton-Raphson run on the
// Total-Lagrangian P-delta residual).
//
// One Newton loop over a constraint path chosen once per solve: the
// held-DOF path (supports by penalty on the sparse tangent, line search on
// the true residual, factor reuse) or the rigid-link path (rigid links
// eliminated, u = C u_r; the reduced tangent Cᵀ (K_s + Kg) C stays sparse,
// has its supports imposed exactly or by penalty, and is factorised afresh
// at every iteration).
//
// All state lives in `SolveState`, owned by the solve; nothing here keeps
// anything between solves or writes the document.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "analysis/second_order/internal_forces.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/rigid_graph/group_reactions.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/sparse/linear_solvers.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::second_order {

using active_set::Signature;
using active_set::signature_of;

// Times in nanoseconds and counts, printed on the solve's timing line.
struct PerfCounters {
  std::int64_t ke_ns = 0, kg_ns = 0, sp_add_ns = 0, fint_ns = 0, cholesky_ns = 0, penalty_ns = 0,
               linesearch_ns = 0;
  std::uint32_t hits = 0, misses = 0, fint_calls = 0, factorisations = 0, back_substitutions = 0;
};

// The last acceptance of a step at the residual floor.
struct FloorRecord {
  bool set = false;
  std::uint32_t step = 0;
  double lambda = 0.0;
  double ratio = 0.0;
  // The residual was judged the round-off of the internal forces; false: a
  // force out of balance that no direction lowered, the state no
  // equilibrium.
  bool round_off = true;
};

enum class RunOutcome { Converged, ActiveSetChanged, NotConverged, Refined };

// The largest substep multiplier: ten refinements of the base steps.
inline constexpr std::uint32_t kMaxSubstepMultiplier = 1024;

struct SolveState {
  // The curve hinges' rotations at the iterate before the current one: the
  // chords of hinges that crossed a corner since (hinge_tangent_state).
  HingeRotations hinge_rotations_before;
  SolveState(const KELD& model_, const solver_state::SolverState& carried_,
             const dof_layout::AssemblyContext& context_, const assembly::StandInTable& stand_ins_)
      : model(model_), carried(carried_), context(context_), stand_ins(stand_ins_) {}

  // ---- fixed for the solve
  const KELD& model;
  // What earlier solves left: the released one-way support components and
  // the self-weight factor are read from it; the hinge forces and secants
  // of this solve are its own (below).
  const solver_state::SolverState& carried;
  const dof_layout::AssemblyContext& context;
  // The stand-ins of the model's Rigid members under RigidMember, built
  // once for the solve and given to every assembly of it.
  const assembly::StandInTable& stand_ins;
  LoadSelector selector;
  // The rigid-link path when set; else `constrained` holds the held DOFs.
  const rigid_graph::RigidElimination* elimination = nullptr;
  // On the rigid-link path, the graph of the eliminated links, whose
  // forces get their P-delta term (functions/rigid_graph/link_geometric_stiffness.h).
  std::optional<rigid_graph::RigidGraph> links;
  // The support components that hold the links' supported nodes rigidly,
  // which the links' terms read; the one-way releases stay put for a solve.
  rigid_graph::HeldComponents links_held;
  std::vector<std::uint64_t> constrained;
  Eigen::VectorXd weights;
  double tolerance_eff = 1e-6;
  double switching_tolerance = 0.0;
  std::uint32_t max_iterations = 0;
  bool has_support_curves = false;
  bool has_hinge_curves = false;
  // Some support curve is driven by another component of its node's
  // reaction (a rotational spring by Fy).
  bool has_driven_support_curves = false;
  // And none by its own component.
  bool only_driven_support_curves = false;
  bool load_depends_on_state = false;
  // On the rigid-link path: whether the members' internal force at u is
  // K_s u + K_g u, judged once per solve at the first displaced state
  // (newton_iteration.cpp); none until then.
  std::optional<bool> member_force_is_products;

  // ---- the state that walks the load steps
  Eigen::VectorXd u;
  Eigen::VectorXd u_r;  // rigid-link path: the retained DOFs, u = C u_r
  Eigen::VectorXd f;    // load at factor 1 (may follow the state)
  Eigen::VectorXd f_step;
  // The span loads of the members with end offsets at factor 1, which
  // their arms carry with K u (loads::offset_member_span_forces).
  load_assembler::MemberSpanForces offset_span_forces;
  double lambda = 0.0;
  std::uint32_t step = 0;
  std::uint32_t total_steps = 0;
  std::uint32_t multiplier = 1;
  assembly::ActiveMap active;
  HingeSecantState hinge_state;
  hinge_and_release_operations::HingeForceMap hinge_forces;
  SecantGap gap;
  FloorRecord floor;
  std::uint32_t iterations = 0;
  double last_ratio = 0.0;
  // In a model whose stiffness follows its hinges and curves, the
  // increment the tangent at the current load step's start predicts (its
  // first Newton direction); none before the step's first iteration.
  std::optional<Eigen::VectorXd> step_prediction;
  // A fresh tangent of the current load step had no Cholesky factor: the
  // state the step reaches is then judged for stability.
  bool tangent_not_factored = false;
  // Some iteration of the walk took the residual's true derivative: it can
  // reach equilibria past the critical load without a step failing.
  bool took_true_derivative = false;
  // The first load step whose state was found past the critical load; 0
  // when none was.
  std::uint32_t unstable_step = 0;
  // What the limit was judged by: the first-order load path's tangent, the
  // tangent of a state the walk reached (its curves at their slopes), or a
  // failed step whose sway outgrew the model, or (where the stiffness
  // follows nothing but the geometry) the walked path's lost stiffness, or
  // a change of a one-way support's contact past which no state was found,
  // or a step at the finest subdivision that balanced its load no closer
  // than a force out of balance.
  enum class LimitJudged : std::uint8_t { LoadPath, StateTangent, Outgrown, PathStiffness, ContactChange, Unbalanced };
  LimitJudged limit_judged = LimitJudged::LoadPath;

  // Support reactions that select the curve springs, and the spring entries
  // the current operator holds (their own forces −k·u are the reactions of
  // spring components).
  support_utils::SupportReactionMap support_forces;
  std::optional<std::vector<support_utils::SpringEntry>> fixed_springs;
  std::vector<support_utils::SpringEntry> springs_in_use;

  // ---- caches, cleared at every start of the step loop
  std::optional<std::pair<sparse::SparseMatrix, Signature>> elastic_cache;
  std::optional<sparse::SparseMatrix> reduced_cache;
  std::optional<Eigen::VectorXd> cached_f_int;
  std::optional<sparse::ReusableCholesky> factor;
  // The rigid-link path's analysis of its reduced tangent's pattern, which
  // stays the same from one iteration to the next.
  std::optional<sparse::SymbolicCholesky> reduced_symbolic;
  // The state at which the rigid-link path's reduced tangent, its supports
  // imposed, last had a Cholesky factor; kept for the solve, since the
  // judgement of a state for stability needs no other factorisation where
  // it is that state (second_order_solve.cpp).
  struct DefiniteTangent {
    Eigen::VectorXd u;
    Eigen::VectorXd f_step;
    double lambda = 0.0;
    assembly::ActiveMap active;
  };
  std::optional<DefiniteTangent> definite_tangent;
  // The pattern the reusable factor's analysis was made for.
  std::vector<std::size_t> factor_col_ptr;
  std::vector<std::size_t> factor_row_indices;

  PerfCounters perf;

  [[nodiscard]] bool rigid_path() const { return elimination != nullptr; }
  [[nodiscard]] bool state_dependent_stiffness() const { return has_support_curves || has_hinge_curves; }
};

// The offset arms' span loads at the current load step, λ times those at
// factor 1.
[[nodiscard]] inline load_assembler::ScaledSpanForces step_span_forces(const SolveState& s) {
  if (s.offset_span_forces.empty()) return {};
  return {&s.offset_span_forces, s.lambda};
}

// ‖v‖_w = sqrt(Σ (w_i v_i)²).
[[nodiscard]] double weighted_norm(const Eigen::VectorXd& v, const Eigen::VectorXd& w);

// The loads of the start state, once per solve before the step loop: the
// support reactions at the start displacement (curve supports), the fixed
// spring entries (no curve supports), whether the load follows the state,
// and the load at the start state when it does.
[[nodiscard]] std::expected<void, std::string> prepare_start_state_loads(SolveState& s);

// Clears the caches that belong to one subdivision of the load.
void clear_step_caches(SolveState& s);

// One active-set pass of the current step: the pass header and one Newton
// run. Refined means the multiplier has been doubled here.
[[nodiscard]] std::expected<RunOutcome, std::string> run_step_iteration(SolveState& s);

// f_int at `u` with the solve's maps (geometric terms included, those of
// the eliminated links at the current load too), timed.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> internal_force_at(const SolveState& s,
                                                                            const Eigen::VectorXd& u);

// The geometric stiffness of the eliminated links at the state `s.u` (full
// DOF numbering, `size` rows), from the balance of the current load step
// against the internal force of everything else; none off the rigid-link
// path or when no link carries a force above the cut-off.
[[nodiscard]] std::expected<std::optional<sparse::SparseMatrix>, std::string> link_geometric_stiffness_at_state(
    const SolveState& s, std::size_t size);

// The reactions of the supports at a state: the internal forces at the
// supported nodes, spring components at their own force −k·u.
[[nodiscard]] support_utils::SupportReactionMap support_forces_at_state(
    const SolveState& s, const Eigen::VectorXd& f_int, const Eigen::VectorXd& u);

// Texts of the step iteration.
inline constexpr std::string_view kSingularTangentAborted =
    "Singular stiffness operator in the second-order tangent \u2014 the model has unconstrained DOFs or a mechanism "
    "(e.g. torsion free along a collinear member chain). Check support conditions and member releases.";
inline constexpr std::string_view kSingularAfterDamping =
    "Second-order: tangent singular even after LM damping + max substepping";
inline constexpr std::string_view kNonDescent =
    "Second-order: non-descent at \u03b1min; flip-left failed; max substepping reached";


// The state a failed step is put back to: everything its forces and
// reactions are recovered from (the engagement of its ties and struts, the
// reactions that select its curve springs) and the residual it was
// accepted with, so that a walk that stops there reports that state.
struct Snapshot {
  Eigen::VectorXd u_r;
  Eigen::VectorXd u;
  Eigen::VectorXd f;
  HingeSecantState hinge_state;
  hinge_and_release_operations::HingeForceMap hinge_forces;
  assembly::ActiveMap active;
  support_utils::SupportReactionMap support_forces;
  std::vector<support_utils::SpringEntry> springs_in_use;
  FloorRecord floor;
  double last_ratio = 0.0;
};
[[nodiscard]] Snapshot take_snapshot(const SolveState& s);
void restore(SolveState& s, Snapshot snapshot);

// The reduced vector of the retained DOFs' values.
[[nodiscard]] Eigen::VectorXd full_to_reduced(const rigid_graph::RigidElimination& elimination,
                                              const Eigen::VectorXd& u);

// The support reactions at u: `current`, with every curve spring that
// follows its own force at the force its curve gives at its displacement.
[[nodiscard]] support_utils::SupportReactionMap support_reactions_at(const SolveState& s, const Eigen::VectorXd& u,
                                                                     const support_utils::SupportReactionMap& current);

// The support springs of the state's tangent: the curve springs that follow
// their own force at their tangents, the others at their secants.
[[nodiscard]] std::expected<std::vector<support_utils::SpringEntry>, std::string> spring_tangents_at_state(
    const SolveState& s);

}  // namespace keld::second_order
