#pragma once
// Member line loads: an intensity varying linearly from `magnitude` at
// `start_frac` to `end_magnitude` at `end_frac` along one member, zero
// outside that span.
//
// The fractions are of the member length, 0 at the start work point and 1 at
// the end work point; they are neither checked nor clamped here (a span no
// longer than 1e-12 carries nothing). The load per length is the intensity
// times `direction` (global axes, not normalised). Intensities are in the
// document's force unit per length unit; fractions and directions are never
// converted.

#include <array>
#include <cstdint>
#include <string_view>

namespace keld {

struct DistributedLoad {
  // Generated line loads carry the id of their surface load, or 0 for
  // self weight.
  std::uint32_t id = 0;
  std::uint32_t member = 0;  // id of the loaded Member
  double magnitude = 0.0;
  std::array<double, 3> direction{};
  double start_frac = 0.0;
  double end_frac = 0.0;
  double end_magnitude = 0.0;

  bool operator==(const DistributedLoad&) const = default;
};

}  // namespace keld
