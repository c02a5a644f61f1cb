/*
 * Solves one load combination by a single back-substitution against a system that was factorised
 * once with every tie and strut engaged. precompute_combo_system must run first; its result is
 * then passed to solve_combo_with_cached for each combination. The displacements are checked
 * against the tie and strut rules: if nothing switches, the reactions and results are built from
 * them directly, otherwise the combination goes to solve_combination_borrowed, which iterates on
 * the engaged set. The prepared system is only read, while the slack correction and the fallback
 * systems are filled on demand and shared by the combinations.
 */
#include "analysis/first_order/cached_combinations.h"

#include <utility>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/build_results.h"
#include "base/lookup.h"

namespace keld::first_order {

namespace {

std::string not_found(std::uint32_t id) { return fmt::format("LoadCombination {} not found.", id); }

// The cached system's slack correction, prepared on first use; none when the
// model's columns exceed the budget or the preparation failed (the
// fallbacks then factorise their engaged sets, and meet the same error
// there if it is one of the model).
const active_set::SlackCorrection* slack_correction_of(const KELD& doc, const CachedFirstOrderSystem& cache) {
  // The slot sits behind a shared_ptr, so it can be filled through a const cache, and copies of
  // the cache share one preparation.
  SlackCorrectionSlot& slot = *cache.slack_correction;
  tbb::collaborative_call_once(slot.once, [&] {
    slot.correction = active_set::SlackCorrection::prepare(doc, cache.system, cache.active_map, kSlackCorrectionBudget);
  });
  // Two layers must both hold: the expected (preparation did not fail) and the optional inside it
  // (the columns fit the budget). The pointer returned points into the slot, so it is valid only
  // while the cache or a copy of it lives.
  return slot.correction && *slot.correction ? &**slot.correction : nullptr;
}

}  // namespace

// Assembles the operator for the fully engaged map, chooses the constraints, then factorises. The
// map is stored next to the system because later solves compare their own engaged set with it.
std::expected<CachedFirstOrderSystem, std::string> precompute_combo_system(const KELD& doc,
                                                                         const solver_state::SolverState& state) {
  assembly::ActiveMap active = active_set::init_active_map_tie_comp(doc);
  auto k = assembly::build_operator_with_supports_sparse_internal(doc, active, std::nullopt,
                                                                  state.released_contact_dofs);
  if (!k) return std::unexpected(std::move(k.error()));
  auto constraints = choose_constraints(doc, state.released_contact_dofs);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  auto system = prepare_system(doc, *constraints, *k);
  if (!system) return std::unexpected(std::move(system.error()));
  std::optional<sparse::SparseMatrix> kept;
  // The operator is moved out only after prepare_system has read it. When the reactions do not
  // need it, it is dropped here, so the cache does not carry a second large matrix.
  if (reactions::first_order_reactions_read_operator(doc)) kept = std::move(*k);
  return CachedFirstOrderSystem{std::move(*system), std::move(active), std::move(kept)};
}

// The direct path costs one solve; the load vector and the engaged-set check are computed per
// call, so calls share no mutable state apart from the two on-demand stores in the cache.
std::expected<Results, std::string> solve_combo_with_cached(const KELD& doc, const solver_state::SolverState& state,
                                                            std::uint32_t combination_id,
                                                            const CachedFirstOrderSystem& cache) {
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, combination_id);
  if (combination == nullptr) return std::unexpected(not_found(combination_id));
  std::string name = combination->name;
  auto f = loads::assemble_load_vector_for_combination_with_hinges(doc, combination_id,
                                                                   loads::hinge_load_state(state));
  if (!f) return std::unexpected(std::move(f.error()));
  // The cached system was prepared either with rigid links eliminated or with held DOFs, and the
  // error text has to name the path that failed.
  const std::string_view singular =
      cache.system.has_rigid_elimination() ? kCachedDenseSingular : kCachedSparseSingular;
  auto solved = cache.system.solve(*f, singular);
  if (!solved) return std::unexpected(std::move(solved.error()));
  // Copied into a vector of its own, since the fallback receives its address through EngagedBase
  // below.
  const Eigen::VectorXd u = solved->col(0);

  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  // A working copy: the two checks below edit the map in place, and the cached one must stay fully
  // engaged for the other combinations.
  assembly::ActiveMap active = cache.active_map;
  const double switching = active_set::axial_slack_tolerance(doc);
  // The `||` stops at the first check that switches a member, because one switch is enough to make
  // u wrong for the set. The edited map is not handed on; the fallback derives its own start.
  if (active_set::update_active_set(doc, u, active, context.materials_by_id, context.sections_by_id, switching,
                                    false) ||
      active_set::finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id)) {
    const active_set::SlackCorrection* correction = slack_correction_of(doc, cache);
    if (correction == nullptr) {
      return solve_combination_borrowed(doc, state, combination_id, cache.fallback_systems.get());
    }
    // Holds borrowed pointers to the local u and to the cache, which is enough because the
    // fallback returns before either goes away.
    const EngagedBase base{.correction = correction, .system = &cache.system, .u_engaged = &u};
    return solve_combination_borrowed(doc, state, combination_id, cache.fallback_systems.get(), &base);
  }
  const ResultType kind = ResultType::load_combination(combination_id);
  // Neither pass changed the engaged set, so the cached operator is this
  // set's; the comparison keeps that certain.
  const sparse::SparseMatrix* solved_operator =
      cache.stiffness_operator && active == cache.active_map ? &*cache.stiffness_operator : nullptr;
  auto recovered =
      reactions::first_order_reactions_and_member_results(doc, state, kind, *f, u, active, solved_operator);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  return results::build_results_only(doc, state, std::move(name), combination_id, u, recovered->reactions, active,
                                     std::move(recovered->member_results));
}

std::expected<Results, std::string> solve_combination_borrowed(const KELD& doc, const solver_state::SolverState& state,
                                                               std::uint32_t combination_id, SystemCache* systems,
                                                               const EngagedBase* base) {
  auto f = loads::assemble_load_vector_for_combination_with_hinges(doc, combination_id,
                                                                   loads::hinge_load_state(state));
  if (!f) return std::unexpected(std::move(f.error()));
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, combination_id);
  if (combination == nullptr) return std::unexpected(not_found(combination_id));
  // Without a predictor both start values stay empty, and the core then begins from zero
  // displacements with every tie and strut engaged. With one, the start map is read off the
  // predicted displacements, so the first solve may already use the final engaged set.
  std::optional<Eigen::VectorXd> start_u = active_set::build_combination_displacement_predictor(doc, state, combination_id);
  std::optional<assembly::ActiveMap> start_map;
  if (start_u) start_map = active_set::active_map_from_trial_displacement(doc, *start_u);
  // No timing record is passed. `systems` and `base` may both be null, in which case each new
  // engaged set is assembled and factorised within this call.
  auto output = solve_first_order_warm_core(doc, state, *f, ResultType::load_combination(combination_id),
                                            std::move(start_u), std::move(start_map), nullptr, systems, base);
  if (!output) return std::unexpected(std::move(output.error()));
  return results::build_results_only(doc, state, combination->name, combination_id, output->displacements,
                                     output->reaction_vector, output->active_map, std::move(output->member_results));
}

}  // namespace keld::first_order
