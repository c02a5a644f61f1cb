#include "models/loads/nodal_load.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(NodalLoad);
KELD_JSON_INSTANTIATE_RECORD(NodalMoment);

}  // namespace keld::json
