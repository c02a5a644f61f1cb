#pragma once
// Concentrated forces and moments at a point along a member.
//
// `position` is a fraction of the member length (0 at its start, 1 at its
// end), dimensionless and never converted. The load vector is `magnitude`
// times `direction` (not normalised), with `direction` in the axes that
// `axes` names: global axes, or the member's local axes (x from start to end
// work point, y and z turned by the member's rotation angle). Magnitudes are
// in the document's force unit (MemberPointLoad) or force unit times length
// unit (MemberPointMoment).

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace keld {

enum class LoadAxes : std::uint8_t { Global, Local };

struct MemberPointLoad {
  std::uint32_t id = 0;      // names the load in messages
  std::uint32_t member = 0;  // id of the loaded Member
  double position = 0.0;
  std::array<double, 3> direction{};
  double magnitude = 0.0;
  LoadAxes axes = LoadAxes::Global;

  bool operator==(const MemberPointLoad&) const = default;
};

// `direction` is the moment axis.
struct MemberPointMoment {
  std::uint32_t id = 0;
  std::uint32_t member = 0;
  double position = 0.0;
  std::array<double, 3> direction{};
  double magnitude = 0.0;
  LoadAxes axes = LoadAxes::Global;

  bool operator==(const MemberPointMoment&) const = default;
};

}  // namespace keld
