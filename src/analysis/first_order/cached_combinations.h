#pragma once
// First-order load combinations of a model with rigid links or ties and
// struts (and no one-way supports) against one prepared system: the
// operator with every tie and strut engaged is assembled, constrained and
// factorised once; each combination is then one solve. A combination under
// which some tie or strut does not stay engaged falls back to a warm-started
// active-set solve, whose engaged sets are solved from the same
// factorisation through the slack correction of the ties and struts where it
// is well conditioned, and factorised (shared by engaged set) where not.
//
// The cache holds no reference to the document; it is valid for the
// document it was built from, unchanged. Solves only read the document and
// the cache, so many combinations may run at once on the shared pool.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <oneapi/tbb/collaborative_call_once.h>

#include "analysis/active_set/slack_correction.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/first_order_solve.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::first_order {

inline constexpr std::string_view kCachedDenseSingular = "Cached dense LU: reduced system singular";
inline constexpr std::string_view kCachedSparseSingular = "Cached sparse solve: matrix singular";

// Systems of the fallbacks kept at most: each holds a factorisation.
inline constexpr std::size_t kFallbackSystems = 4;

// Memory the slack correction of the cached system may take (its columns,
// one per tie or strut, each as long as the model has DOFs); a model whose
// columns would take more factorises every engaged set its fallbacks meet.
inline constexpr std::size_t kSlackCorrectionBudget = std::size_t{512} << 20;

// The slack correction of a cached system, prepared by the first
// combination that falls back (none when the model's columns exceed the
// budget). Prepared under a collaborative once: the combinations that wait
// for it on the pool help with its solve instead of blocking a thread that
// might have taken their own task.
struct SlackCorrectionSlot {
  tbb::collaborative_once_flag once;
  std::expected<std::optional<active_set::SlackCorrection>, std::string> correction;
};

struct CachedFirstOrderSystem {
  constraints::SupportedSystem system;  // rigid links eliminated when the model needs it
  assembly::ActiveMap active_map;       // every tie and strut engaged
  // The operator `system` was prepared from, kept only when the reactions
  // read it (models with plate elements).
  std::optional<sparse::SparseMatrix> stiffness_operator;
  // The fallbacks' systems by engaged set: combinations that switch the
  // same members off share one factorisation.
  std::shared_ptr<SystemCache> fallback_systems = std::make_shared<SystemCache>(kFallbackSystems);
  // The fallbacks solve an engaged set through this first.
  std::shared_ptr<SlackCorrectionSlot> slack_correction = std::make_shared<SlackCorrectionSlot>();
};

// The system in the solver state `state` (its released one-way components);
// the solves against it take the same state. Errors of the operator, the
// rigid elimination and the reduced supports, unchanged.
[[nodiscard]] std::expected<CachedFirstOrderSystem, std::string> precompute_combo_system(
    const KELD& doc, const solver_state::SolverState& state);

// The combination's `Results`, built and not stored ("LoadCombination {}
// not found." for an unknown id; kCachedDenseSingular / kCachedSparseSingular
// when the cached system has no solution for it).
[[nodiscard]] std::expected<Results, std::string> solve_combo_with_cached(const KELD& doc,
                                                                          const solver_state::SolverState& state,
                                                                          std::uint32_t combination_id,
                                                                          const CachedFirstOrderSystem& cache);

// The fallback: the warm-started active-set solve of the combination, from
// the factored sum of the displacements its load cases left in `state` when
// every case has been solved.
// Nothing is stored. `systems`: prepared systems shared with other
// fallbacks of the same model (none: each operator is factorised here);
// `base`: the engaged sets are solved through its slack correction where it
// solves them well.
[[nodiscard]] std::expected<Results, std::string> solve_combination_borrowed(const KELD& doc,
                                                                             const solver_state::SolverState& state,
                                                                             std::uint32_t combination_id,
                                                                             SystemCache* systems = nullptr,
                                                                             const EngagedBase* base = nullptr);

}  // namespace keld::first_order
