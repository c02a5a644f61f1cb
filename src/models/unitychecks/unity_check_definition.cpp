/*
 * Instantiates the JSON records of variable bindings, both check specs and the check definition.
 */
#include "models/unitychecks/unity_check_definition_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(VarBinding);
KELD_JSON_INSTANTIATE_RECORD(GenericSpec);
KELD_JSON_INSTANTIATE_RECORD(Ec3SteelSpec);
KELD_JSON_INSTANTIATE_RECORD(UnityCheckDefinition);

}  // namespace keld::json
