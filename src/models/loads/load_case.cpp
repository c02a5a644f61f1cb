#include "models/loads/load_case.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(LoadCase);

}  // namespace keld::json
