#pragma once
// The outcome of the design checks: one result per check definition, one
// entry per checked entity, and the calculation trace of each entry.
//
// Numbers are in the document's display units. Every plain float may come out
// of an evaluation as NaN or infinite (a capacity too small to divide by gives
// an infinite utilization); it is written as null and reads back from null as
// NaN, so that the engine's own output always reads again. An optional float
// that was not finite is written as null too and reads back as absent.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/tagged.h"
#include "models/settings/analysis_options.h"

namespace keld {

// The verdict of one entity or one check. The enumerator values index the
// report's colour and label tables.
enum class UnityStatus : std::uint8_t {
  Green,          // at or below the first threshold
  Yellow,         // at or below the second threshold
  Orange,         // at or below the third threshold
  Red,            // above the third threshold (also a utilization that is NaN)
  Indeterminate,  // some selected load combination has no results
};

// The alternatives of `EntityRef`: the checked entity, by id.
namespace entity_ref {

struct Member {
  std::uint32_t member_id = 0;
  bool operator==(const Member&) const = default;
};

// A member set checked as one entity.
struct MemberSet {
  std::uint32_t memberset_id = 0;
  bool operator==(const MemberSet&) const = default;
};

struct PlateElement {
  std::uint32_t plate_element_id = 0;
  bool operator==(const PlateElement&) const = default;
};

struct PlateSurface {
  std::uint32_t plate_surface_id = 0;
  bool operator==(const PlateSurface&) const = default;
};

}  // namespace entity_ref

using EntityRef =
    std::variant<entity_ref::Member, entity_ref::MemberSet, entity_ref::PlateElement, entity_ref::PlateSurface>;

// One line of a calculation trace.
struct CalcStep {
  std::string label;        // a variable name, "Demand", "Capacity", "Utilization", a sub-check …
  std::string formula;      // the expression or the quantity source as written
  std::string substituted;  // the formula with the values filled in
  double value = 0.0;
  std::string unit;                 // unit label of `value`; empty for a pure number
  std::optional<double> demand;     // on steps comparing a demand with a capacity
  std::optional<double> capacity;

  bool operator==(const CalcStep&) const = default;
};

// The outcome of one check for one entity, for its governing load
// combination.
struct EntityUnityResult {
  EntityRef entity;
  double utilization = 0.0;  // demand / capacity; infinite for a vanishing capacity
  UnityStatus status = UnityStatus::Green;
  double demand = 0.0;  // for the steel member check: the governing utilization
  std::optional<double> capacity;  // 1 for the steel member check
  std::optional<std::uint32_t> governing_combination_id;
  std::optional<double> location_x_frac;  // 0 at the member's start, 1 at its end
  std::vector<CalcStep> trace;            // in the order of calculation
  std::optional<std::string> rendered_report;  // filled by the report step
  std::optional<std::string> message;          // notes of the evaluation

  bool operator==(const EntityUnityResult&) const = default;
};

// The outcome of one check definition.
struct UnityCheckResult {
  std::string check_id;  // the definition's `id`
  std::string name;
  std::optional<LimitState> limit_state;
  std::vector<EntityUnityResult> per_entity;  // in selection order
  // A copy of the entry with the highest utilization; none without entries.
  std::optional<EntityUnityResult> governing;
  UnityStatus status = UnityStatus::Green;
  double max_utilization = 0.0;  // 0 without entries
  std::vector<std::uint32_t> unsolved_combination_ids;

  bool operator==(const UnityCheckResult&) const = default;
};

}  // namespace keld

namespace keld::json {

template <>
struct Enum<UnityStatus> {
  static constexpr std::array<std::string_view, 5> names{"Green", "Yellow", "Orange", "Red", "Indeterminate"};
};

template <>
struct Record<entity_ref::Member> {
  static constexpr std::string_view name = "Member";
  static constexpr std::string_view expecting = "struct variant EntityRef::Member";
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
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 4> variants{"Member", "MemberSet", "PlateElement", "PlateSurface"};
};

// Optional values are left out when absent; lists are always written.
template <>
struct Record<CalcStep> {
  static constexpr std::string_view name = "CalcStep";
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

KELD_JSON_EXTERN_RECORD(entity_ref::Member);
KELD_JSON_EXTERN_RECORD(entity_ref::MemberSet);
KELD_JSON_EXTERN_RECORD(entity_ref::PlateElement);
KELD_JSON_EXTERN_RECORD(entity_ref::PlateSurface);
KELD_JSON_EXTERN_RECORD(CalcStep);
KELD_JSON_EXTERN_RECORD(EntityUnityResult);
KELD_JSON_EXTERN_RECORD(UnityCheckResult);

}  // namespace keld::json
