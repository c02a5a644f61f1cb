/*
 * Instantiates the JSON record of SectionForce that the header declares extern.
 */
#include "models/results/section_forces_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SectionForce);

}  // namespace keld::json
