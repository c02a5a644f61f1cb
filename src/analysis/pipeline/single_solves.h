#pragma once
// One load case or one load combination solved on a document of its own,
// first order, with one-way supports resolved by repeating the solve: after
// each solve the one-way support components are engaged or released from
// that solve's reactions and displacements (analysis/contact), and the solve
// runs again until the released set stops changing, repeats itself, or 50
// updates have been made.
//
// The pipeline calls the load-case entry in its one-at-a-time loop; the
// parallel combination tasks call the combination entry on their clones.
// Each successful entry call leaves exactly one stored result of its own in
// the document's bundle.
//
// A contact iteration that ends on a repeated set or at its limit has a
// result that is not in equilibrium with its own contact conditions: that
// result, returned and stored alike, carries the warning
// "one_way_contact_not_converged" and `converged` false.
//
// Error texts returned as values: kSecondOrderUnavailable, the errors of the
// surface-load expansion, "LoadCase {} not found.", "LoadCombination {} not
// found.", and those of the solver and of the contact update, unchanged.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::pipeline {

inline constexpr std::string_view kSecondOrderUnavailable =
    "Second-order (Nonlinear) analysis is not available in this version of the engine.";

inline constexpr std::string_view kContactNotConvergedCode = "one_way_contact_not_converged";

// Updates of the released set after which the iteration stops.
inline constexpr std::size_t kMaxContactUpdates = 50;

// One solve of the document as it stands (its released set included); the
// result it returns is also stored in the document's bundle.
using SolveStep = std::function<std::expected<Results, std::string>(KELD&)>;

// The load case `id`: its load vector with pretension, solved first order
// inside the contact iteration. Fails with kSecondOrderUnavailable when the
// analysis order is Nonlinear.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_case(KELD& doc, std::uint32_t id);

// The load combination `id`: solved first order from the factored sum of its
// saved load-case displacements (and the tie/strut map they imply) when
// those exist, else from zero, inside the contact iteration.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_combination(KELD& doc, std::uint32_t id);

// Runs `step` once when the document has no one-way support; otherwise
// resets the released set, the hinge forces and the tie/strut map, and
// repeats `step` after each change of the released set (removing the
// previous solve's stored entry first). `name` names the result in the
// non-convergence warning until a solve has named it. Returns the last
// result or the first error.
[[nodiscard]] std::expected<Results, std::string> solve_with_contact_iteration(KELD& doc, bool is_combination,
                                                                             std::uint32_t id,
                                                                             const std::string& name,
                                                                             const SolveStep& step);

// Removes the entry `name` from the bundle's load cases (or combinations);
// nothing when the document has no bundle or no such entry.
void remove_stored_result(KELD& doc, std::string_view name, bool is_combination);

}  // namespace keld::pipeline
