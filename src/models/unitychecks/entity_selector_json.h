/*
 * Describes how each kind of entity selector appears in JSON and joins the kinds into one tagged
 * union. Each alternative has a record listing its fields, and the union adds the tag that names
 * the alternative. A new kind needs a record, a name in the union's list, an extern line here and
 * its instantiation in entity_selector.cpp.
 */
#pragma once
// The JSON form of the declarations in entity_selector.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/unitychecks/entity_selector.h"
#include "json/record.h"
#include "json/tagged.h"

namespace keld::json {

template <>
struct Record<entity_selector::AllMembers> {
  // The same text as this alternative's entry in the union's variants list; the two must stay
  // equal.
  static constexpr std::string_view name = "AllMembers";
  // No fields: the tag alone says everything about this selector.
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<entity_selector::Members> {
  static constexpr std::string_view name = "Members";
  static constexpr std::string_view expecting = "struct variant EntitySelector::Members";
  static constexpr auto fields = std::make_tuple(required("ids", &entity_selector::Members::ids));
};
template <>
struct Record<entity_selector::MemberSets> {
  static constexpr std::string_view name = "MemberSets";
  static constexpr std::string_view expecting = "struct variant EntitySelector::MemberSets";
  // Members, MemberSets, PlateSurfaces and PlateElements all hold just an "ids" list, so only the
  // tag tells whether [1,2] means members, sets, surfaces or elements.
  static constexpr auto fields = std::make_tuple(required("ids", &entity_selector::MemberSets::ids));
};
template <>
struct Record<entity_selector::MemberClassification> {
  static constexpr std::string_view name = "MemberClassification";
  static constexpr std::string_view expecting = "struct variant EntitySelector::MemberClassification";
  // A single text rather than a list, so one selector names one classification.
  static constexpr auto fields = std::make_tuple(required("value", &entity_selector::MemberClassification::value));
};
template <>
struct Record<entity_selector::AllPlates> {
  static constexpr std::string_view name = "AllPlates";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<entity_selector::PlateSurfaces> {
  static constexpr std::string_view name = "PlateSurfaces";
  static constexpr std::string_view expecting = "struct variant EntitySelector::PlateSurfaces";
  static constexpr auto fields = std::make_tuple(required("ids", &entity_selector::PlateSurfaces::ids));
};
template <>
struct Record<entity_selector::PlateElements> {
  static constexpr std::string_view name = "PlateElements";
  static constexpr std::string_view expecting = "struct variant EntitySelector::PlateElements";
  static constexpr auto fields = std::make_tuple(required("ids", &entity_selector::PlateElements::ids));
};

// Tagged internally by "type": {"type":"Members","ids":[1,2]} or
// ["Members",[1,2]]; written as an object with the tag first.
template <>
struct TaggedUnion<EntitySelector> {
  static constexpr std::string_view name = "EntitySelector";
  static constexpr std::string_view tag = "type";
  // The names stand in the order of the variant's alternatives, from "AllMembers" at 0 to
  // "PlateElements" at 6. selects_plates counts on that order too, taking index 4, "AllPlates", as
  // the first plate kind, so a member kind inserted before it would shift the boundary.
  static constexpr std::array<std::string_view, 7> variants{
      "AllMembers", "Members", "MemberSets", "MemberClassification", "AllPlates", "PlateSurfaces", "PlateElements"};
};

KELD_JSON_EXTERN_RECORD(entity_selector::AllMembers);
KELD_JSON_EXTERN_RECORD(entity_selector::Members);
KELD_JSON_EXTERN_RECORD(entity_selector::MemberSets);
KELD_JSON_EXTERN_RECORD(entity_selector::MemberClassification);
KELD_JSON_EXTERN_RECORD(entity_selector::AllPlates);
KELD_JSON_EXTERN_RECORD(entity_selector::PlateSurfaces);
KELD_JSON_EXTERN_RECORD(entity_selector::PlateElements);

}  // namespace keld::json
