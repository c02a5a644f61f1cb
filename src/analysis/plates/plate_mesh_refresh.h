#pragma once
// The mesh refresh: every plate surface of a document turned into generated
// nodes and plate elements, replacing those of any earlier refresh, so that
// it can run before every solve.
//
// Runs on a document in SI (the plane tolerances are absolute lengths).
// Generated nodes and elements are those the document's runtime state lists
// in `generated_plate_node_ids` and `generated_plate_element_ids`; an
// element whose `source_surface_id` names a surface of the model counts as
// generated too, one naming no surface (and not listed) is the user's and
// kept. Ids continue from the largest kept element id
// and the largest remaining node id, so an unchanged model meshes to the
// same nodes and elements every time.

#include <expected>
#include <string>
#include <vector>

#include "models/keld/keld.h"
#include "models/results/solver_messages.h"

namespace keld::plates {

// Removes the previous refresh's nodes and elements, meshes the surfaces in
// order and appends the new nodes (after the remaining ones) and elements
// (after the kept ones); each surface's `generated_plate_element_ids`
// becomes the ids of its elements. Gives the warnings of the meshing,
// surface by surface: "plate_mesh_coarsened" when the point limit meshed
// the surface coarser than its target size (lengths in the document's
// unit), then "plate_opening_outside_surface" for each of its openings with
// nodes outside its boundary. The first failing surface ends the call with
// its message
// (plate_mesh/surface_elements.h and the meshers); the document may then be
// partly refreshed and is not to be solved. A stop (base::Interrupted)
// leaves it the same way.
[[nodiscard]] std::expected<std::vector<SolverMessage>, std::string> refresh_plate_meshes(KELD& doc);

}  // namespace keld::plates
