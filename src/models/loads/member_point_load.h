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
#include <tuple>
#include <utility>

#include "json/record.h"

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

namespace keld::json {

template <>
struct Enum<LoadAxes> {
  static constexpr std::array<std::string_view, 2> names{"global", "local"};
  static constexpr std::array<std::pair<std::string_view, LoadAxes>, 6> accepted{{
      {"GLOBAL", LoadAxes::Global},
      {"Global", LoadAxes::Global},
      {"global", LoadAxes::Global},
      {"LOCAL", LoadAxes::Local},
      {"Local", LoadAxes::Local},
      {"local", LoadAxes::Local},
  }};
};

template <>
struct Record<MemberPointLoad> {
  static constexpr std::string_view name = "MemberPointLoad";
  static constexpr auto fields = std::make_tuple(
      required("id", &MemberPointLoad::id),
      required("member", &MemberPointLoad::member),
      required("position", &MemberPointLoad::position),
      required<Tuple3Codec>("direction", &MemberPointLoad::direction),
      required("magnitude", &MemberPointLoad::magnitude),
      defaulted("axes", &MemberPointLoad::axes));
};

template <>
struct Record<MemberPointMoment> {
  static constexpr std::string_view name = "MemberPointMoment";
  static constexpr auto fields = std::make_tuple(
      required("id", &MemberPointMoment::id),
      required("member", &MemberPointMoment::member),
      required("position", &MemberPointMoment::position),
      required<Tuple3Codec>("direction", &MemberPointMoment::direction),
      required("magnitude", &MemberPointMoment::magnitude),
      defaulted("axes", &MemberPointMoment::axes));
};

KELD_JSON_EXTERN_RECORD(MemberPointLoad);
KELD_JSON_EXTERN_RECORD(MemberPointMoment);

}  // namespace keld::json
