/*
 * Takes a limit state's text from the JSON name table by enumerator value, so ULS, value 1, reads
 * entry 1; both orders must agree.
 */
#include "models/loads/limit_state_json.h"

namespace keld {

std::string_view debug_name(LimitState v) {
  return json::Enum<LimitState>::names[static_cast<std::size_t>(v)];
}

}  // namespace keld
