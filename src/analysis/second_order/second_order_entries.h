#pragma once

// The second-order solves the pipeline calls: one load case or one load
// combination on the working copy it is given, in the solver state it is
// given, inside the one-way contact iteration. The combination entry scales
// the self-weight loads by the combination's factor on the self-weight case
// for the time of its solve (the state's `self_weight_factor`, back to 1.0
// afterwards) and starts
// from the superposed displacements of its solved load cases when the model
// has no tension-only or compression-only member.

#include <cstdint>
#include <expected>
#include <string>

#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::second_order {

// Errors: "Second-order plate analysis is not implemented yet.",
// "LoadCase {} not found.", and those of the solve and of the contact
// update, unchanged.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_case_second_order(KELD& model,
                                                                                   solver_state::SolverState& state,
                                                                                   std::uint32_t load_case_id,
                                                                                   std::uint32_t max_iterations);

// Errors as above with "LoadCombination {} not found.".
[[nodiscard]] std::expected<Results, std::string> solve_for_load_combination_second_order(
    KELD& model, solver_state::SolverState& state, std::uint32_t combination_id, std::uint32_t max_iterations);

// The combination's factor on the self-weight load case: 1.0 when self
// weight is off, no self-weight case is named or the combination does not
// exist; 0.0 when the combination does not list the case.
[[nodiscard]] double self_weight_factor_for_combination(const KELD& model, std::uint32_t combination_id);

}  // namespace keld::second_order
