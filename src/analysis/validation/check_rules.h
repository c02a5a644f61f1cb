#pragma once
// The rules for the design checks: the steel member check needs partial
// factors and a C1 that are finite and greater than zero (below, its
// resistances and critical moments mean nothing).
//
// What the checks read from the model is theirs to judge: a generic check
// may bind one name twice (each binding is evaluated over those before it,
// a later one replacing the earlier for the rest of the list), and a steel
// check reports a member whose material has no usable yield stress in that
// member's own entry, so a mixed model with concrete members still solves.

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's unity checks to
// `messages`. A check is named by its `id`.
void validate_unity_checks(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
