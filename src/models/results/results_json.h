#pragma once
// The JSON form of the declarations in results.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/results.h"
#include "json/maps.h"
#include "json/record.h"
#include "models/results/member_result_json.h"
#include "models/results/node_results_json.h"
#include "models/results/plate_result_json.h"
#include "models/results/solver_messages_json.h"

namespace keld::json {

// {"Loadcase":3} or {"Loadcombination":7}.
template <>
struct Codec<ResultType> {
  static bool read(Reader& r, ResultType& out);
  static void write(Writer& w, const ResultType& v);
};

template <>
struct Record<Results> {
  static constexpr std::string_view name = "Results";
  static constexpr auto fields = std::make_tuple(
      required("name", &Results::name),
      required("result_type", &Results::result_type),
      required("displacement_nodes", &Results::displacement_nodes),
      required("reaction_nodes", &Results::reaction_nodes),
      required("member_results", &Results::member_results),
      defaulted("plate_results", &Results::plate_results),
      required("summary", &Results::summary),
      defaulted("errors_and_warnings", &Results::errors_and_warnings),
      defaulted("solver_diagnostics", &Results::solver_diagnostics));
};

KELD_JSON_EXTERN_RECORD(Results);

}  // namespace keld::json
