/*
 * Instantiates the record codecs that member_set_json.h declares extern.
 */
#include "models/members/member_set_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(BucklingRestraint);
KELD_JSON_INSTANTIATE_RECORD(MemberSet);

}  // namespace keld::json
