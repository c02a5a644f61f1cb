#pragma once
// Everything one solve of a load case or load combination produced: node
// displacements, support reactions, member and plate results, the counts,
// the messages raised on the way and the diagnostics of the solve.
//
// The four maps are keyed by node, member or plate id, ascending. Values are
// SI while the pipeline works on a result and document units once it has
// been converted for writing.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/results/member_result.h"
#include "models/results/node_results.h"
#include "models/results/plate_result.h"
#include "models/results/solver_messages.h"

namespace keld {

// What was solved: a load case or a load combination, by id.
struct ResultType {
  enum class Kind : std::uint8_t { Loadcase, Loadcombination };
  Kind kind = Kind::Loadcase;
  std::uint32_t id = 0;

  static constexpr ResultType load_case(std::uint32_t id) { return {Kind::Loadcase, id}; }
  static constexpr ResultType load_combination(std::uint32_t id) { return {Kind::Loadcombination, id}; }
  [[nodiscard]] constexpr bool is_load_case() const { return kind == Kind::Loadcase; }
  [[nodiscard]] constexpr bool is_load_combination() const { return kind == Kind::Loadcombination; }

  bool operator==(const ResultType&) const = default;
};

struct Results {
  std::string name;
  ResultType result_type;
  std::map<std::uint32_t, NodeDisplacement> displacement_nodes;
  std::map<std::uint32_t, ReactionNodeResult> reaction_nodes;
  std::map<std::uint32_t, MemberResult> member_results;
  std::map<std::uint32_t, PlateResult> plate_results;
  ResultsSummary summary;
  ErrorsAndWarnings errors_and_warnings;
  SolverDiagnostics solver_diagnostics;

  // Not in JSON. The solved values of the DOFs numbered after the seven of
  // every node (the extra DOFs of scissor-hinge groups), in DOF order and SI,
  // and the fingerprint of the DOF layout that numbered them; a warm start
  // puts them back only into a layout with the same fingerprint. A result
  // read from a document has none (fingerprint 0).
  std::vector<double> released_dof_values;
  std::uint64_t released_dof_fingerprint = 0;
  // Not in JSON: see SolveOutcome.
  SolveOutcome outcome;

  bool operator==(const Results&) const = default;
};

// The version text of this engine, stored in every results bundle it writes.
std::string default_engine_version();

}  // namespace keld
