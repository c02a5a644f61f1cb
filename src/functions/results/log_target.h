#pragma once
// The log target of result recovery's warnings (a host-installed sink picks
// them up by this name; they never become solver messages).

#include <string_view>

namespace keld::results {

inline constexpr std::string_view kLogTarget = "keld_calculations::functions::results";

}  // namespace keld::results
