#include "models/members/material.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(OrthotropicPlateMaterial);
KELD_JSON_INSTANTIATE_RECORD(Material);

}  // namespace keld::json
