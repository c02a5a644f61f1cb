#pragma once
// What a result says about how it was obtained: the messages raised while it
// was computed, the diagnostics of the solve, and the counts of what it holds.
//
// A message has a stable snake_case `code` that programs test and a `message`
// for people; the code that raises it fixes both. Messages in `errors` mark a
// result whose numbers must not be trusted; `warnings` never stop anything.
// Lists keep the order in which messages were appended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

struct SolverMessage {
  std::string code;
  std::string message;

  bool operator==(const SolverMessage&) const = default;
};

struct ErrorsAndWarnings {
  std::vector<SolverMessage> errors;
  std::vector<SolverMessage> warnings;

  bool operator==(const ErrorsAndWarnings&) const = default;
};

struct SolverDiagnostics {
  std::optional<std::uint32_t> iterations;
  std::optional<double> solve_time_ms;  // wall-clock milliseconds
  bool converged = false;
  std::optional<double> residual_norm;  // relative residual at the end
  // kLinearMethod, kPDeltaMethod or kCorotationalMethod for this engine's
  // results; a document read in may hold any text.
  std::optional<std::string> analysis_method;
  // Tension-/compression-only members whose engagement at the end of a
  // second-order solve differs from the first-order starting state.
  std::optional<std::vector<std::uint32_t>> unilateral_engagement_flips;

  bool operator==(const SolverDiagnostics&) const = default;
};

// The texts this engine writes as `SolverDiagnostics::analysis_method`.
inline constexpr std::string_view kLinearMethod = "Linear";
inline constexpr std::string_view kPDeltaMethod = "P_DELTA";
inline constexpr std::string_view kCorotationalMethod = "COROTATIONAL";

// Not in JSON. What the solve that produced a result established about it,
// set where the solve raises the matching message or method text. The steps
// that judge results afterwards (the linear marking, the equilibrium check)
// decide on these values, never on those texts. A result read from a
// document has the defaults.
struct SolveOutcome {
  // Equilibrium was found on the displaced geometry (a second-order solve).
  bool displaced_geometry = false;
  // The corotational correction followed rotations of any size: a node may
  // then travel as far as the model is long (a cantilever rolled up).
  bool large_rotations = false;
  // One-way supports had not settled when the contact iteration stopped.
  bool contacts_unsettled = false;
  // The solver's own error already says why the numbers are no equilibrium
  // (a tangent that is not positive definite, a failed connector).
  bool failure_reported = false;

  bool operator==(const SolveOutcome&) const = default;
};

// Counts of one result, set by result recovery.
struct ResultsSummary {
  std::uint64_t total_displacements = 0;    // entries of the displacement map
  std::uint64_t total_reaction_forces = 0;  // nodal supports of the model
  std::uint64_t total_member_forces = 0;    // members of the model
  std::uint64_t total_plate_forces = 0;     // entries of the plate-result map

  bool operator==(const ResultsSummary&) const = default;
};

}  // namespace keld
