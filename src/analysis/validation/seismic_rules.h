#pragma once
// The rules for the seismic settings: every mass source must add a mass of
// zero or more, and every design spectrum must describe a spectrum. The
// seismic analysis uses both without further tests, so a negative ψ turns
// the mass matrix indefinite and a spectrum of no meaning gives periods and
// forces of no meaning, reported as success.

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's seismic settings to
// `messages`; nothing when the document has none. Each text names the
// setting by its JSON path (analysis.seismic.…).
void validate_seismic_settings(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
