/*
 * Describes the whole results section to the JSON layer, gathering the records of the load-case,
 * modal, buckling, seismic, selection and unity-check results through their own headers. The two
 * failure records are specialised ahead of ResultsBundle, which holds lists of them.
 */
#pragma once
// The JSON form of the declarations in results_bundle.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/results_bundle.h"
#include "json/maps.h"
#include "json/record.h"
#include "models/results/buckling_results_json.h"
#include "models/results/modal_results_json.h"
#include "models/results/result_selection_json.h"
#include "models/results/results_json.h"
#include "models/results/seismic_results_json.h"
#include "models/unitychecks/unity_check_result_json.h"

namespace keld::json {

// `name` is required even when no combination has the id; it is then an empty string, not a
// missing key.
template <>
struct Record<SolveFailure> {
  static constexpr std::string_view name = "SolveFailure";
  static constexpr auto fields = std::make_tuple(
      required("combination_id", &SolveFailure::combination_id),
      required("name", &SolveFailure::name),
      required("error", &SolveFailure::error));
};

// Differs from SolveFailure in its id key, so neither record can be read as the other.
template <>
struct Record<LoadCaseSolveFailure> {
  static constexpr std::string_view name = "LoadCaseSolveFailure";
  static constexpr auto fields = std::make_tuple(
      required("load_case_id", &LoadCaseSolveFailure::load_case_id),
      required("name", &LoadCaseSolveFailure::name),
      required("error", &LoadCaseSolveFailure::error));
};

// Only the two result maps must be present, even if empty. The failure and unity-check lists may
// be missing and then read as empty. Write::OmitNone leaves an absent optional out of the text,
// unlike the Write::Null of a mode's `period`; a new optional part needs it too to keep to that
// rule.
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

// The matching instantiations stand in results_bundle.cpp; a record added here needs one there.
KELD_JSON_EXTERN_RECORD(SolveFailure);
KELD_JSON_EXTERN_RECORD(LoadCaseSolveFailure);
KELD_JSON_EXTERN_RECORD(ResultsBundle);

}  // namespace keld::json
