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
#include <variant>
#include <vector>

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
