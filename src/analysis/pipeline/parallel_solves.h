#pragma once
// Load cases and load combinations solved concurrently on the one thread
// pool, and their outcomes merged into the working copy.
//
// Chunked solving gives every task its own copy of the solver state, which
// carries what a solve starts from besides the model (the load cases'
// displacements included), and its own clone of a template of the working
// copy that holds the model and no results: the solve entries write the
// document they run on (surface-load expansions, the P-delta suppressed
// axes, the stored result), so a task cannot share the working copy. At
// most `max_parallel_solves` items are solved at a time, which bounds the
// number of document copies alive at once. Cached solving
// (first-order combinations against one precomputed system) lets every task
// read the working copy and the cached system, with no clones. Either way
// the outcomes come back in the order of the id list, whatever order the
// tasks finish in, and everything written to the working copy is written by
// the merge, on the calling thread, after the phase.
//
// A failing item never stops the others: its outcome carries the error. An
// exception thrown in a task ends the phase; it reaches the caller once the
// tasks already started have ended.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/first_order/cached_combinations.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::pipeline {

inline constexpr std::string_view kMaxParallelSolvesVariable = "KELD_MAX_PARALLEL_SOLVES";
inline constexpr std::size_t kDefaultParallelSolves = 8;

// One item of a parallel phase: its id and its result (named by the result's
// `name`) or its error text; for a load case solved, also the displacements
// it ended in.
struct Outcome {
  std::uint32_t id = 0;
  std::expected<Results, std::string> result;
  Eigen::VectorXd displacements;
};

// Id to name of the document's load cases (or combinations); the merge names
// failure records by it (the empty name for an id it lacks).
using IdNames = std::map<std::uint32_t, std::string>;

// The number of items one chunk holds for `n` items: the smaller of n and
// KELD_MAX_PARALLEL_SOLVES, read anew at each call. The variable counts when
// it is valid UTF-8 and, without surrounding white space, an unsigned decimal
// integer with at most one leading "+" that fits the machine word; unset,
// anything else, or 0 counts as 8.
[[nodiscard]] std::size_t max_parallel_solves(std::size_t n);

// The document the chunked tasks clone: the working copy's format version,
// settings, model, analysis and runtime caches (the cached layout and
// symbolic factorisation shared), without its results, which no solve
// reads.
[[nodiscard]] KELD parallel_solve_template(const KELD& working);

// Solves the item of `slot.id` into `slot`; called from pool tasks, several
// at once.
using SolveItem = std::function<void(Outcome& slot)>;

// Cuts `ids` into consecutive chunks of `cap` (the last one shorter) and
// runs one pool task per id of a chunk; a chunk starts once the previous one
// has ended. Outcomes in the order of `ids`. `cap` 0 counts as 1.
[[nodiscard]] std::vector<Outcome> solve_in_chunks(std::span<const std::uint32_t> ids, std::size_t cap,
                                                   const SolveItem& solve);

// Second-order load cases, chunked: each task solves its case on its own
// clone of the template, starting from its own copy of `state`, and hands
// back the displacements the case ended in. Errors become "LC {}
// second-order error: {}".
[[nodiscard]] std::vector<Outcome> solve_load_cases_chunked(const KELD& working,
                                                            const solver_state::SolverState& state,
                                                            std::span<const std::uint32_t> ids,
                                                            std::uint32_t max_iterations);

// Combinations, chunked: each task solves its combination on its own clone
// of the template and its own copy of `state` (first order with the one-way contact iteration, or
// second order when `nonlinear` is set). Errors become
// "Combo {} error: {}".
[[nodiscard]] std::vector<Outcome> solve_combinations_chunked(const KELD& working,
                                                              const solver_state::SolverState& state,
                                                              std::span<const std::uint32_t> ids,
                                                              bool nonlinear, std::uint32_t max_iterations);

// First-order combinations against the cached system, all given to the pool
// at once; the working copy, `state` and the cache are only read. Errors
// become "Combo {} error: {}".
[[nodiscard]] std::vector<Outcome> solve_combinations_cached(const KELD& working,
                                                             const solver_state::SolverState& state,
                                                             std::span<const std::uint32_t> ids,
                                                             const first_order::CachedFirstOrderSystem& cache);

// The working copy's bundle, created empty (engine version too: the
// pipeline sets it when it hands the bundle back) when absent.
ResultsBundle& bundle_of(KELD& working);

// Merges a phase's outcomes into the working copy's bundle (created empty
// when absent), in order: a result is stored under its name (a name already
// taken gets a number, as in the one-at-a-time solves, so no result is
// lost), a load case's displacements go into `state` under that stored name
// (solver_state::CaseDisplacements); a failure is logged at warn level ("Load case failed to solve: {}" /
// "Combo failed to solve: {}", target keld_calculations::analysis) and
// appended to `load_case_failures` / `solve_failures` named by `names`.
// Afterwards, when that failure list is not empty, one warn line counts it
// against the phase's items.
void merge_load_case_outcomes(KELD& working, solver_state::SolverState& state, std::vector<Outcome> outcomes,
                              const IdNames& names);
void merge_combination_outcomes(KELD& working, std::vector<Outcome> outcomes, const IdNames& names);

}  // namespace keld::pipeline
