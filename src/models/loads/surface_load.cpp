/*
 * Scales polygon corners in place, so repeated calls compound the factor, and instantiates the
 * surface load JSON code.
 */
#include "models/loads/surface_load_json.h"

namespace keld {

void SurfaceLoadVertex::scale_length(double length_factor) {
  x *= length_factor;
  y *= length_factor;
  z *= length_factor;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SurfaceLoadVertex);
KELD_JSON_INSTANTIATE_RECORD(SurfaceLoad);

}  // namespace keld::json
