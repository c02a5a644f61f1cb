/*
 * Rebuilds the generated part of the plate mesh inside the document. The old generated nodes are
 * removed and the elements to keep are copied aside; the meshing state is then seeded from what
 * remains, and the surfaces are meshed one after another into that one state. New nodes and
 * elements enter the model only after the last surface has succeeded, and their ids are recorded
 * in the runtime state, which the next refresh reads to know what to remove.
 */
#include "analysis/plates/plate_mesh_refresh.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/plates/listed_ids.h"
#include "functions/plate_mesh/surface_elements.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::plates {

namespace {

// A length of the working copy (m) in the document's length unit, as the
// user wrote the target size.
std::string document_length(double metres, const UnitSettings& units) {
  // Divides by the unit's length in metres: 0.25 m in a unit of 0.001 m is written as 250.
  return fmt::format("{:.6g} {}", metres / units.length_to_m(), symbol(units.length_unit));
}

// Reads `mesh` and `target_size` unchecked, so it may be called only for a surface that has both;
// the refresh calls it only when the mesher reports a coarsened size.
SolverMessage coarsened_mesh_warning(const PlateSurface& surface, double reached, const UnitSettings& units) {
  return {std::string(kPlateMeshCoarsenedCode),
          fmt::format(kPlateMeshCoarsenedText, surface.id, document_length(*surface.mesh->target_size, units),
                      plate_mesh::kMaxMeshPoints, document_length(reached, units))};
}

SolverMessage opening_outside_warning(const PlateSurface& surface, const plate_mesh::OpeningOutside& opening) {
  return {std::string(kPlateOpeningOutsideCode),
          fmt::format(kPlateOpeningOutsideText, surface.id, opening.opening_id, listed_ids(opening.node_ids))};
}

}  // namespace

std::expected<std::vector<SolverMessage>, std::string> refresh_plate_meshes(KELD& doc) {
  Model& model = doc.model;
  auto& generated_nodes = doc.runtime.generated_plate_node_ids;
  if (!generated_nodes.empty()) {
    // Has to come before the state is seeded below: old generated nodes left in would be offered
    // to the new mesh as existing points and would push the next node id up at each refresh.
    std::erase_if(model.nodes, [&](const Node& node) { return generated_nodes.contains(node.id); });
    generated_nodes.clear();
  }

  // An element is generated when the last refresh made it, or when its
  // source names a surface of the model (a document that holds an earlier
  // mesh without its runtime state); one naming no surface that no refresh
  // made was written by the user and stays.
  auto& generated_elements = doc.runtime.generated_plate_element_ids;
  std::vector<std::uint32_t> surface_ids;
  surface_ids.reserve(model.plate_surfaces.size());
  for (const PlateSurface& surface : model.plate_surfaces) surface_ids.push_back(surface.id);
  std::ranges::sort(surface_ids);
  std::vector<PlateElement> kept;
  std::ranges::copy_if(model.plate_elements, std::back_inserter(kept), [&](const PlateElement& e) {
    if (generated_elements.contains(e.id)) return false;
    return !e.source_surface_id || !std::ranges::binary_search(surface_ids, *e.source_surface_id);
  });
  // Cleared only now, because the filter above still reads the ids of the last refresh.
  generated_elements.clear();

  plate_mesh::SurfaceMeshing state;
  for (const Node& node : model.nodes) {
    const Vec3 p{node.x, node.y, node.z};
    // Where two nodes share a coordinate key, the later one in the list takes it; `node_coords`
    // still holds both.
    state.node_by_key[plate_mesh::coord_key(p)] = node.id;
    state.node_coords[node.id] = p;
  }
  std::uint32_t max_element_id = 0;
  for (const PlateElement& e : kept) max_element_id = std::max(max_element_id, e.id);
  // Kept elements 4 and 9 make the first new id 10; with none kept, numbering starts at 1.
  state.next_element_id = max_element_id + 1;
  state.next_node_id = max_existing_node_id(model) + 1;

  std::vector<SolverMessage> warnings;
  for (PlateSurface& surface : model.plate_surfaces) {
    auto generated = plate_mesh::generate_surface_plate_elements(surface, state);
    // Returning here leaves the old elements in the model although their generated nodes are gone,
    // and earlier surfaces already list their new ids.
    if (!generated) return std::unexpected(std::move(generated.error()));
    surface.generated_plate_element_ids = std::move(generated->element_ids);
    if (generated->coarsened_size) {
      warnings.push_back(coarsened_mesh_warning(surface, *generated->coarsened_size, doc.settings.unit_settings));
    }
    for (const plate_mesh::OpeningOutside& opening : generated->openings_outside) {
      warnings.push_back(opening_outside_warning(surface, opening));
    }
  }

  for (Node& node : state.new_nodes) {
    generated_nodes.insert(node.id);
    model.nodes.push_back(std::move(node));
  }
  // The ids are read before the move below empties these elements into `kept`.
  for (const PlateElement& e : state.new_elements) generated_elements.insert(e.id);
  kept.insert(kept.end(), std::make_move_iterator(state.new_elements.begin()),
              std::make_move_iterator(state.new_elements.end()));
  model.plate_elements = std::move(kept);
  return warnings;
}

}  // namespace keld::plates
