#pragma once
// The one-way support update after a solve: from the solved displacements
// and the support reactions they imply, which one-way DOFs lift off and
// which come back into contact (see one_way_supports.h for the rules).

#include <expected>
#include <string>

#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::contact {

// Rebuilds the full displacement vector from `solved.displacement_nodes`
// (node blocks that own no DOFs of the layout's node part are skipped; the
// extra DOFs of released member ends come back from the saved values),
// composes the support reactions by nodal equilibrium for `kind` with the
// active map and hinge forces the last solve stored on the document, one-way
// reactions not clamped to their sign, and updates the document's released
// set with them. `second_order` goes to the member recovery as the solve
// used it. Returns whether the set changed, or the reaction recovery's error
// unchanged, the set then untouched.
[[nodiscard]] std::expected<bool, std::string> update_contact_after_solve(KELD& doc, const Results& solved,
                                                                          ResultType kind, bool second_order);

}  // namespace keld::contact
