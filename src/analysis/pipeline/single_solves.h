#pragma once
// One load case or one load combination solved on a document of its own, in
// the solver state the caller holds for it:
// first order, with one-way supports resolved by the contact iteration
// (analysis/contact/contact_iteration.h), or, when the analysis order is
// Nonlinear, by the second-order entries (which run that iteration too).
//
// The pipeline calls the load-case entry in its one-at-a-time loop; the
// parallel combination tasks call the combination entry on their clones.
// Each successful entry call leaves exactly one stored result of its own in
// the document's bundle.
//
// Error texts returned as values: the errors of the surface-load expansion,
// "LoadCase {} not found.", "LoadCombination {} not found.", and those of
// the solver and of the contact update, unchanged.

#include <cstdint>
#include <expected>
#include <string>

#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::pipeline {

// The iteration limit of second-order solves when the analysis options set
// no `max_iterations`.
inline constexpr std::uint32_t kDefaultIterationLimit = 20;

// The load case `id`: its load vector with pretension, solved first order
// inside the contact iteration; to second order, with the analysis option
// `max_iterations` (20 when absent), when the analysis order is Nonlinear.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_case(KELD& doc, solver_state::SolverState& state,
                                                                      std::uint32_t id);

// The load combination `id`: solved first order from the factored sum of the
// displacements its load cases left in `state` (and the tie/strut map they
// imply) when every case has been solved, else from zero, inside the contact iteration; to second order
// when the analysis order is Nonlinear.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_combination(KELD& doc,
                                                                             solver_state::SolverState& state,
                                                                             std::uint32_t id);

}  // namespace keld::pipeline
