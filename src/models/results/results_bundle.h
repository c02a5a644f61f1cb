#pragma once
// The results section of the document: everything one calculation produced.
//
// Results of load cases and combinations are kept by name, ascending in byte
// order. Solves that failed while the calculation went on are listed in
// `solve_failures` (combinations) and `load_case_failures` (load cases), in
// the order the pipeline met them. The optional parts are left out of the
// written text when absent, never written as null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/results/buckling_results.h"
#include "models/results/modal_results.h"
#include "models/results/result_selection.h"
#include "models/results/results.h"
#include "models/results/seismic_results.h"
#include "models/unitychecks/unity_check_result.h"

namespace keld {

// A load combination whose solve failed; `name` is empty when no combination
// has that id.
struct SolveFailure {
  std::uint32_t combination_id = 0;
  std::string name;
  std::string error;

  bool operator==(const SolveFailure&) const = default;
};

// A load case whose solve failed; `name` is empty when no load case has that
// id.
struct LoadCaseSolveFailure {
  std::uint32_t load_case_id = 0;
  std::string name;
  std::string error;

  bool operator==(const LoadCaseSolveFailure&) const = default;
};

struct ResultsBundle {
  std::string engine_version = default_engine_version();
  std::map<std::string, Results> loadcases;
  std::map<std::string, Results> loadcombinations;
  std::vector<SolveFailure> solve_failures;
  std::vector<LoadCaseSolveFailure> load_case_failures;
  std::vector<UnityCheckResult> unity_check_results;
  std::optional<std::string> report_html;
  std::optional<ModalResults> modal;
  std::optional<BucklingResults> buckling;
  // One run per buckling reference when there are several; `buckling` then
  // holds a copy of the first successful run's results.
  std::optional<std::vector<BucklingRun>> buckling_runs;
  std::optional<SeismicResults> seismic;
  std::optional<std::vector<ResultSelection>> selections;

  bool operator==(const ResultsBundle&) const = default;

  // Trims the bundle of the template document from which parallel solve
  // tasks start, down to what a warm start needs: each load-case result
  // keeps its name, type, node displacements, summary and saved extra-DOF
  // values, and loses its reactions, member and plate results, messages and
  // diagnostics; everything else is emptied or dropped except the engine
  // version and the selections.
  void retain_warm_start_state();
};

}  // namespace keld
