/*
 * Instantiates the JSON records of plate elements and their stiffness modifiers.
 */
#include "models/plates/plate_element_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(PlateStiffnessModifiers);
KELD_JSON_INSTANTIATE_RECORD(PlateElement);

}  // namespace keld::json
