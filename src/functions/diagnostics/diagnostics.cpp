/*
 * Turns a solver event into one JSON object and hands it to a spdlog logger. log_event looks the
 * logger up and checks its level before calling to_json_line, which visits the variant and lets
 * overload resolution pick the matching write_fields. A single `first` flag, created in
 * to_json_line, is passed by reference through every key of the object.
 */
#include "functions/diagnostics/diagnostics.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "json/writer.h"

namespace keld::diagnostics {

namespace {

constexpr const char* kLoggerName = "keld::diagnostics";

void optional_f64(json::Writer& w, const std::optional<double>& v) {
  if (v) {
    w.f64(*v);
  } else {
    w.null();
  }
}

void optional_unsigned(json::Writer& w, const std::optional<std::uint64_t>& v) {
  if (v) {
    w.unsigned_int(*v);
  } else {
    w.null();
  }
}

// The optional fields keep their keys and are written as null when absent, so every Constraint
// line has the same set of keys.
void write_fields(json::Writer& w, bool& first, const Constraint& e) {
  w.key("type", first);
  w.string("Constraint");
  w.key("node_id", first);
  w.unsigned_int(e.node_id);
  w.key("dof", first);
  w.string(e.dof);
  w.key("retained_in_reduced", first);
  w.boolean(e.retained_in_reduced);
  w.key("method", first);
  w.string(constraint_method_label(e.method));
  w.key("penalty_alpha", first);
  optional_f64(w, e.penalty_alpha);
  w.key("pivot_index", first);
  optional_unsigned(w, e.pivot_index);
}

void write_fields(json::Writer& w, bool& first, const ActiveDecision& e) {
  w.key("type", first);
  w.string("ActiveDecision");
  w.key("member_id", first);
  w.unsigned_int(e.member_id);
  w.key("member_kind", first);
  w.string(e.member_kind);
  w.key("axial_force", first);
  w.f64(e.axial_force);
  w.key("was_active", first);
  w.boolean(e.was_active);
  w.key("now_active", first);
  w.boolean(e.now_active);
  w.key("reason", first);
  w.string(e.reason);
  w.key("tol", first);
  w.f64(e.tol);
  w.key("reactivation_buffer", first);
  w.f64(e.reactivation_buffer);
}

void write_fields(json::Writer& w, bool& first, const ActiveMapSummary& e) {
  w.key("type", first);
  w.string("ActiveMapSummary");
  w.key("ties_on", first);
  w.unsigned_int(e.ties_on);
  w.key("ties_off", first);
  w.unsigned_int(e.ties_off);
  w.key("struts_on", first);
  w.unsigned_int(e.struts_on);
  w.key("struts_off", first);
  w.unsigned_int(e.struts_off);
}

}  // namespace

std::string_view constraint_method_label(ConstraintMethod method) {
  switch (method) {
    case ConstraintMethod::ExactRetained:
      return "ExactRetained";
    case ConstraintMethod::ExactOneHot:
      return "ExactOneHot";
    case ConstraintMethod::Penalty:
      return "Penalty";
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast.
  throw std::logic_error("Unknown constraint method.");
}

std::string_view dof_label(std::uint64_t component) {
  static constexpr std::array<std::string_view, 6> kLabels{"UX", "UY", "UZ", "RX", "RY", "RZ"};
  // The range test comes before the indexing: 3 gives "RX", 6 gives "UNKNOWN".
  return component < kLabels.size() ? kLabels[component] : std::string_view("UNKNOWN");
}

std::string to_json_line(const SolverEvent& event) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  bool first = true;
  w.begin_object();
  // An event type added to the variant needs its own write_fields overload, or this call does not
  // compile.
  std::visit([&](const auto& e) { write_fields(w, first, e); }, event);
  w.end_object();
  return out;
}

void log_event(const SolverEvent& event) {
  // The lookup is repeated for each event, so a logger registered later is picked up, and the
  // shared pointer keeps it alive during the call if it is dropped from the registry meanwhile.
  const std::shared_ptr<spdlog::logger> logger = spdlog::get(kLoggerName);
  if (!logger || !logger->should_log(spdlog::level::debug)) return;
  // The JSON is passed as an argument, not as the format string, because its braces would be
  // parsed as placeholders.
  logger->debug("{}", to_json_line(event));
}

}  // namespace keld::diagnostics
