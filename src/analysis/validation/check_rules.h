#pragma once
// The rules for the design checks: the variables of a generic check must
// have distinct names (a later binding of a name replaces the earlier one
// for the rest of the list), and the steel member check needs partial
// factors, a C1 and yield stresses that are finite and greater than zero
// (below, its resistances and utilizations mean nothing).

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's unity checks to
// `messages`. A check is named by its `id`.
void validate_unity_checks(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
