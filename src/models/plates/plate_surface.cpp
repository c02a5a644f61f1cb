/*
 * Instantiates the JSON records of plate surfaces, their openings and their mesh settings.
 */
#include "models/plates/plate_surface_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(PlateMeshDivisions);
KELD_JSON_INSTANTIATE_RECORD(PlateMeshSettings);
KELD_JSON_INSTANTIATE_RECORD(PlateOpening);
KELD_JSON_INSTANTIATE_RECORD(PlateSurface);

}  // namespace keld::json
