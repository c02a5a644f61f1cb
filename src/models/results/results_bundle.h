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
#include <tuple>
#include <vector>

#include "json/maps.h"
#include "json/record.h"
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

namespace keld::json {

template <>
struct Record<SolveFailure> {
  static constexpr std::string_view name = "SolveFailure";
  static constexpr auto fields = std::make_tuple(
      required("combination_id", &SolveFailure::combination_id),
      required("name", &SolveFailure::name),
      required("error", &SolveFailure::error));
};

template <>
struct Record<LoadCaseSolveFailure> {
  static constexpr std::string_view name = "LoadCaseSolveFailure";
  static constexpr auto fields = std::make_tuple(
      required("load_case_id", &LoadCaseSolveFailure::load_case_id),
      required("name", &LoadCaseSolveFailure::name),
      required("error", &LoadCaseSolveFailure::error));
};

template <>
struct Record<ResultsBundle> {
  static constexpr std::string_view name = "ResultsBundle";
  static constexpr auto fields = std::make_tuple(
      defaulted("engine_version", &ResultsBundle::engine_version),
      required("loadcases", &ResultsBundle::loadcases),
      required("loadcombinations", &ResultsBundle::loadcombinations),
      defaulted("solve_failures", &ResultsBundle::solve_failures),
      defaulted("load_case_failures", &ResultsBundle::load_case_failures),
      defaulted("unity_check_results", &ResultsBundle::unity_check_results),
      defaulted("report_html", &ResultsBundle::report_html, Write::OmitNone),
      defaulted("modal", &ResultsBundle::modal, Write::OmitNone),
      defaulted("buckling", &ResultsBundle::buckling, Write::OmitNone),
      defaulted("buckling_runs", &ResultsBundle::buckling_runs, Write::OmitNone),
      defaulted("seismic", &ResultsBundle::seismic, Write::OmitNone),
      defaulted("selections", &ResultsBundle::selections, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(SolveFailure);
KELD_JSON_EXTERN_RECORD(LoadCaseSolveFailure);
KELD_JSON_EXTERN_RECORD(ResultsBundle);

}  // namespace keld::json
