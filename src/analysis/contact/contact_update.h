#pragma once
// The one-way support update after a solve: from the solved displacements
// and the support reactions they imply, which one-way DOFs lift off and
// which come back into contact (see one_way_supports.h for the rules).

#include <expected>
#include <string>

#include "analysis/solver_state/solved_state.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::contact {

// Judges the state a solve ended in: its displacements as its result
// reports them (results::reported_displacement_vector, warping included)
// and, with its active map and hinge forces, the support reactions composed
// by nodal equilibrium for `kind`, one-way reactions not clamped to their
// sign; updates the released set of `state` with them (the other fields of
// `state` are those the solve ran with). `second_order` goes
// to the member recovery as the solve used it. Returns whether the set
// changed, or the reaction recovery's error unchanged, the set then
// untouched.
[[nodiscard]] std::expected<bool, std::string> update_contact_after_solve(const KELD& doc,
                                                                          solver_state::SolverState& state,
                                                                          const solver_state::SolvedState& solved,
                                                                          ResultType kind, bool second_order);

}  // namespace keld::contact
