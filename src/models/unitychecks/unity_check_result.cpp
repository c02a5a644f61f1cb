/*
 * Instantiates the JSON records of the check outcome: the four entity references, the calculation
 * step, the entry per entity and the whole result.
 */
#include "models/unitychecks/unity_check_result_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(entity_ref::Member);
KELD_JSON_INSTANTIATE_RECORD(entity_ref::MemberSet);
KELD_JSON_INSTANTIATE_RECORD(entity_ref::PlateElement);
KELD_JSON_INSTANTIATE_RECORD(entity_ref::PlateSurface);
KELD_JSON_INSTANTIATE_RECORD(CalcStep);
KELD_JSON_INSTANTIATE_RECORD(EntityUnityResult);
KELD_JSON_INSTANTIATE_RECORD(UnityCheckResult);

}  // namespace keld::json
