#pragma once
// The rules a member hinge must meet before any analysis: user release axes
// that span a frame, and stiffness and moment-rotation curves that the
// second-order solver can interpolate and invert without further checks.
//
// A curve reports only its first failing rule; every curve of every hinge is
// checked.

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's member hinges, hinge by
// hinge in document order, to `messages`.
void validate_member_hinges(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
