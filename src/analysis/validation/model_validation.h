#pragma once
// Checks a parsed model document before anything is solved.
//
// Every later stage looks nodes, sections, materials, hinges, member sets and
// load cases up by id and relies on finding them, and relies on the principal
// axes of every section resolving; this is where those promises are made.
// Validation never stops at the first problem: every rule runs on every
// record, and each problem adds one sentence naming the record kind and id
// (or the JSON path of a setting) to one list, which is reported whole.
//
// The document is read as the user wrote it (document units, the reader's
// defaults filled in) and never changed.

#include <expected>
#include <string>

#include "models/keld/keld.h"

namespace keld::validation {

// Success, or "Model validation failed with {n} error(s):\n - {first}\n - …"
// listing every problem in the order the checks ran.
[[nodiscard]] std::expected<void, std::string> validate_model(const KELD& doc);

}  // namespace keld::validation
