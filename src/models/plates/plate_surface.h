#pragma once
// Plate surfaces: planar plate regions that the mesh refresh turns into
// generated nodes and plate elements before every solve.
//
// A surface is bounded by a closed loop of existing nodes (the closing edge
// from the last node back to the first is implied) and may be pierced by
// openings. Its plate properties are copied to every element generated from
// it; `name`, `classification` and `mesh_group_id` are labels only.
//
// Units: `thickness`, `offset` and the mesh `target_size` are lengths in the
// document's length unit; the pipeline's working copy holds them in metres.
//
// `generated_plate_element_ids` is output of the mesher: the refresh replaces
// it on every surface it meshes. A value given in the input is read and
// written back unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/plates/plate_element.h"

namespace keld {

// Element shape of unstructured meshing. `Quad` pairs triangles into convex
// quadrilaterals; `Auto` and `Triangle` both leave triangles. Structured
// meshing always gives quadrilaterals, whatever the shape.
enum class PlateElementShape : std::uint8_t { Auto, Triangle, Quad };

// Only `Structured` selects the structured grid; `Auto` and `Unstructured`
// both select the constrained Delaunay mesher, also for a four-sided surface
// that has divisions.
enum class PlateMeshMethod : std::uint8_t { Auto, Structured, Unstructured };

// Cell counts of structured meshing: `u` along the edge from the first to the
// second boundary node, `v` along the edge from the first to the fourth. The
// mesher takes a count of 0 as 1.
struct PlateMeshDivisions {
  std::uint32_t u = 0;
  std::uint32_t v = 0;

  bool operator==(const PlateMeshDivisions&) const = default;
};

struct PlateMeshSettings {
  // Target element size, a length. When present and greater than 0 the
  // unstructured mesher refines until no triangle is larger than
  // 0.5 * target_size^2; structured meshing ignores it.
  std::optional<double> target_size;
  PlateElementShape element_shape = PlateElementShape::Auto;
  PlateMeshMethod method = PlateMeshMethod::Auto;
  std::optional<PlateMeshDivisions> divisions;  // needed by the structured method

  bool operator==(const PlateMeshSettings&) const = default;
};

// A hole in a plate surface. An empty node list is accepted and cuts nothing.
struct PlateOpening {
  std::uint32_t id = 0;                        // names the opening in messages
  std::vector<std::uint32_t> boundary_node_ids;  // corner nodes in order around the hole

  bool operator==(const PlateOpening&) const = default;
};

struct PlateSurface {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> classification;
  std::vector<std::uint32_t> boundary_node_ids;  // corners in order around the region; meshing needs 3+
  std::vector<PlateOpening> openings;
  std::uint32_t material = 0;  // id of a Material
  double thickness = 0.0;      // length
  PlateBehavior behavior = PlateBehavior::Shell;
  PlateTheory theory = PlateTheory::Auto;
  PlaneState plane_state = PlaneState::PlaneStress;
  std::optional<std::array<double, 3>> local_x_direction;
  double offset = 0.0;  // mid-surface eccentricity, length
  // None: unstructured meshing into triangles without size refinement.
  std::optional<PlateMeshSettings> mesh;
  std::optional<PlateStiffnessModifiers> stiffness_modifiers;
  std::optional<std::uint32_t> mesh_group_id;
  std::vector<std::uint32_t> generated_plate_element_ids;  // in generation order

  bool operator==(const PlateSurface&) const = default;
};

}  // namespace keld
