#include "analysis/pipeline/imperfect_combinations.h"

#include <expected>

#include <fmt/format.h>

#include "analysis/contact/one_way_supports.h"
#include "analysis/first_order/cached_combinations.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/pipeline/log.h"
#include "analysis/pipeline/single_solves.h"
#include "analysis/second_order/second_order_entries.h"
#include "functions/imperfections/imperfections.h"
#include "models/keld/model_features.h"

namespace keld::pipeline {
namespace {

// One combination on its displaced copy: to second order when the
// calculation runs so. Otherwise one-way supports take the same contact
// iteration as on the perfect geometry, and without them the cached system
// of the copy serves the one combination (ties and struts through its
// fallback).
std::expected<Results, std::string> solve_on_copy(KELD& imperfect, solver_state::SolverState& state, std::uint32_t id,
                                                  bool nonlinear, std::uint32_t max_iterations) {
  if (nonlinear) {
    auto solved = second_order::solve_for_load_combination_second_order(imperfect, state, id, max_iterations);
    if (!solved) return std::unexpected(fmt::format("Imperfect combo {} second-order error: {}", id, solved.error()));
    return solved;
  }
  if (has_one_way_supports(imperfect.model)) {
    auto solved = solve_for_load_combination(imperfect, state, id);
    if (!solved) return std::unexpected(fmt::format("Imperfect combo {} error: {}", id, solved.error()));
    return solved;
  }
  auto cached = first_order::precompute_combo_system(imperfect, state);
  if (!cached) return std::unexpected(fmt::format("Imperfect combo {} precompute error: {}", id, cached.error()));
  auto solved = first_order::solve_combo_with_cached(imperfect, state, id, *cached);
  if (!solved) return std::unexpected(fmt::format("Imperfect combo {} error: {}", id, solved.error()));
  return solved;
}

}  // namespace

ImperfectOutcome solve_imperfect_combinations(const KELD& copy, const solver_state::SolverState& state,
                                              std::span<const std::uint32_t> ids,
                                              const std::map<std::uint32_t, std::string>& names,
                                              bool nonlinear, std::uint32_t max_iterations) {
  ImperfectOutcome outcome;
  for (const std::uint32_t id : ids) {
    KELD imperfect = copy.clone();
    solver_state::SolverState imperfect_state = state;
    // The surface loads stay on the members the perfect geometry gives them
    // to: tilted by the imperfection, the members would no longer lie in
    // the load's plane.
    auto frozen = loads::freeze_member_surface_loads(imperfect);
    if (frozen) {
      imperfections::apply_imperfections_for_combination(imperfect.analysis.imperfection_cases, imperfect.model,
                                                         id);
    }
    auto solved = frozen ? solve_on_copy(imperfect, imperfect_state, id, nonlinear, max_iterations)
                         : std::expected<Results, std::string>(std::unexpect, std::move(frozen.error()));
    if (!solved) {
      log_line(spdlog::level::warn, "Imperfect combo failed to solve: {}", solved.error());
      const auto name = names.find(id);
      outcome.failures.push_back(
          SolveFailure{id, name == names.end() ? std::string() : name->second, std::move(solved.error())});
      continue;
    }
    ImperfectSolved done;
    // In the hinge state the solve left behind.
    if (auto f = loads::assemble_load_vector_for_combination_with_hinges(imperfect, id,
                                                                         loads::hinge_load_state(imperfect_state));
        f) {
      AppliedWrenches aw = applied_wrenches(imperfect, *f, &solved->displacement_nodes);
      add_cable_weight(imperfect, solved->result_type, &solved->displacement_nodes, aw);
      done.wrenches = std::move(aw);
    }
    done.result = std::move(*solved);
    outcome.results.push_back(std::move(done));
  }
  return outcome;
}

}  // namespace keld::pipeline
