#pragma once
// Combinations named by an imperfection case, each solved on its own copy of
// the working copy whose nodes the imperfections have moved. The working
// copy's own geometry never changes, so every other result keeps the
// perfect geometry.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/pipeline/equilibrium.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"
#include "models/results/results_bundle.h"

namespace keld::pipeline {

// One solved imperfect combination, and the load applied on its own
// displaced geometry (absent when the load vector could not be assembled).
struct ImperfectSolved {
  Results result;
  std::optional<AppliedWrenches> wrenches;
};

struct ImperfectOutcome {
  std::vector<ImperfectSolved> results;  // in id order
  std::vector<SolveFailure> failures;
};

// Solves the combinations `ids` one after another (each solve may use the
// pool), each on its own copies of `copy` and of the solver state `state`,
// to second order with `max_iterations` when `nonlinear` is set. A
// failure is logged and recorded with the prefixed error text and the
// combination's name from `names` (empty when it has none). Each solved
// combination comes with the load applied on its own displaced geometry,
// for the equilibrium check. The results are not stored: the caller stores
// them through the one naming rule of every result (a name already taken
// gets a number) and keys the loads by the name each result got.
[[nodiscard]] ImperfectOutcome solve_imperfect_combinations(const KELD& copy, const solver_state::SolverState& state,
                                                            std::span<const std::uint32_t> ids,
                                                            const std::map<std::uint32_t, std::string>& names,
                                                            bool nonlinear, std::uint32_t max_iterations);

}  // namespace keld::pipeline
