#pragma once
// The rules a member hinge must meet before any analysis: user release axes
// that span a frame, and stiffness and moment-rotation curves that the
// second-order solver can interpolate and invert without further checks.
// A hinge of a `Rigid` member takes no curve: the link's stand-in honours
// its releases and springs, but follows no hinge force. Nor may the hinges
// at both ends of a link free its turn about its own axis: nothing would
// hold its spin.
//
// A curve reports only its first failing rule; every curve of every hinge is
// checked.

#include <string>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

// Appends one text per problem of the document's member hinges, hinge by
// hinge in document order, then, member by member, one per end of a `Rigid`
// member whose hinge carries a curve and one per `Rigid` member whose
// hinges both free its spin, to `messages`.
void validate_member_hinges(const KELD& doc, std::vector<std::string>& messages);

}  // namespace keld::validation
