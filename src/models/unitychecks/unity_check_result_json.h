/*
 * Describes the unity-check records to the JSON layer through compile-time tables, one
 * specialisation per type, with no reading or writing code of its own. Each record table pairs a
 * key with a pointer to the member it stands for and marks the key as required or defaulted. Keys
 * are strings separate from the C++ names, so renaming a member leaves the JSON alone, while
 * editing a string changes the document format.
 */
#pragma once
// The JSON form of the declarations in unity_check_result.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/unitychecks/unity_check_result.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/settings/analysis_options_json.h"

namespace keld::json {

template <>
struct Enum<UnityStatus> {
  // The table names no enumerators, so a string is tied to its status by position alone:
  // reordering either side without the other would give results the wrong colour.
  static constexpr std::array<std::string_view, 5> names{"Green", "Yellow", "Orange", "Red", "Indeterminate"};
};

template <>
struct Record<entity_ref::Member> {
  static constexpr std::string_view name = "Member";
  static constexpr std::string_view expecting = "struct variant EntityRef::Member";
  // The id has no default, since {"type":"Member"} without it would not say which member is meant.
  static constexpr auto fields = std::make_tuple(required("member_id", &entity_ref::Member::member_id));
};

template <>
struct Record<entity_ref::MemberSet> {
  static constexpr std::string_view name = "MemberSet";
  static constexpr std::string_view expecting = "struct variant EntityRef::MemberSet";
  static constexpr auto fields = std::make_tuple(required("memberset_id", &entity_ref::MemberSet::memberset_id));
};

template <>
struct Record<entity_ref::PlateElement> {
  static constexpr std::string_view name = "PlateElement";
  static constexpr std::string_view expecting = "struct variant EntityRef::PlateElement";
  static constexpr auto fields =
      std::make_tuple(required("plate_element_id", &entity_ref::PlateElement::plate_element_id));
};

template <>
struct Record<entity_ref::PlateSurface> {
  static constexpr std::string_view name = "PlateSurface";
  static constexpr std::string_view expecting = "struct variant EntityRef::PlateSurface";
  static constexpr auto fields =
      std::make_tuple(required("plate_surface_id", &entity_ref::PlateSurface::plate_surface_id));
};

// Tagged internally: {"type":"Member","member_id":12}.
template <>
struct TaggedUnion<EntityRef> {
  static constexpr std::string_view name = "EntityRef";
  // The tag sits in the same object as the variant's own fields, so no variant may have a field
  // called "type".
  static constexpr std::string_view tag = "type";
  // Each string repeats the `name` of one of the four records above; a renamed variant has to
  // change in both places.
  static constexpr std::array<std::string_view, 4> variants{"Member", "MemberSet", "PlateElement", "PlateSurface"};
};

// Optional values are left out when absent; lists are always written.
template <>
struct Record<CalcStep> {
  static constexpr std::string_view name = "CalcStep";
  // `value` keeps its key even when there is no number to show, whereas `demand` and `capacity`
  // drop theirs when absent.
  static constexpr auto fields = std::make_tuple(
      required("label", &CalcStep::label),
      required("formula", &CalcStep::formula),
      required("substituted", &CalcStep::substituted),
      required<F64OrNull>("value", &CalcStep::value),
      required("unit", &CalcStep::unit),
      defaulted("demand", &CalcStep::demand, Write::OmitNone),
      defaulted("capacity", &CalcStep::capacity, Write::OmitNone));
};

template <>
struct Record<EntityUnityResult> {
  static constexpr std::string_view name = "EntityUnityResult";
  // Unlike in CalcStep, `demand` is required here and may be null. `trace` is defaulted without
  // OmitNone: input may lack the key, but output has it even when the list is empty.
  static constexpr auto fields = std::make_tuple(
      required("entity", &EntityUnityResult::entity),
      required<F64OrNull>("utilization", &EntityUnityResult::utilization),
      required("status", &EntityUnityResult::status),
      required<F64OrNull>("demand", &EntityUnityResult::demand),
      defaulted("capacity", &EntityUnityResult::capacity, Write::OmitNone),
      defaulted("governing_combination_id", &EntityUnityResult::governing_combination_id, Write::OmitNone),
      defaulted("location_x_frac", &EntityUnityResult::location_x_frac, Write::OmitNone),
      defaulted("trace", &EntityUnityResult::trace),
      defaulted("rendered_report", &EntityUnityResult::rendered_report, Write::OmitNone),
      defaulted("message", &EntityUnityResult::message, Write::OmitNone));
};

template <>
struct Record<UnityCheckResult> {
  static constexpr std::string_view name = "UnityCheckResult";
  // `governing` disappears when absent, but `max_utilization` stays as a key, so a reader must
  // expect null there.
  static constexpr auto fields = std::make_tuple(
      required("check_id", &UnityCheckResult::check_id),
      required("name", &UnityCheckResult::name),
      defaulted("limit_state", &UnityCheckResult::limit_state, Write::OmitNone),
      defaulted("per_entity", &UnityCheckResult::per_entity),
      defaulted("governing", &UnityCheckResult::governing, Write::OmitNone),
      required("status", &UnityCheckResult::status),
      required<F64OrNull>("max_utilization", &UnityCheckResult::max_utilization),
      defaulted("unsolved_combination_ids", &UnityCheckResult::unsolved_combination_ids));
};

// These lines follow the tables because C++ wants a specialisation declared before the first use
// that would instantiate it. A new Record needs its own line here; the enum and the tagged union
// have none.
KELD_JSON_EXTERN_RECORD(entity_ref::Member);
KELD_JSON_EXTERN_RECORD(entity_ref::MemberSet);
KELD_JSON_EXTERN_RECORD(entity_ref::PlateElement);
KELD_JSON_EXTERN_RECORD(entity_ref::PlateSurface);
KELD_JSON_EXTERN_RECORD(CalcStep);
KELD_JSON_EXTERN_RECORD(EntityUnityResult);
KELD_JSON_EXTERN_RECORD(UnityCheckResult);

}  // namespace keld::json
