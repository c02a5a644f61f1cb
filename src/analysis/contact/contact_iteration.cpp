#include "analysis/contact/contact_iteration.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/contact/contact_update.h"
#include "analysis/contact/one_way_supports.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::contact {

namespace {

using ReleasedSet = std::vector<std::uint64_t>;  // ascending

ReleasedSet sorted_released(const solver_state::SolverState& state) {
  ReleasedSet set(state.released_contact_dofs.begin(), state.released_contact_dofs.end());
  std::ranges::sort(set);
  return set;
}

// Every solve of the iteration starts without remembered member state: the
// hinge forces of one contact state must not leak into the solve of the
// next.
void forget_member_state(solver_state::SolverState& state) { state.member_hinge_forces.clear(); }

// The returned record and the stored one must tell the same story: both get
// the warning and lose their convergence flag.
void mark_not_converged(KELD& doc, Results& result, bool is_combination, std::string message) {
  const SolverMessage warning{std::string(kContactNotConvergedCode), std::move(message)};
  result.errors_and_warnings.warnings.push_back(warning);
  result.solver_diagnostics.converged = false;
  result.outcome.contacts_unsettled = true;
  if (!doc.results) return;
  auto& stored = is_combination ? doc.results->loadcombinations : doc.results->loadcases;
  if (const auto it = stored.find(result.name); it != stored.end()) {
    it->second.errors_and_warnings.warnings.push_back(warning);
    it->second.solver_diagnostics.converged = false;
    it->second.outcome.contacts_unsettled = true;
  }
}

}  // namespace

void remove_stored_result(KELD& doc, std::string_view name, bool is_combination) {
  if (!doc.results) return;
  auto& stored = is_combination ? doc.results->loadcombinations : doc.results->loadcases;
  if (const auto it = stored.find(std::string(name)); it != stored.end()) stored.erase(it);
}

std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc, solver_state::SolverState& state,
                                                                 bool is_combination, std::uint32_t id,
                                                                 const std::string& name, bool second_order,
                                                                 const SolveStep& step) {
  if (!has_one_way_supports(doc.model)) {
    auto solved = step(doc, state);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return std::move(solved->result);
  }

  const ResultType kind = is_combination ? ResultType::load_combination(id) : ResultType::load_case(id);
  state.released_contact_dofs.clear();
  forget_member_state(state);
  std::vector<ReleasedSet> history;

  auto solved = step(doc, state);
  if (!solved) return std::unexpected(std::move(solved.error()));

  for (std::size_t update = 0; update < kMaxContactUpdates; ++update) {
    const auto changed = update_contact_after_solve(doc, state, *solved, kind, second_order);
    if (!changed) {
      // The caller reports the case or combination as failed: the solve's
      // stored record must not stand beside that report as if it had been
      // solved.
      remove_stored_result(doc, solved->result.name, is_combination);
      return std::unexpected(changed.error());
    }
    if (!*changed) return std::move(solved->result);

    ReleasedSet released = sorted_released(state);
    const auto seen = std::ranges::find(history, released);
    const std::size_t cycle_length = static_cast<std::size_t>(history.end() - seen);
    const bool repeated = seen != history.end();
    history.push_back(std::move(released));

    // The previous solve stored its record under the name it was given (a
    // name already taken in the bundle gets a number): that entry, and no
    // other, is the one this solve replaces.
    remove_stored_result(doc, solved->result.name, is_combination);
    forget_member_state(state);
    solved = step(doc, state);
    if (!solved) return std::unexpected(std::move(solved.error()));

    if (repeated) {
      Results& result = solved->result;
      const std::string& label = result.name.empty() ? name : result.name;
      mark_not_converged(doc, result, is_combination,
                         fmt::format(kContactCyclesText,
                                     label, cycle_length));
      return std::move(result);
    }
  }

  Results& result = solved->result;
  const std::string& label = result.name.empty() ? name : result.name;
  mark_not_converged(doc, result, is_combination,
                     fmt::format(kContactUpdateLimitText,
                                 label, kMaxContactUpdates));
  return std::move(result);
}

}  // namespace keld::contact
