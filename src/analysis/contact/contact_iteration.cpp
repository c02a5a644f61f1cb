#include "analysis/contact/contact_iteration.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/contact/contact_update.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/results/results_record.h"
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

// The result of a solve that did not settle its contact state says so.
void mark_not_converged(Results& result, std::string message) {
  result.errors_and_warnings.warnings.push_back(SolverMessage{std::string(kContactNotConvergedCode), std::move(message)});
  result.solver_diagnostics.converged = false;
  result.outcome.contacts_unsettled = true;
}

// Stores the final solve's result in the document's bundle, marked with
// `unsettled` when there is one (the stored name fills its `{}`), and
// leaves a load case's displacements in `state` under the stored name.
// Returns a copy of the stored record.
Results store(KELD& doc, solver_state::SolverState& state, solver_state::SolvedState solved, bool is_combination,
              const std::string& name, const std::function<std::string(const std::string&)>& unsettled) {
  Results& stored = results::store_results(doc, std::move(solved.result));
  if (unsettled) mark_not_converged(stored, unsettled(stored.name.empty() ? name : stored.name));
  if (!is_combination) state.case_displacements.insert_or_assign(stored.name, std::move(solved.displacements));
  return stored;
}

}  // namespace

std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc, solver_state::SolverState& state,
                                                                 bool is_combination, std::uint32_t id,
                                                                 const std::string& name, bool second_order,
                                                                 const SolveStep& step) {
  if (!has_one_way_supports(doc.model)) {
    auto solved = step(doc, state);
    if (!solved) return std::unexpected(std::move(solved.error()));
    return store(doc, state, std::move(*solved), is_combination, name, {});
  }

  const ResultType kind = is_combination ? ResultType::load_combination(id) : ResultType::load_case(id);
  state.released_contact_dofs.clear();
  forget_member_state(state);
  std::vector<ReleasedSet> history;

  auto solved = step(doc, state);
  if (!solved) return std::unexpected(std::move(solved.error()));

  for (std::size_t update = 0; update < kMaxContactUpdates; ++update) {
    // A failed update fails the case or combination: its solve's result is
    // not stored, so that no result stands beside the report.
    const auto changed = update_contact_after_solve(doc, state, *solved, kind, second_order);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return store(doc, state, std::move(*solved), is_combination, name, {});

    ReleasedSet released = sorted_released(state);
    const auto seen = std::ranges::find(history, released);
    const std::size_t cycle_length = static_cast<std::size_t>(history.end() - seen);
    const bool repeated = seen != history.end();
    history.push_back(std::move(released));

    forget_member_state(state);
    solved = step(doc, state);
    if (!solved) return std::unexpected(std::move(solved.error()));

    if (repeated) {
      return store(doc, state, std::move(*solved), is_combination, name, [&](const std::string& label) {
        return fmt::format(kContactCyclesText, label, cycle_length);
      });
    }
  }

  return store(doc, state, std::move(*solved), is_combination, name, [&](const std::string& label) {
    return fmt::format(kContactUpdateLimitText, label, kMaxContactUpdates);
  });
}

}  // namespace keld::contact
