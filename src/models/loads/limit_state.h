#pragma once
// The limit state a load combination may carry; result requests and design
// checks select combinations by it.

#include <array>
#include <cstdint>
#include <string_view>

#include "json/record.h"

namespace keld {

// Serviceability, ultimate, fatigue and accidental limit state.
enum class LimitState : std::uint8_t { SLS, ULS, FLS, ALS };

// The text by which messages quote a limit state ("SLS", "ULS", "FLS", "ALS").
std::string_view debug_name(LimitState v);

}  // namespace keld

namespace keld::json {

// Exactly these spellings; "uls" is refused.
template <>
struct Enum<LimitState> {
  static constexpr std::array<std::string_view, 4> names{"SLS", "ULS", "FLS", "ALS"};
};

}  // namespace keld::json
