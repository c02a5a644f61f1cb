/*
 * Instantiates the JSON record code for member point loads and point moments.
 */
#include "models/loads/member_point_load_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MemberPointLoad);
KELD_JSON_INSTANTIATE_RECORD(MemberPointMoment);

}  // namespace keld::json
