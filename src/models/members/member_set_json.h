#pragma once
// The JSON form of the declarations in member_set.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/member_set.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Record<BucklingRestraint> {
  static constexpr std::string_view name = "BucklingRestraint";
  static constexpr auto fields = std::make_tuple(
      required("node_id", &BucklingRestraint::node_id),
      defaulted("restrains_local_y", &BucklingRestraint::restrains_local_y),
      defaulted("restrains_local_z", &BucklingRestraint::restrains_local_z),
      defaulted("restrains_torsion", &BucklingRestraint::restrains_torsion));
};

// Every optional key has a default (none), also in the array form, and is
// left out of the written text when none.
template <>
struct Record<MemberSet> {
  static constexpr std::string_view name = "MemberSet";
  static constexpr auto fields = std::make_tuple(
      required("id", &MemberSet::id),
      defaulted("classification", &MemberSet::classification, Write::OmitNone),
      required("member_ids", &MemberSet::member_ids),
      defaulted("buckling_restraints", &MemberSet::buckling_restraints),
      defaulted("buckling_length_y", &MemberSet::buckling_length_y, Write::OmitNone),
      defaulted("buckling_length_z", &MemberSet::buckling_length_z, Write::OmitNone),
      defaulted("ltb_length", &MemberSet::ltb_length, Write::OmitNone),
      defaulted("buckling_length_t", &MemberSet::buckling_length_t, Write::OmitNone),
      defaulted("effective_length_factor_y", &MemberSet::effective_length_factor_y, Write::OmitNone),
      defaulted("effective_length_factor_z", &MemberSet::effective_length_factor_z, Write::OmitNone),
      defaulted("scissor_hinge", &MemberSet::scissor_hinge, Write::OmitNone),
      defaulted("scissor_hinge_nodes", &MemberSet::scissor_hinge_nodes, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(BucklingRestraint);
KELD_JSON_EXTERN_RECORD(MemberSet);

}  // namespace keld::json
