// The combination's factor on the self-weight case, which scales gravity
// while that combination is solved to second order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/second_order/second_order_entries.h"
#include "support/one_way_beams.h"

namespace keld::second_order {
namespace self_weight_factor_test {

TEST(SelfWeightFactor, TableOfCombinations) {
  struct Case {
    const char* label;
    bool enabled;
    std::optional<std::uint32_t> self_weight_case;
    std::uint32_t combination;
    double factor;
  };
  const std::vector<Case> cases = {
      {"lists the case with 1.35", true, 3, 10, 1.35},
      {"first entry of the case counts", true, 3, 11, 0.9},
      {"does not list the case", true, 3, 12, 0.0},
      {"self weight off", false, 3, 10, 1.0},
      {"no self-weight case named", true, std::nullopt, 10, 1.0},
      {"no such combination", true, 3, 99, 1.0},
  };
  KELD doc = test::propped_cantilever();
  doc.analysis.load_combinations = {
      test::combination(10, "ULS", {{1, 1.5}, {3, 1.35}}),
      test::combination(11, "twice", {{3, 0.9}, {3, 2.0}}),
      test::combination(12, "live only", {{1, 1.5}}),
      // A later record with a used id is not the combination.
      test::combination(10, "shadow", {{3, 7.0}}),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    doc.analysis.options.enable_self_weight = c.enabled;
    doc.analysis.options.self_weight_load_case_id = c.self_weight_case;
    EXPECT_EQ(self_weight_factor_for_combination(doc, c.combination), c.factor);
  }
}

}  // namespace self_weight_factor_test
}  // namespace keld::second_order
