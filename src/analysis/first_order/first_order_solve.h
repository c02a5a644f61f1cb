#pragma once
// The first-order (linear static) solve of one load case or combination,
// with tension-only and compression-only members (ties and struts) resolved
// by an active set: members switch off or on by their axial force and the
// structure is solved again until the engaged set stops changing.
//
// The constraints are chosen once per solve: with `Rigid` members under
// `LinearMpc` the rigid links are eliminated; otherwise the held DOFs of the
// supports are fixed (constraints/supported_system.h).
//
// Error texts of the solve (returned as values):
//   "Stiffness matrix is singular or near-singular"            in the loop
//   "Stiffness matrix is singular after reactivation pass."    after it
//   "Stiffness matrix is singular or near-singular in finalization."
//   "Active-set iteration did not converge within {} iterations"
// and the errors of the rigid elimination, the operator, member recovery and
// result building, unchanged.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/slack_correction.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/results/member_results.h"
#include "analysis/solver_state/solved_state.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::first_order {

// Active-set passes of a first-order solve when its options set none.
inline constexpr std::uint32_t kDefaultIterations = 20;

inline constexpr std::string_view kSingular = "Stiffness matrix is singular or near-singular";
inline constexpr std::string_view kSingularAfterReactivation = "Stiffness matrix is singular after reactivation pass.";
inline constexpr std::string_view kSingularInFinalization =
    "Stiffness matrix is singular or near-singular in finalization.";

// How a model's supports are imposed, chosen once per solve: the rigid
// elimination when the model needs it, else the held DOFs (ascending), the
// one-way components in `released` left free.
struct SolveConstraints {
  std::optional<rigid_graph::RigidElimination> elimination;
  std::vector<std::uint64_t> held;
};
// `work`: whether a link's force works on the turns across it (second
// order), which the elimination then keeps.
[[nodiscard]] std::expected<SolveConstraints, std::string> choose_constraints(
    const KELD& doc, const support_utils::ReleasedDofs& released,
    rigid_graph::LinkForcesWork work = rigid_graph::LinkForcesWork::No);

// The operator K with those constraints, prepared for solving
// (constraints::SupportedSystem::prepare).
[[nodiscard]] std::expected<constraints::SupportedSystem, std::string> prepare_system(
    const KELD& doc, const SolveConstraints& constraints, const sparse::SparseMatrix& k);

// Prepared systems of one unchanged model by engaged set, shared by the
// solves of many combinations (from several threads): combinations that
// switch the same ties or struts off factorise that operator once. Holds at
// most `capacity` systems (each holds a factorisation); beyond that a
// system is built and used without being kept.
class SystemCache {
 public:
  explicit SystemCache(std::size_t capacity) : capacity_(capacity) {}

  using Key = active_set::Signature;

  [[nodiscard]] std::shared_ptr<const constraints::SupportedSystem> find(const Key& key) const;
  // Keeps `system` unless the key is held already or the cache is full;
  // returns the system held for the key (the first one kept wins).
  std::shared_ptr<const constraints::SupportedSystem> insert(Key key,
                                                             std::shared_ptr<const constraints::SupportedSystem> system);
  [[nodiscard]] std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return systems_.size();
  }

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<const constraints::SupportedSystem>> systems_;
};

struct FirstOrderSolveOutput {
  Eigen::VectorXd displacements;
  results::MemberResultMap member_results;
  Eigen::VectorXd reaction_vector;
  assembly::ActiveMap active_map;
};

// Phase times of one solve, seconds.
struct SolveTimes {
  double elimination = 0.0, assembly = 0.0, solve = 0.0, active = 0.0;
  int iterations = 0;
};

// The slack correction of a factorised operator with every tie and strut
// engaged (active_set/slack_correction.h), the system it was prepared
// against and that system's solution of the solve's load: an engaged set
// the correction solves well is solved from these without a factorisation
// of its own.
struct EngagedBase {
  const active_set::SlackCorrection* correction = nullptr;
  const constraints::SupportedSystem* system = nullptr;
  const Eigen::VectorXd* u_engaged = nullptr;
};

// The active-set solve from a start state in the solver state `state`
// (released one-way components, hinge secants and self-weight factor of the
// member recovery), writing nothing into the document: `start_u` (full length; absent: zero) is the first "previous"
// solution, `start_map` (absent: every tie and strut engaged) the first map.
// Inside the loop a member switches back on only for a load case; every
// kind gets one reactivation pass and the final sign check afterwards.
// With `systems`, the prepared system of each engaged set is taken from
// there, or built and offered to it. With `base`, an engaged set is first
// solved through its slack correction. A start vector of another length is a
// caller error (std::logic_error).
[[nodiscard]] std::expected<FirstOrderSolveOutput, std::string> solve_first_order_warm_core(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, ResultType kind,
    std::optional<Eigen::VectorXd> start_u, std::optional<assembly::ActiveMap> start_map,
    SolveTimes* times = nullptr, SystemCache* systems = nullptr, const EngagedBase* base = nullptr);

// The solve from zero with every tie and strut engaged; stores the result in
// the document's bundle (under a unique name) and returns a copy of the
// stored record. Logs the "[SOLVE]" phase line at debug level.
[[nodiscard]] std::expected<Results, std::string> solve_first_order_common(KELD& doc,
                                                                           const solver_state::SolverState& state,
                                                                           const Eigen::VectorXd& f,
                                                                           std::string name, ResultType kind);

// The warm core, then stored like `solve_first_order_common` (no log line).
[[nodiscard]] std::expected<Results, std::string> solve_first_order_common_warm(
    KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, std::string name, ResultType kind,
    std::optional<Eigen::VectorXd> start_u, std::optional<assembly::ActiveMap> start_map);

// The two solves above without storing: the result, named `name`, with the
// state the solve ended in; the cold one (and its log line) when neither
// `start_u` nor `start_map` is given, else the warm one.
[[nodiscard]] std::expected<solver_state::SolvedState, std::string> solve_first_order(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, std::string name, ResultType kind,
    std::optional<Eigen::VectorXd> start_u = std::nullopt, std::optional<assembly::ActiveMap> start_map = std::nullopt);

}  // namespace keld::first_order
