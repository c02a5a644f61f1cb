#pragma once
// The limit state a load combination may carry; result requests and design
// checks select combinations by it.

#include <array>
#include <cstdint>
#include <string_view>

namespace keld {

// Serviceability, ultimate, fatigue and accidental limit state.
enum class LimitState : std::uint8_t { SLS, ULS, FLS, ALS };

// The text by which messages quote a limit state ("SLS", "ULS", "FLS", "ALS").
std::string_view debug_name(LimitState v);

}  // namespace keld
