#include "models/keld/analysis.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Analysis);

}  // namespace keld::json
