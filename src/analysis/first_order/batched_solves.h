#pragma once
// Many load cases, or many load combinations, on one stiffness operator:
// assembled once, factorised once, every load vector solved as one block;
// the results are then recovered (in parallel) and stored in list order.
// For models without ties, struts, rigid links and one-way supports (the
// caller chooses): no active set, no elimination, no contact iteration.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"

namespace keld::first_order {

inline constexpr std::string_view kBatchedCasesSingular = "Stiffness matrix is singular or near-singular (batched solve)";
inline constexpr std::string_view kBatchedCombinationsSingular =
    "Stiffness matrix is singular or near-singular (batched combo solve)";

// Solves and stores the load cases `ids` ("LoadCase {} not found." for an
// id without a case, before anything is solved) in the solver state
// `state`, and leaves their displacements there under their stored names
// (solver_state::CaseDisplacements). Logs the "[BATCH]" phase line at debug
// level.
[[nodiscard]] std::expected<void, std::string> solve_load_cases_batched_first_order(
    KELD& doc, solver_state::SolverState& state, std::span<const std::uint32_t> ids);

// The same for load combinations ("LoadCombination {} not found."), which
// leave nothing in `state`.
[[nodiscard]] std::expected<void, std::string> solve_load_combinations_batched_first_order(
    KELD& doc, const solver_state::SolverState& state, std::span<const std::uint32_t> ids);

}  // namespace keld::first_order
