#pragma once
// Solver events: fine-grained records of what a solver decided (how a support
// constraint was imposed, why a tension-only or compression-only member
// switched, how many such members are engaged), written as one line of
// compact JSON to the spdlog logger "keld::diagnostics" at debug level.
//
// The engine installs no sink and registers no logger of its own: the events
// reach only a logger that whoever embeds the engine registered under that
// name. While there is none, or it does not accept debug records, an event is
// never serialised; the event records themselves hold only scalars and
// static texts, so building one allocates nothing.
//
// JSON form: {"type": the event's name, then its fields in declaration
// order}. Numbers are written as the document writer writes them; a NaN or
// infinite number, and an absent optional value, are written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace keld::diagnostics {

// How one support constraint of the reduced system is imposed: exactly on a
// retained variable, exactly on the one variable its row of C follows, or by
// penalty. Written out as "ExactRetained", "ExactOneHot" or "Penalty".
enum class ConstraintMethod : std::uint8_t { ExactRetained, ExactOneHot, Penalty };

[[nodiscard]] std::string_view constraint_method_label(ConstraintMethod method);

// How one support constraint of the reduced (rigid-link eliminated) system
// was imposed.
struct Constraint {
  std::uint32_t node_id = 0;
  std::string_view dof;               // dof_label of the component
  bool retained_in_reduced = false;   // true exactly for ExactRetained
  ConstraintMethod method = ConstraintMethod::ExactRetained;
  std::optional<double> penalty_alpha;       // Penalty only
  std::optional<std::uint64_t> pivot_index;  // the two exact methods only

  bool operator==(const Constraint&) const = default;
};

// A tension-only or compression-only member switched by an active-set update.
struct ActiveDecision {
  std::uint32_t member_id = 0;
  std::string_view member_kind;  // "Tension" or "Compression"
  double axial_force = 0.0;      // N, tension positive
  bool was_active = false;
  bool now_active = false;
  std::string_view reason;
  double tol = 0.0;                  // N
  double reactivation_buffer = 0.0;  // N; infinite when reactivation is off

  bool operator==(const ActiveDecision&) const = default;
};

// The tension-only (ties) and compression-only (struts) members an
// active-set update considered, by their state after it.
struct ActiveMapSummary {
  std::uint64_t ties_on = 0;
  std::uint64_t ties_off = 0;
  std::uint64_t struts_on = 0;
  std::uint64_t struts_off = 0;

  bool operator==(const ActiveMapSummary&) const = default;
};

using SolverEvent = std::variant<ActiveDecision, Constraint, ActiveMapSummary>;

// The label of a DOF component: 0..5 give "UX", "UY", "UZ", "RX", "RY",
// "RZ"; anything else (the warping component) "UNKNOWN".
[[nodiscard]] std::string_view dof_label(std::uint64_t component);

// The event as one line of compact JSON.
[[nodiscard]] std::string to_json_line(const SolverEvent& event);

// Writes the event's JSON line at debug level to the logger
// "keld::diagnostics" when that logger exists and accepts debug records;
// otherwise does nothing. Never fails; safe from any thread.
void log_event(const SolverEvent& event);

}  // namespace keld::diagnostics
