/*
 * Decides whether a pressure acts on a plate element, and instantiates the JSON code for pressures
 * and their targets.
 */
#include "models/loads/plate_pressure_json.h"

#include "models/plates/plate_element.h"

namespace keld {

bool PlatePressure::targets(const PlateElement& element) const {
  if (const auto* surface = std::get_if<PlateSurfaceTarget>(&target)) {
    return element.source_surface_id == surface->surface_id;
  }
  // The variant has just two alternatives, so std::get cannot throw here; a third one would need
  // its own branch.
  return element.id == std::get<PlateElementTarget>(target).plate_element_id;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(PlateSurfaceTarget);
KELD_JSON_INSTANTIATE_RECORD(PlateElementTarget);
KELD_JSON_INSTANTIATE_RECORD(PlatePressure);

}  // namespace keld::json
