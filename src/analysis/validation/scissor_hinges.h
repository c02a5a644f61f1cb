#pragma once
// Validation of scissor hinges and of the member sets that carry them, on the
// document as read (document units, roll angles in degrees), before anything
// is solved.
//
// A model that passes has: release values that are absent, 0.0 or a positive
// stiffness; a release frame that is the global axes or a non-degenerate user
// frame; each member taking its release from one set at most; every hinged
// set meeting some other member or plate element at every node it lists; the
// RigidMember strategy wherever rigid members and scissor hinges meet; no
// member point load or moment at a member end that its hinge releases in the
// load's direction; no hinged set that can move as a rigid body; no node left
// floating by hinges with rotated axes; and no nodal load or moment on a node
// where every member is freed in the load's direction.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "functions/dof_layout/assembly_context.h"
#include "models/keld/keld.h"

namespace keld::validation {

// Appends one self-contained sentence per problem to `messages`, in check
// order; never stops early, never changes the document. Missing nodes,
// members and supports are passed over (the model validation reports
// dangling references itself).
void validate_scissor_hinges(const KELD& doc, std::vector<std::string>& messages);

// A load direction in global axes. `local` false: the direction unchanged.
// `local` true: λᵀ · direction, with λ the member's local axes (rows) built
// from its work points and its roll angle, read in degrees as in the
// document; none when a node of the member is missing or its work points
// coincide (or are not finite), since then the member has no local axes.
[[nodiscard]] std::optional<std::array<double, 3>> load_direction_to_global(const dof_layout::RecordMap<Node>& nodes,
                                                                            const Member& member,
                                                                            const std::array<double, 3>& direction,
                                                                            bool local);

// Frame axis `axis` (0, 1, 2) of release axes as messages name it: "global X",
// "global Y", "global Z" for Global axes, else "its first axis", "its second
// axis", "its third axis".
[[nodiscard]] std::string axis_name(const ReleaseAxes& axes, std::size_t axis);

}  // namespace keld::validation
