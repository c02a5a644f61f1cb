#pragma once
// Load combinations: named, factored sums of load cases, solved like a load
// case and stored under the combination's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "models/loads/limit_state.h"

namespace keld {

// One term of a combination: `factor` times the loads of load case
// `load_case_id`.
struct LoadCaseFactor {
  std::uint32_t load_case_id = 0;
  double factor = 0.0;

  bool operator==(const LoadCaseFactor&) const = default;
};

struct LoadCombination {
  std::uint32_t id = 0;
  std::string name;  // key of the combination's results
  std::vector<LoadCaseFactor> load_case_factors;
  std::optional<std::string> situation;  // carried only
  std::string check;                     // carried only
  // None: a filter by limit state never selects the combination.
  std::optional<LimitState> limit_state;

  bool operator==(const LoadCombination&) const = default;
};

}  // namespace keld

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
