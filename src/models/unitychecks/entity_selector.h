#pragma once
// Entity selectors: a group of members, member sets or plate elements, named
// by a unity-check definition (the entities it checks) and by result requests
// and node selectors (the members whose results or nodes are wanted).
//
// The variant's index is part of the format: 0 to 3 select members, 4 to 6
// plates. Lists keep the document's order and duplicates; nothing is checked
// against the model when a selector is read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/tagged.h"

namespace keld {

// The alternatives of `EntitySelector`.
namespace entity_selector {

struct AllMembers {
  bool operator==(const AllMembers&) const = default;
};
// Member ids.
struct Members {
  std::vector<std::uint32_t> ids;
  bool operator==(const Members&) const = default;
};
// Member-set ids.
struct MemberSets {
  std::vector<std::uint32_t> ids;
  bool operator==(const MemberSets&) const = default;
};
// The members whose classification is present and equal to `value`, byte for
// byte.
struct MemberClassification {
  std::string value;
  bool operator==(const MemberClassification&) const = default;
};
struct AllPlates {
  bool operator==(const AllPlates&) const = default;
};
// Plate-surface ids: the plate elements meshed from those surfaces.
struct PlateSurfaces {
  std::vector<std::uint32_t> ids;
  bool operator==(const PlateSurfaces&) const = default;
};
// Plate-element ids.
struct PlateElements {
  std::vector<std::uint32_t> ids;
  bool operator==(const PlateElements&) const = default;
};

}  // namespace entity_selector

using EntitySelector =
    std::variant<entity_selector::AllMembers, entity_selector::Members, entity_selector::MemberSets,
                 entity_selector::MemberClassification, entity_selector::AllPlates, entity_selector::PlateSurfaces,
                 entity_selector::PlateElements>;

// Whether the selector picks plates (indexes 4 to 6) rather than members.
[[nodiscard]] inline bool selects_plates(const EntitySelector& s) { return s.index() >= 4; }

}  // namespace keld

namespace keld::json {

template <>
struct Record<entity_selector::AllMembers> {
  static constexpr std::string_view name = "AllMembers";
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
  static constexpr auto fields = std::make_tuple(required("ids", &entity_selector::MemberSets::ids));
};
template <>
struct Record<entity_selector::MemberClassification> {
  static constexpr std::string_view name = "MemberClassification";
  static constexpr std::string_view expecting = "struct variant EntitySelector::MemberClassification";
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
