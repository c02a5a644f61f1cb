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
// Only the result of the last solve is stored, in the document's bundle
// (under a unique name); the solves before it leave nothing there. A contact
// iteration that ends on a repeated set or at its limit has a result that is
// not in equilibrium with its own contact conditions: that result, returned
// and stored alike, carries the warning "one_way_contact_not_converged" and
// `converged` false.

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
// set included): its result, not stored, and the state it ended in, which
// the contact update judges.
using SolveStep =
    std::function<std::expected<solver_state::SolvedState, std::string>(KELD&, solver_state::SolverState&)>;

// Runs `step` once when the document has no one-way support; otherwise
// resets the released set and the hinge forces of `state`, and repeats
// `step` after each change of the released set (forgetting the hinge forces
// the previous solve left first). The released set the iteration ended on
// stays in `state`. `second_order` tells the update how the solve recovers
// its member forces. `name` names the result in the non-convergence warning
// when the stored result has no name. Stores the last result and returns a
// copy of the stored record; a load case's final displacements stay in
// `state` (solver_state::CaseDisplacements) under the stored name. The first
// error instead, the update's included, with nothing stored.
[[nodiscard]] std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc,
                                                                             solver_state::SolverState& state,
                                                                             bool is_combination, std::uint32_t id,
                                                                             const std::string& name,
                                                                             bool second_order,
                                                                             const SolveStep& step);

}  // namespace keld::contact
