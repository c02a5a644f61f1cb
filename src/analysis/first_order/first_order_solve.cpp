/*
 * Solves a linear model whose ties and struts may go slack, by repeating the solve with an updated
 * engaged set until nothing switches. solve_first_order_warm_core does the iteration and recovers
 * reactions and member results; each displacement solve goes through solve_engaged_set, which
 * tries the slack correction, then the shared system cache, then a fresh factorisation. The cold
 * and warm wrappers turn its output into a result record, and the entry points either store that
 * record in the document or hand it back with the displacements and map. SystemCache is the state
 * shared between threads and guards itself with a mutex.
 */
#include "analysis/first_order/first_order_solve.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/assembly/stand_in_table.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/solve_timing.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/build_results.h"
#include "analysis/results/results_record.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "base/cancellation.h"

namespace keld::first_order {

namespace {

std::string not_converged(std::uint32_t limit) {
  return fmt::format("Active-set iteration did not converge within {} iterations", limit);
}

}  // namespace

// Returns one of two alternatives: a rigid-link elimination, or the list of held DOFs.
// prepare_system tells them apart by whether `elimination` is set, so a result must never carry
// both. Neither depends on the engaged ties and struts, which is why a solve chooses once and
// reuses the choice for every set.
std::expected<SolveConstraints, std::string> choose_constraints(const KELD& doc,
                                                               const support_utils::ReleasedDofs& released,
                                                               rigid_graph::LinkForcesWork work) {
  SolveConstraints out;
  if (rigid_links::needs_dense_rigid_path(doc)) {
    const constraints::DofSet zero = constraints::detect_zero_energy_dofs(doc);
    std::vector<std::uint64_t> zero_energy(zero.begin(), zero.end());
    // Sorted so that the elimination receives the DOFs in ascending order, whatever order the set
    // yields them in.
    std::ranges::sort(zero_energy);
    auto elimination = rigid_links::build_rigid_elimination_partial_using_hinges(doc, zero_energy, work);
    if (!elimination) return std::unexpected(std::move(elimination.error()));
    out.elimination = std::move(*elimination);
    return out;
  }
  auto held = constraints::collect_constrained_dofs_full(doc, released);
  if (!held) return std::unexpected(std::move(held.error()));
  out.held = std::move(*held);
  return out;
}

// Passes exactly one kind of constraint on: the elimination with no held list, or a null
// elimination with a view of the held DOFs. An empty held list is still passed as a list, which is
// distinct from the nullopt of the rigid path.
std::expected<constraints::SupportedSystem, std::string> prepare_system(const KELD& doc,
                                                                       const SolveConstraints& constraints,
                                                                       const sparse::SparseMatrix& k) {
  if (constraints.elimination) {
    return constraints::SupportedSystem::prepare(doc, k, &*constraints.elimination, std::nullopt);
  }
  return constraints::SupportedSystem::prepare(doc, k, nullptr, std::span<const std::uint64_t>(constraints.held));
}

// Returns a shared pointer, so the caller can go on solving with the system after the lock is
// released. A null result means the set has not been kept, and the caller prepares it itself.
std::shared_ptr<const constraints::SupportedSystem> SystemCache::find(const Key& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = systems_.find(key);
  return it == systems_.end() ? nullptr : it->second;
}

// Callers factorise outside the lock, so two threads may prepare the same set at once. The first
// to insert wins and the other receives that stored system in place of its own, which is then
// freed; callers must therefore go on with the returned pointer.
std::shared_ptr<const constraints::SupportedSystem> SystemCache::insert(
    Key key, std::shared_ptr<const constraints::SupportedSystem> system) {
  const std::lock_guard lock(mutex_);
  if (const auto it = systems_.find(key); it != systems_.end()) return it->second;
  // Nothing is evicted. With a capacity of 4, a fifth distinct set is returned to its caller but
  // not kept, and the next combination that needs it factorises it again.
  if (systems_.size() < capacity_) systems_.emplace(std::move(key), system);
  return system;
}

namespace {

// The operator a solve assembled and the engaged set it was assembled for,
// kept for the reactions of the final set when they read it.
struct KeptOperator {
  sparse::SparseMatrix k;
  assembly::ActiveMap active;
};

// The displacements for the operator of `active`: through `base` when given
// and its correction solves the set well, else through `systems` when
// given; the operator build and the solve are timed apart. `kept` receives
// the operator when this solve assembles it and the reactions read it, and
// is emptied otherwise, so it never holds the operator of an earlier set.
// `stand_ins`: the solve's stand-ins, built here from `records` (the
// solve's context) when first needed.
std::expected<Eigen::VectorXd, std::string> solve_engaged_set(const KELD& doc,
                                                              const support_utils::ReleasedDofs& released,
                                                              const SolveConstraints& constraints,
                                                              const assembly::ActiveMap& active,
                                                              const Eigen::VectorXd& f, std::string_view context,
                                                              SystemCache* systems, const EngagedBase* base,
                                                              SolveTimes& t, std::optional<KeptOperator>& kept,
                                                              const dof_layout::AssemblyContext& records,
                                                              std::optional<assembly::StandInTable>& stand_ins) {
  // Cleared before the early return below, so a solve through the correction also leaves no
  // operator behind.
  kept.reset();
  if (base != nullptr) {
    const auto start = Clock::now();
    std::optional<Eigen::VectorXd> u = base->correction->solve(*base->system, active, *base->u_engaged);
    t.solve += seconds_since(start);
    // An empty result means the correction declined this set, and the solve goes on to the cache
    // or a factorisation. The time spent on the attempt is counted either way.
    if (u) return std::move(*u);
  }
  std::shared_ptr<const constraints::SupportedSystem> system;
  SystemCache::Key key;
  if (systems != nullptr) {
    // Systems are looked up by the signature of the engaged set alone. A cache must therefore
    // serve one model with one set of released components, since neither is part of the key.
    key = active_set::signature_of(active);
    system = systems->find(key);
  }
  // On a cache hit nothing is assembled, so `kept` stays empty and the reactions are called
  // without an operator.
  if (!system) {
    auto start = Clock::now();
    // The stand-ins are built at the solve's first assembly and serve its
    // later ones (the passes of ties and struts).
    if (!stand_ins) stand_ins.emplace(doc, records);
    auto k = assembly::assemble_stiffness(
        doc, {.active = &active, .support_springs = true, .released = &released, .stand_ins = &*stand_ins});
    t.assembly += seconds_since(start);
    if (!k) return std::unexpected(std::move(k.error()));
    start = Clock::now();
    // The factorisation is counted as solve time, not assembly time.
    auto prepared = prepare_system(doc, constraints, *k);
    t.solve += seconds_since(start);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    system = std::make_shared<const constraints::SupportedSystem>(std::move(*prepared));
    // The key is moved away here and not used again. The system returned may be one that another
    // thread inserted first; it belongs to the same engaged set, so k still matches it.
    if (systems != nullptr) system = systems->insert(std::move(key), std::move(system));
    // k can be moved only now that the system has been prepared from it. The map is copied,
    // because the caller goes on editing its own and later compares the two.
    if (reactions::first_order_reactions_read_operator(doc)) kept = KeptOperator{std::move(*k), active};
  }
  const auto start = Clock::now();
  auto solved = system->solve(f, context);
  t.solve += seconds_since(start);
  if (!solved) return std::unexpected(std::move(solved.error()));
  return Eigen::VectorXd(solved->col(0));
}

}  // namespace

// Runs the active-set loop, then at most two further solves, then the recovery of reactions and
// member results. It reads the document and state without changing them, so an error or an
// interruption leaves both as they were. Both start values are optional and independent of each
// other.
std::expected<FirstOrderSolveOutput, std::string> solve_first_order_warm_core(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, ResultType kind,
    std::optional<Eigen::VectorXd> start_u, std::optional<assembly::ActiveMap> start_map, SolveTimes* times,
    SystemCache* systems, const EngagedBase* base) {
  SolveTimes local_times;
  // Gives the code below one record to write to, whether or not the caller wants the times.
  SolveTimes& t = times != nullptr ? *times : local_times;
  const AnalysisOptions& options = doc.analysis.options;
  const std::uint32_t limit = options.max_iterations.value_or(kDefaultIterations);
  const double tolerance = options.tolerance;
  const auto n = static_cast<Eigen::Index>(assembly::number_of_dofs(doc));
  if (f.size() != n) throw std::logic_error("Matrix index out of bounds.");
  if (start_u && start_u->size() != n) {
    throw std::logic_error("A start displacement must have one entry per DOF of the model.");
  }

  assembly::ActiveMap active = start_map ? std::move(*start_map) : active_set::init_active_map_tie_comp(doc);
  // The start displacement does not enter any solve; it is only the reference for the first du. If
  // it already equals the solution for the start map and nothing switches, du is near 0 and the
  // loop ends after one iteration, where a start from zero normally needs a second pass to
  // confirm.
  Eigen::VectorXd previous = start_u ? std::move(*start_u) : Eigen::VectorXd::Zero(n);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  std::optional<assembly::StandInTable> stand_ins;
  const double switching = active_set::axial_slack_tolerance(doc);

  auto start = Clock::now();
  auto constraints = choose_constraints(doc, state.released_contact_dofs);
  t.elimination += seconds_since(start);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  // The constraints come first, so their errors win over this one. From here on the loop body runs
  // at least once and u is set before it is used.
  if (limit == 0) return std::unexpected(not_converged(limit));

  // Load cases may re-engage slack members on every pass. For combinations the loop runs without
  // reactivation, and re-engagement is left to the single pass after it.
  const bool reactivate_in_loop = kind.is_load_case();
  std::optional<KeptOperator> kept;
  Eigen::VectorXd u;
  bool converged = false;
  bool repeat_last = false;  // the operator and the load did not change: the solve would repeat u
  for (std::uint32_t iteration = 0; iteration < limit && !converged; ++iteration) {
    // Checked once per iteration, so a cancellation takes effect between solves, not inside a
    // factorisation.
    base::throw_if_interrupted();
    ++t.iterations;
    if (!repeat_last) {
      auto solved = solve_engaged_set(doc, state.released_contact_dofs, *constraints, active, f, kSingular, systems,
                                      base, t, kept, context, stand_ins);
      if (!solved) return std::unexpected(std::move(solved.error()));
      u = std::move(*solved);
    }
    // On a repeated pass u equals `previous`, so du is exactly 0 and the pass converges unless a
    // member switches.
    const double du = (u - previous).norm();
    previous = u;
    start = Clock::now();
    const bool changed = active_set::update_active_set(doc, u, active, context.materials_by_id, context.sections_by_id,
                                                       switching, reactivate_in_loop);
    t.active += seconds_since(start);
    // The relative test uses a norm of at least 1.0. With a norm of 1000, a du of 0.0005 gives
    // 5e-7 and passes; with a norm of 0.01 the same du is divided by 1.0, gives 5e-4, and passes
    // only if it is below `tolerance`. Whatever the size of du, a switched member forces another
    // solve.
    converged = !changed && (du / std::max(u.norm(), 1.0) < 1e-6 || du < tolerance);
    // With the engaged set unchanged the next operator is this one, so its
    // solve would give u again: the next iteration takes u as it is.
    repeat_last = !changed;
  }
  if (!converged) return std::unexpected(not_converged(limit));

  // Lets members that went slack during a combination's loop engage again where the converged u
  // calls for it. For a load case the last pass of the loop already made this same call on the
  // same u and map. One solve follows a switch, with no return to the loop.
  if (active_set::update_active_set(doc, u, active, context.materials_by_id, context.sections_by_id, switching,
                                    true)) {
    SolveTimes untimed;  // the passes after the loop are not counted
    auto solved = solve_engaged_set(doc, state.released_contact_dofs, *constraints, active, f,
                                    kSingularAfterReactivation, systems, base, untimed, kept, context, stand_ins);
    if (!solved) return std::unexpected(std::move(solved.error()));
    u = std::move(*solved);
  }
  // The last edit of the map. A switch here needs a new solve, so that the displacements,
  // reactions and reported map all describe one engaged set.
  if (active_set::finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id)) {
    SolveTimes untimed;
    auto solved = solve_engaged_set(doc, state.released_contact_dofs, *constraints, active, f, kSingularInFinalization,
                                    systems, base, untimed, kept, context, stand_ins);
    if (!solved) return std::unexpected(std::move(solved.error()));
    u = std::move(*solved);
  }

  // The operator is handed on only if the latest solve assembled it and its map is still the final
  // one. Otherwise the pointer is null, as it is after a solve through the correction or a cached
  // system.
  const sparse::SparseMatrix* solved_operator = kept && kept->active == active ? &kept->k : nullptr;
  auto recovered = reactions::first_order_reactions_and_member_results(doc, state, kind, f, u, active, solved_operator);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  return FirstOrderSolveOutput{std::move(u), std::move(recovered->member_results), std::move(recovered->reactions),
                               std::move(active)};
}

namespace {

// Turns the solve output into a record plus the state later solves can start from. The builder
// reads the displacements and the map by reference, so they are moved into the returned state only
// after it has finished; the member results are given to it outright.
std::expected<solver_state::SolvedState, std::string> record(const KELD& doc, const solver_state::SolverState& state,
                                                             FirstOrderSolveOutput output, std::string name,
                                                             ResultType kind) {
  auto built = results::build_results_record(doc, state, std::move(name), kind, output.displacements,
                                             output.reaction_vector, output.active_map, results::SolvedAs{},
                                             std::move(output.member_results));
  if (!built) return std::unexpected(std::move(built.error()));
  return solver_state::SolvedState{std::move(*built), std::move(output.displacements), std::move(output.active_map),
                                   {}};
}

// Solves from zero displacements with every tie and strut engaged, and logs the phase times.
// Errors return before the log line, so the line appears for successful solves only.
std::expected<solver_state::SolvedState, std::string> solve_cold(const KELD& doc, const solver_state::SolverState& state,
                                                                 const Eigen::VectorXd& f, std::string name,
                                                                 ResultType kind) {
  const auto entry = Clock::now();
  SolveTimes times;
  auto output = solve_first_order_warm_core(doc, state, f, kind, std::nullopt, std::nullopt, &times);
  if (!output) return std::unexpected(std::move(output.error()));
  const auto post_start = Clock::now();
  // `name` is moved into the record on the next line, while the log still needs the text.
  const std::string label = name;
  auto solved = record(doc, state, std::move(*output), std::move(name), kind);
  if (!solved) return solved;
  const double post = seconds_since(post_start);
  const std::shared_ptr<spdlog::logger> logger = spdlog::get(kLogTarget);
  // spdlog::get gives null when no logger is registered under that name, so the pointer is tested
  // first. The `lu` figure includes preparing the system as well as solving, and `red` is printed
  // as a constant 0.
  if (logger && logger->should_log(spdlog::level::debug)) {
    logger->debug("[SOLVE] '{}' iters={} elim={:.3f}s asm={:.3f}s red={:.3f}s lu={:.3f}s active={:.3f}s post={:.3f}s "
                  "total={:.3f}s",
                  label, times.iterations, times.elimination, times.assembly, 0.0, times.solve, times.active, post,
                  seconds_since(entry));
  }
  return solved;
}

// The same steps from given start values, without timing or a log line. The core fills in
// whichever start value is absent.
std::expected<solver_state::SolvedState, std::string> solve_warm(const KELD& doc, const solver_state::SolverState& state,
                                                                 const Eigen::VectorXd& f, std::string name,
                                                                 ResultType kind,
                                                                 std::optional<Eigen::VectorXd> start_u,
                                                                 std::optional<assembly::ActiveMap> start_map) {
  auto output = solve_first_order_warm_core(doc, state, f, kind, std::move(start_u), std::move(start_map));
  if (!output) return std::unexpected(std::move(output.error()));
  return record(doc, state, std::move(*output), std::move(name), kind);
}

// Stores the solve's record in the document's bundle and returns a copy of
// the stored one.
std::expected<Results, std::string> store(KELD& doc, std::expected<solver_state::SolvedState, std::string> solved) {
  // On an error the document is left untouched. On success only the result record is kept; the
  // displacements and the engaged map of the solved state are discarded.
  if (!solved) return std::unexpected(std::move(solved.error()));
  return results::store_results(doc, std::move(solved->result));
}

}  // namespace

// Cold solve that writes to the document, so calls on one document must not overlap.
std::expected<Results, std::string> solve_first_order_common(KELD& doc, const solver_state::SolverState& state,
                                                             const Eigen::VectorXd& f, std::string name,
                                                             ResultType kind) {
  return store(doc, solve_cold(doc, state, f, std::move(name), kind));
}

std::expected<Results, std::string> solve_first_order_common_warm(KELD& doc, const solver_state::SolverState& state,
                                                                  const Eigen::VectorXd& f,
                                                                  std::string name, ResultType kind,
                                                                  std::optional<Eigen::VectorXd> start_u,
                                                                  std::optional<assembly::ActiveMap> start_map) {
  return store(doc, solve_warm(doc, state, f, std::move(name), kind, std::move(start_u), std::move(start_map)));
}

// Leaves the document unchanged and returns the full solved state, so the caller decides what to
// store and when. A single start value is enough to take the warm path; with neither, the solve is
// cold and logged.
std::expected<solver_state::SolvedState, std::string> solve_first_order(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, std::string name, ResultType kind,
    std::optional<Eigen::VectorXd> start_u, std::optional<assembly::ActiveMap> start_map) {
  if (!start_u && !start_map) return solve_cold(doc, state, f, std::move(name), kind);
  return solve_warm(doc, state, f, std::move(name), kind, std::move(start_u), std::move(start_map));
}

}  // namespace keld::first_order
