/*
 * Instantiates the JSON records of the seven selector alternatives, one line for each
 * KELD_JSON_EXTERN_RECORD in entity_selector_json.h.
 */
#include "models/unitychecks/entity_selector_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(entity_selector::AllMembers);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::Members);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::MemberSets);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::MemberClassification);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::AllPlates);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::PlateSurfaces);
KELD_JSON_INSTANTIATE_RECORD(entity_selector::PlateElements);

}  // namespace keld::json
