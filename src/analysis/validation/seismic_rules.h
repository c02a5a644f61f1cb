#pragma once
// The rules for the seismic settings: every mass source must add a mass of
// zero or more, and every design spectrum the analysis reads must hold no
// negative or non-finite value and a soil factor greater than zero. The
// seismic analysis uses both without further tests, so a negative ψ turns
// the mass matrix indefinite and a negative acceleration or period gives
// forces of no meaning, reported as success. What the values mean beyond
// that is the evaluation's: ag = 0 is no excitation, an empty table gives
// Sd = 0, and corner periods out of order or a table out of order are
// evaluated branch by branch and pair by pair as they stand.

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's seismic settings to
// `messages`; nothing when the document has none. Each text names the
// setting by its JSON path (analysis.seismic.…). A spectrum that no analysed
// direction reads is not checked.
void validate_seismic_settings(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
