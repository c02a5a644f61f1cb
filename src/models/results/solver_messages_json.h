/*
 * Maps solver messages, diagnostics and result counts to JSON, deciding for each field whether it
 * may be missing and how an absent value is written. SolveOutcome has no record here, so its flags
 * do not survive a round trip through a document.
 */
#pragma once
// The JSON form of the declarations in solver_messages.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/solver_messages.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Record<SolverMessage> {
  static constexpr std::string_view name = "SolverMessage";
  static constexpr auto fields = std::make_tuple(
      required("code", &SolverMessage::code),
      required("message", &SolverMessage::message));
};

// Either list may be missing and is then empty, so an empty object means no errors and no
// warnings.
template <>
struct Record<ErrorsAndWarnings> {
  static constexpr std::string_view name = "ErrorsAndWarnings";
  static constexpr auto fields = std::make_tuple(
      defaulted("errors", &ErrorsAndWarnings::errors),
      defaulted("warnings", &ErrorsAndWarnings::warnings));
};

// No field is required: a missing converged reads as false, the other fields as none. An absent
// scalar is written as null, but absent engagement flips drop their key, which keeps "not
// determined" apart from a list that is set and empty.
template <>
struct Record<SolverDiagnostics> {
  static constexpr std::string_view name = "SolverDiagnostics";
  static constexpr auto fields = std::make_tuple(
      defaulted("iterations", &SolverDiagnostics::iterations, Write::Null),
      defaulted("solve_time_ms", &SolverDiagnostics::solve_time_ms, Write::Null),
      defaulted("converged", &SolverDiagnostics::converged),
      defaulted("residual_norm", &SolverDiagnostics::residual_norm, Write::Null),
      defaulted("analysis_method", &SolverDiagnostics::analysis_method, Write::Null),
      defaulted("unilateral_engagement_flips", &SolverDiagnostics::unilateral_engagement_flips,
                Write::OmitNone));
};

// A summary without a plate count still reads, with the count at 0; the other three counts must be
// present.
template <>
struct Record<ResultsSummary> {
  static constexpr std::string_view name = "ResultsSummary";
  static constexpr auto fields = std::make_tuple(
      required("total_displacements", &ResultsSummary::total_displacements),
      required("total_reaction_forces", &ResultsSummary::total_reaction_forces),
      required("total_member_forces", &ResultsSummary::total_member_forces),
      defaulted("total_plate_forces", &ResultsSummary::total_plate_forces));
};

KELD_JSON_EXTERN_RECORD(SolverMessage);
KELD_JSON_EXTERN_RECORD(ErrorsAndWarnings);
KELD_JSON_EXTERN_RECORD(SolverDiagnostics);
KELD_JSON_EXTERN_RECORD(ResultsSummary);

}  // namespace keld::json
