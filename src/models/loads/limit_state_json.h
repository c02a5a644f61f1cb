#pragma once
// The JSON form of the declarations in limit_state.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/limit_state.h"
#include "json/record.h"

namespace keld::json {

// Exactly these spellings; "uls" is refused.
template <>
struct Enum<LimitState> {
  static constexpr std::array<std::string_view, 4> names{"SLS", "ULS", "FLS", "ALS"};
};

}  // namespace keld::json
