#pragma once
// The JSON form of the declarations in member.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/member.h"
#include "json/record.h"
#include "models/nodes/node_json.h"

namespace keld::json {

template <>
struct Enum<MemberType> {
  static constexpr std::array<std::string_view, 6> names{"Normal",      "Truss", "Tension",
                                                         "Compression", "Rigid", "Cable"};
};

template <>
struct Record<MemberEndOffset> {
  static constexpr std::string_view name = "MemberEndOffset";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("X", &MemberEndOffset::x),
      defaulted("Y", &MemberEndOffset::y),
      defaulted("Z", &MemberEndOffset::z));
};

template <>
struct Record<Member> {
  static constexpr std::string_view name = "Member";
  // In the array form `classification` has a default although it stands
  // among fields that do not: an array of seven values reports position 8.
  static constexpr auto fields = std::make_tuple(
      required("id", &Member::id),
      required("start_node_id", &Member::start_node_id),
      required("end_node_id", &Member::end_node_id),
      optional("section", &Member::section),
      required("rotation_angle", &Member::rotation_angle),
      optional("start_hinge", &Member::start_hinge),
      optional("end_hinge", &Member::end_hinge),
      defaulted("classification", &Member::classification, Write::OmitNone),
      required("weight", &Member::weight),
      optional("chi", &Member::chi),
      optional("reference_member", &Member::reference_member),
      optional("reference_node", &Member::reference_node),
      required("member_type", &Member::member_type),
      defaulted("mirror", &Member::mirror),
      defaulted("start_offset", &Member::start_offset, Write::OmitNone),
      defaulted("end_offset", &Member::end_offset, Write::OmitNone),
      defaulted("pretension", &Member::pretension, Write::OmitNone),
      defaulted("unstretched_length", &Member::unstretched_length, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(MemberEndOffset);
KELD_JSON_EXTERN_RECORD(Member);

}  // namespace keld::json
