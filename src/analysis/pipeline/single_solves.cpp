#include "analysis/pipeline/single_solves.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/active_set/predictors.h"
#include "analysis/contact/contact_update.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "base/lookup.h"

namespace keld::pipeline {

namespace {

using ReleasedSet = std::vector<std::uint64_t>;  // ascending

ReleasedSet sorted_released(const KELD& doc) {
  ReleasedSet set(doc.runtime.released_contact_dofs.begin(), doc.runtime.released_contact_dofs.end());
  std::ranges::sort(set);
  return set;
}

// Every solve of the iteration starts without remembered member state: the
// hinge forces and the tie/strut map of one contact state must not leak into
// the solve of the next.
void forget_member_state(KELD& doc) {
  doc.runtime.member_hinge_forces.clear();
  doc.runtime.tie_strut_active_map.clear();
}

// The returned record and the stored one must tell the same story: both get
// the warning and lose their convergence flag.
void mark_not_converged(KELD& doc, Results& result, bool is_combination, std::string message) {
  const SolverMessage warning{std::string(kContactNotConvergedCode), std::move(message)};
  result.errors_and_warnings.warnings.push_back(warning);
  result.solver_diagnostics.converged = false;
  if (!doc.results) return;
  auto& stored = is_combination ? doc.results->loadcombinations : doc.results->loadcases;
  if (const auto it = stored.find(result.name); it != stored.end()) {
    it->second.errors_and_warnings.warnings.push_back(warning);
    it->second.solver_diagnostics.converged = false;
  }
}

}  // namespace

void remove_stored_result(KELD& doc, std::string_view name, bool is_combination) {
  if (!doc.results) return;
  auto& stored = is_combination ? doc.results->loadcombinations : doc.results->loadcases;
  if (const auto it = stored.find(std::string(name)); it != stored.end()) stored.erase(it);
}

std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc, bool is_combination, std::uint32_t id,
                                                                 const std::string& name, const SolveStep& step) {
  if (!contact::has_one_way_supports(doc)) return step(doc);

  const ResultType kind = is_combination ? ResultType::load_combination(id) : ResultType::load_case(id);
  doc.runtime.released_contact_dofs.clear();
  forget_member_state(doc);
  std::vector<ReleasedSet> history;

  auto result = step(doc);
  if (!result) return result;

  for (std::size_t update = 0; update < kMaxContactUpdates; ++update) {
    const auto changed = contact::update_contact_after_solve(doc, *result, kind, false);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return result;

    ReleasedSet released = sorted_released(doc);
    const auto seen = std::ranges::find(history, released);
    const std::size_t cycle_length = static_cast<std::size_t>(history.end() - seen);
    const bool repeated = seen != history.end();
    history.push_back(std::move(released));

    // The previous solve stored its record under the name it was given (a
    // name already taken in the bundle gets a number): that entry, and no
    // other, is the one this solve replaces.
    remove_stored_result(doc, result->name, is_combination);
    forget_member_state(doc);
    result = step(doc);
    if (!result) return result;

    if (repeated) {
      const std::string& label = result->name.empty() ? name : result->name;
      mark_not_converged(doc, *result, is_combination,
                         fmt::format("One-way supports did not settle under '{}': the contact state cycles between "
                                     "{} released set(s); the result is the solve with the repeated set, which is "
                                     "not in equilibrium with its own contact conditions.",
                                     label, cycle_length));
      return result;
    }
  }

  const std::string& label = result->name.empty() ? name : result->name;
  mark_not_converged(doc, *result, is_combination,
                     fmt::format("One-way supports did not settle under '{}' after {} updates; the result is the "
                                 "solve with the last released set, which is not in equilibrium with its own "
                                 "contact conditions.",
                                 label, kMaxContactUpdates));
  return result;
}

std::expected<Results, std::string> solve_for_load_case(KELD& doc, std::uint32_t id) {
  if (doc.analysis.options.order == AnalysisOrder::Nonlinear) {
    return std::unexpected(std::string(kSecondOrderUnavailable));
  }
  if (auto expanded = loads::refresh_surface_load_expansions(doc); !expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  Eigen::VectorXd f = loads::assemble_load_vector_for_case_core_with_hinges(doc, id, {});
  loads::add_pretension_equiv_load(doc, f);

  const LoadCase* load_case = base::first_with_id(doc.analysis.load_cases, id);
  if (load_case == nullptr) return std::unexpected(fmt::format("LoadCase {} not found.", id));
  const std::string name = load_case->name;

  return solve_with_contact_iteration(doc, false, id, name, [&](KELD& d) {
    return first_order::solve_first_order_common(d, f, name, ResultType::load_case(id));
  });
}

std::expected<Results, std::string> solve_for_load_combination(KELD& doc, std::uint32_t id) {
  if (doc.analysis.options.order == AnalysisOrder::Nonlinear) {
    return std::unexpected(std::string(kSecondOrderUnavailable));
  }
  if (auto expanded = loads::refresh_surface_load_expansions(doc); !expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  auto f = loads::assemble_load_vector_for_combination_with_hinges(doc, id, {});
  if (!f) return std::unexpected(std::move(f.error()));

  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, id);
  if (combination == nullptr) return std::unexpected(fmt::format("LoadCombination {} not found.", id));
  const std::string name = combination->name;

  // Every repeated solve starts from the same prediction.
  const std::optional<Eigen::VectorXd> predictor = active_set::build_combination_displacement_predictor(doc, id);
  std::optional<assembly::ActiveMap> start_map;
  if (predictor) start_map = active_set::active_map_from_trial_displacement(doc, *predictor);

  const ResultType kind = ResultType::load_combination(id);
  return solve_with_contact_iteration(doc, true, id, name, [&](KELD& d) {
    if (!predictor) return first_order::solve_first_order_common(d, *f, name, kind);
    return first_order::solve_first_order_common_warm(d, *f, name, kind, predictor, start_map);
  });
}

}  // namespace keld::pipeline
