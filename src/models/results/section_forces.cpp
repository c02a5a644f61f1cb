#include "models/results/section_forces.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SectionForce);

}  // namespace keld::json
