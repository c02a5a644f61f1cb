/*
 * Solves a single load case or load combination of a document and returns its results, or an error
 * text. A nonlinear document is handed whole to the second-order solver. Otherwise the surface
 * load expansions are refreshed, the load vector is assembled once, and a first-order solve is
 * passed as a callback to the contact iteration, which decides when to run it. The document and
 * the solver state are passed on by mutable reference, so both calls work on the caller's objects.
 */
#include "analysis/pipeline/single_solves.h"

#include <optional>
#include <utility>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/contact/contact_iteration.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/second_order_entries.h"
#include "base/lookup.h"

namespace keld::pipeline {

namespace {

// Only an absent limit takes the default: a document that sets 0 gets 0.
std::uint32_t iteration_limit(const KELD& doc) {
  return doc.analysis.options.max_iterations.value_or(kDefaultIterationLimit);
}

}  // namespace

std::expected<Results, std::string> solve_for_load_case(KELD& doc, solver_state::SolverState& state, std::uint32_t id) {
  if (doc.analysis.options.order == AnalysisOrder::Nonlinear) {
    return second_order::solve_for_load_case_second_order(doc, state, id, iteration_limit(doc));
  }
  if (auto expanded = loads::refresh_surface_load_expansions(doc); !expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  // Built outside the callback, so the hinge state is read once here and repeated solves share the
  // same vector, even if the iteration changes the state.
  Eigen::VectorXd f = loads::assemble_load_vector_for_case_core_with_hinges(doc, id, loads::hinge_load_state(state));
  loads::add_pretension_equiv_load(doc, f);

  const LoadCase* load_case = base::first_with_id(doc.analysis.load_cases, id);
  if (load_case == nullptr) return std::unexpected(fmt::format("LoadCase {} not found.", id));
  // A copy, so the name stays valid whatever the solve does to the mutable document.
  const std::string name = load_case->name;

  // The callback holds references to locals, so it must not outlive this call.
  return contact::solve_with_contact_iteration(doc, state, false, id, name, false,
                                               [&](KELD& d, solver_state::SolverState& s) {
                                                 return first_order::solve_first_order(
                                                     d, s, f, name, ResultType::load_case(id));
                                               });
}

std::expected<Results, std::string> solve_for_load_combination(KELD& doc, solver_state::SolverState& state,
                                                               std::uint32_t id) {
  if (doc.analysis.options.order == AnalysisOrder::Nonlinear) {
    return second_order::solve_for_load_combination_second_order(doc, state, id, iteration_limit(doc));
  }
  if (auto expanded = loads::refresh_surface_load_expansions(doc); !expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  // Unlike the load case assembly, this one can fail; the check below is what lets the callback
  // dereference f.
  auto f = loads::assemble_load_vector_for_combination_with_hinges(doc, id, loads::hinge_load_state(state));
  if (!f) return std::unexpected(std::move(f.error()));

  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, id);
  if (combination == nullptr) return std::unexpected(fmt::format("LoadCombination {} not found.", id));
  const std::string name = combination->name;

  // Every repeated solve starts from the same prediction.
  const std::optional<Eigen::VectorXd> predictor = active_set::build_combination_displacement_predictor(doc, state, id);
  // Stays empty when there is no predictor, so the solve then receives neither a prediction nor a
  // starting map.
  std::optional<assembly::ActiveMap> start_map;
  if (predictor) start_map = active_set::active_map_from_trial_displacement(doc, *predictor);

  const ResultType kind = ResultType::load_combination(id);
  return contact::solve_with_contact_iteration(doc, state, true, id, name, false,
                                               [&](KELD& d, solver_state::SolverState& s) {
                                                 return first_order::solve_first_order(d, s, *f, name, kind, predictor,
                                                                                       start_map);
                                               });
}

}  // namespace keld::pipeline
