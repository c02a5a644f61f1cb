#pragma once
// The JSON form of the declarations in load_combination.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/load_combination.h"
#include "json/record.h"
#include "models/loads/limit_state_json.h"

namespace keld::json {

// Unlike the combination itself, a term refuses keys it does not declare.
template <>
struct Record<LoadCaseFactor> {
  static constexpr std::string_view name = "LoadCaseFactor";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      required("load_case_id", &LoadCaseFactor::load_case_id),
      required("factor", &LoadCaseFactor::factor));
};

// All six values are required in the array form; `situation` and
// `limit_state` are given there as null for none.
template <>
struct Record<LoadCombination> {
  static constexpr std::string_view name = "LoadCombination";
  static constexpr auto fields = std::make_tuple(
      required("id", &LoadCombination::id),
      required("name", &LoadCombination::name),
      required("load_case_factors", &LoadCombination::load_case_factors),
      optional("situation", &LoadCombination::situation),
      required("check", &LoadCombination::check),
      optional("limit_state", &LoadCombination::limit_state));
};

KELD_JSON_EXTERN_RECORD(LoadCaseFactor);
KELD_JSON_EXTERN_RECORD(LoadCombination);

}  // namespace keld::json
