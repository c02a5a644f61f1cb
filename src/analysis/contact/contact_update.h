#pragma once
// The one-way support update after a solve: from the solved displacements
// and the support reactions they imply, which one-way DOFs lift off and
// which come back into contact (see one_way_supports.h for the rules).

#include <expected>
#include <string>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/solver_state/solved_state.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/support_utils/support_springs.h"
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

// The same judgement of a state given by its full displacement vector `u`,
// its active map and hinge forces, reactions composed with the released set
// of `state`; updates `released` (which may be that set) and returns whether
// it changed. A second-order walk judges its accepted states so, with the
// reading the iteration around whole solves uses.
[[nodiscard]] std::expected<bool, std::string> update_contact_at_state(
    const KELD& doc, const solver_state::SolverState& state, support_utils::ReleasedDofs& released,
    const Eigen::VectorXd& u, const assembly::ActiveMap& active,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, ResultType kind, bool second_order);

}  // namespace keld::contact
