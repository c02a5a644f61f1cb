#pragma once
// The one-way contact iteration around one solve of a load case or a load
// combination: after each solve the one-way support components are engaged
// or released from that solve's reactions and displacements
// (update_contact_after_solve), and the solve runs again until the released
// set stops changing, repeats itself, or 50 updates have been made. The
// first-order entries of the pipeline and the second-order entries share
// this one loop; the caller says which kind of solve it runs, since the
// reaction recovery of the update depends on it.
//
// A contact iteration that ends on a repeated set or at its limit has a
// result that is not in equilibrium with its own contact conditions: that
// result, returned and stored alike, carries the warning
// "one_way_contact_not_converged" and `converged` false.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/solver_state/solved_state.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/message_codes.h"
#include "models/results/results.h"

namespace keld::contact {

// Updates of the released set after which the iteration stops.
inline constexpr std::size_t kMaxContactUpdates = 50;

// One solve of the document in the solver state as it stands (its released
// set included): the result it stored in the document's bundle and the state
// it ended in, which the contact update judges.
using SolveStep =
    std::function<std::expected<solver_state::SolvedState, std::string>(KELD&, solver_state::SolverState&)>;

// Runs `step` once when the document has no one-way support; otherwise
// resets the released set and the hinge forces of `state`, and repeats
// `step` after each change of the released set (removing the previous
// solve's stored entry and the hinge forces it left first). The released
// set the iteration ended on stays in `state`. `second_order` tells the
// update how the solve recovers its member forces. `name` names the result in the non-convergence warning
// until a solve has named it. Returns the last result or the first error;
// when the update after a solve fails, that solve's stored entry is removed
// too, so that a failed case or combination leaves no result behind.
[[nodiscard]] std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc,
                                                                             solver_state::SolverState& state,
                                                                             bool is_combination, std::uint32_t id,
                                                                             const std::string& name,
                                                                             bool second_order,
                                                                             const SolveStep& step);

// Removes the entry `name` from the bundle's load cases (or combinations);
// nothing when the document has no bundle or no such entry.
void remove_stored_result(KELD& doc, std::string_view name, bool is_combination);

}  // namespace keld::contact
