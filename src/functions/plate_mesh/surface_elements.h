#pragma once
// One plate surface turned into nodes and plate elements: its boundary and
// opening nodes resolved, its plane set up, its region meshed (unstructured
// or structured), its loop points mapped back to their own nodes, the other
// mesh points merged with existing nodes by coordinate key, and the elements
// created with the surface's plate properties. The
// mesh refresh runs this for every surface of a document in turn.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/hashing.h"
#include "functions/plate_mesh/plane_basis.h"
#include "models/nodes/node.h"
#include "models/plates/plate_element.h"
#include "models/plates/plate_surface.h"

namespace keld::plate_mesh {

// Format strings (fmt::format) of the failures before meshing.
inline constexpr std::string_view kMissingBoundaryNode = "PlateSurface {} references missing boundary node id {}.";
inline constexpr std::string_view kMissingOpeningNode = "PlateSurface {} opening {} references missing node id {}.";
inline constexpr std::string_view kTooFewBoundaryNodes = "PlateSurface {} needs at least three boundary nodes.";
inline constexpr std::string_view kStructuredWithoutDivisions =
    "PlateSurface {} uses Structured meshing but has no mesh.divisions.";
inline constexpr std::string_view kStructuredWithOpenings = "PlateSurface {} Structured meshing does not support openings.";

// What the meshing of one surface hands on to the next: the nodes known so
// far (existing and generated), the id counters and everything generated.
struct SurfaceMeshing {
  std::unordered_map<std::string, std::uint32_t> node_by_key;                       // coord_key → node id
  std::unordered_map<std::uint32_t, Vec3, base::SeededHash<std::uint32_t>> node_coords;  // node id → X, Y, Z
  std::uint32_t next_node_id = 1;
  std::uint32_t next_element_id = 1;
  std::vector<Node> new_nodes;                // in creation order
  std::vector<PlateElement> new_elements;     // in creation order
};

// An opening with nodes outside its surface's boundary: it cuts the surface
// only where it lies inside (the mesh keeps the triangles inside the
// boundary and outside every opening), and nothing when wholly outside.
struct OpeningOutside {
  std::uint32_t opening_id = 0;
  std::vector<std::uint32_t> node_ids;  // its nodes outside, in loop order
};

// What the meshing of one surface gives besides the records it appends.
struct SurfaceElements {
  std::vector<std::uint32_t> element_ids;  // the surface's elements, in order
  // The size the unstructured mesher reached when the point limit kept the
  // mesh coarser than the surface's target size (m).
  std::optional<double> coarsened_size;
  // The openings with a node outside the boundary, in the surface's order:
  // a node neither inside the boundary nor on it (point_in_or_on_polygon
  // with kOnEdgeTolerance, in the surface's plane).
  std::vector<OpeningOutside> openings_outside;
};

// Meshes `surface` and appends its new nodes and elements to `state`. With
// a target size (unstructured meshing), every boundary and opening edge is
// first divided into the fewest equal segments no longer than the target
// size, placed from its end with the smaller node id: the division depends
// on the edge alone, so surfaces sharing an edge share its points, which
// the refinement then leaves in place. A boundary or opening point is the
// node it came from; a dividing point, or another mesh point, whose
// coordinate key is known takes that node, any other one becomes a new node
// (whose key and coordinates later points and surfaces then find). Gives
// the ids of the surface's elements in order, or the first failure: a
// missing boundary or opening node, fewer than three boundary nodes, the
// plane basis's failures, a structured surface without divisions or with
// openings, or the mesher's message. Polls for a stop (base::Interrupted)
// while it meshes and while it turns the mesh into records.
[[nodiscard]] std::expected<SurfaceElements, std::string> generate_surface_plate_elements(const PlateSurface& surface,
                                                                                         SurfaceMeshing& state);

}  // namespace keld::plate_mesh
