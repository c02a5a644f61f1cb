/*
 * Instantiates the JSON code for materials and their orthotropic plate block.
 */
#include "models/members/material_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(OrthotropicPlateMaterial);
KELD_JSON_INSTANTIATE_RECORD(Material);

}  // namespace keld::json
