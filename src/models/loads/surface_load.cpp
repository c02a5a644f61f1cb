#include "models/loads/surface_load.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SurfaceLoadVertex);
KELD_JSON_INSTANTIATE_RECORD(SurfaceLoad);

}  // namespace keld::json
