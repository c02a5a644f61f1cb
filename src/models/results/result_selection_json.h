#pragma once
// The JSON form of the declarations in result_selection.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/result_selection.h"
#include "json/record.h"
#include "models/settings/analysis_options_json.h"

namespace keld::json {

template <>
struct Enum<ResultGroup> {
  static constexpr std::array<std::string_view, 2> names{"loadcases", "loadcombinations"};
};

template <>
struct Record<ResultSelection> {
  static constexpr std::string_view name = "ResultSelection";
  static constexpr auto fields = std::make_tuple(
      required("request", &ResultSelection::request),
      required("block", &ResultSelection::block),
      required("group", &ResultSelection::group),
      required("fields", &ResultSelection::fields),
      required("components", &ResultSelection::components),
      required("result_sets", &ResultSelection::result_sets),
      required("ids", &ResultSelection::ids),
      // The engine writes a non-finite value as null; it reads back as NaN.
      required<ListCodec<double, F64OrNull>>("values", &ResultSelection::values));
};

KELD_JSON_EXTERN_RECORD(ResultSelection);

}  // namespace keld::json
