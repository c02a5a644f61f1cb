#pragma once
// Cutting members at their interior point loads, on the working copy before
// any load case is solved.
//
// Every member that carries a member point load or point moment strictly
// inside its span is replaced, at its place in the member list, by pieces
// with new ids joined at new nodes (appended to the node list, ids above the
// largest one, and listed in the runtime's `generated_split_node_ids`). The line loads of every case are re-cut onto the pieces, the
// member sets list the pieces in place of their parent, and every member
// point load and point moment of every case becomes a nodal load or moment
// (id 0) at the node at its position. The returned `SplitMap` is what merges
// the pieces' results back onto their parents after the solves
// (functions/results/split_merge.h). The parsed document the user gets back is
// never cut: this runs on the working copy only.
//
// Pieces copy every field of their parent, except that only the first piece
// keeps the start hinge and start offset and only the last the end hinge and
// end offset, and a given unstretched length is shared out by the fraction of
// the span each piece covers (a cable cut in two is two cables of half the
// unstressed length, not two of the whole). Pretension is a force and is kept.

#include <expected>
#include <string>

#include "functions/results/split_pieces.h"
#include "models/keld/keld.h"

namespace keld::results {

// Cuts the document's members at interior point loads and converts every
// member point load and moment into a nodal one (in global axes; a load in
// local axes is turned by its parent member's axes). A document without
// members is left as it is.
//
// Errors (the model is then left unchanged): "MemberPointLoad {} references
// missing member {}" / "MemberPointMoment {} references missing member {}";
// "No split node available for MemberPointLoad {} on member {} at position
// {}" (and the same for MemberPointMoment) for a position that is not a
// number; and a text starting "Cannot split members at point loads" when the
// new nodes or pieces would need ids beyond the 32-bit id range; a load in
// local axes on a member that has none (geometry::local_axes_error) fails
// with "{kind} {id} is given in the local axes of member {}, which has none. "
// and that error. A cut member whose node is missing throws
// std::logic_error (validation refuses it).
[[nodiscard]] std::expected<SplitMap, std::string> split_members_for_point_loads(KELD& doc);

}  // namespace keld::results
