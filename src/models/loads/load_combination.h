#pragma once
// Load combinations: named, factored sums of load cases, solved like a load
// case and stored under the combination's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
