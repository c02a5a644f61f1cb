/*
 * Describes how point loads and point moments on members are read from and written to JSON. Each
 * record lists its keys beside the members they fill, and both end with an axes field whose
 * spellings come from the enum tables.
 */
#pragma once
// The JSON form of the declarations in member_point_load.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/member_point_load.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<LoadAxes> {
  // The order matters: a name's position stands for the enumerator's numeric value, the way
  // to_string in member.cpp looks up MemberType.
  static constexpr std::array<std::string_view, 2> names{"global", "local"};
  // Three spellings map to each value, so "GLOBAL" and "global" both give LoadAxes::Global, while
  // a mixed form such as "gLOBAL" has no entry.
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
  // Field order is part of the format, because a record can also be given as an array; axes stays
  // last so that a short array can leave it off.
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
