#pragma once
// Members that a meshed plate surface does not join. A member and a plate
// element act on each other only through a node they share, and the mesher
// makes a member's node a node of the mesh only when the node is one of the
// surface's boundary or opening nodes, or when a mesh point falls on it to
// the last printed digit. A column whose top lies inside a slab, or an edge
// beam drawn as one member past the mesh points of the slab's edge, is
// otherwise solved as if the slab were not there, and nothing in the
// results shows it. A supported node meant to hold the slab is joined the
// same way: off the mesh, and used by no member or plate element, its
// support holds nothing and reports zero reactions. This check finds all
// three, once per calculation, on the freshly meshed model.
//
// Tolerances are fractions of each surface's own size, so the check reads a
// document in any length unit.

#include <vector>

#include "models/keld/model.h"
#include "models/results/solver_messages.h"

namespace keld::plates {

// One "plate_surface_not_joined" warning per surface, in the order of
// `plate_surfaces`, naming
// - every member end node lying in the surface's plane, inside its boundary
//   or on it and not inside an opening, that is not a node of the
//   surface's elements;
// - every member whose two ends lie on one boundary or opening edge of the
//   surface while a node of its elements lies on the member strictly
//   between them (the member was not split at the mesh's edge nodes);
// - every node with a nodal support that no member and no plate element
//   uses, lying in the surface as a member end node must to be named.
// A surface's elements are those whose `source_surface_id` names it (after
// a refresh, exactly those it generated); a surface without any is passed
// over. Reads the model only and never fails.
[[nodiscard]] std::vector<SolverMessage> surface_join_warnings(const Model& model);

}  // namespace keld::plates
