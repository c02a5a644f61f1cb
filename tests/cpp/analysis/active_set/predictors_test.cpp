// The combination start displacement from the saved load-case results.
#include "analysis/active_set/predictors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/builders.h"

namespace keld::active_set {
namespace predictors_test {

LoadCase load_case(std::uint32_t id, std::string name) {
  LoadCase c;
  c.id = id;
  c.name = std::move(name);
  return c;
}

// Three nodes (21 DOFs), cases 1 "G" and 2 "Q" solved, case 3 "W" not, case
// 4 named "G" like case 1; combination 10 = 1.5 G + 0.9 Q.
KELD fixture() {
  KELD doc = test::document({test::node(1), test::node(2, 1.0), test::node(3, 2.0)}, {test::member(1, 1, 2)});
  doc.analysis.load_cases = {load_case(1, "G"), load_case(2, "Q"), load_case(3, "W"), load_case(4, "G")};
  doc.analysis.load_combinations = {LoadCombination{10, "ULS", {{1, 1.5}, {2, 0.9}}, {}, {}, {}}};
  ResultsBundle bundle;
  Results g;
  g.displacement_nodes[1] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
  g.displacement_nodes[3] = {-1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0};
  Results q;
  q.displacement_nodes[2] = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0};
  q.displacement_nodes[3] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  // Node blocks that own no DOFs of the layout are left out.
  q.displacement_nodes[0] = {9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0};
  q.displacement_nodes[4] = {9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0};
  bundle.loadcases.emplace("G", g);
  bundle.loadcases.emplace("Q", q);
  doc.results = std::move(bundle);
  return doc;
}

Eigen::VectorXd vec(const std::vector<double>& v) { return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size())); }

TEST(CombinationPredictor, FactoredSumWithoutWarping) {
  const KELD doc = fixture();
  const std::optional<Eigen::VectorXd> u = build_combination_displacement_predictor(doc, 10);
  ASSERT_TRUE(u);
  // 1.5 G + 0.9 Q per node; the warping entries (index 6 of each block) stay 0.
  const Eigen::VectorXd want = vec({1.5, 3.0, 4.5, 6.0, 7.5, 9.0, 0.0,        //
                                    9.0, 18.0, 27.0, 36.0, 45.0, 54.0, 0.0,  //
                                    -1.05, -2.55, -4.05, -5.55, -7.05, -8.55, 0.0});
  ASSERT_EQ(u->size(), 21);
  EXPECT_LT((*u - want).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(CombinationPredictor, SavedCaseFoundByName) {
  const KELD doc = fixture();
  const std::optional<Eigen::VectorXd> g = pack_displacement_vector_from_saved_case(doc, doc.analysis.load_cases[0]);
  const std::optional<Eigen::VectorXd> same = pack_displacement_vector_from_saved_case(doc, doc.analysis.load_cases[3]);
  ASSERT_TRUE(g && same);
  EXPECT_EQ(*g, *same);
  EXPECT_EQ((*g)[0], 1.0);
  EXPECT_EQ((*g)[6], 0.0);
  EXPECT_FALSE(pack_displacement_vector_from_saved_case(doc, doc.analysis.load_cases[2]));
}

TEST(CombinationPredictor, NothingWhenAnythingIsMissing) {
  struct Case {
    std::string what;
    std::vector<LoadCaseFactor> terms;
    bool drop_results;
  };
  const std::vector<Case> cases = {
      {"unknown load case", {{1, 1.0}, {99, 1.0}}, false},
      {"case without saved results", {{1, 1.0}, {3, 1.0}}, false},
      {"no result bundle", {{1, 1.0}}, true},
  };
  for (const Case& c : cases) {
    KELD doc = fixture();
    doc.analysis.load_combinations[0].load_case_factors = c.terms;
    if (c.drop_results) doc.results.reset();
    EXPECT_FALSE(build_combination_displacement_predictor(doc, 10)) << c.what;
  }
  EXPECT_FALSE(build_combination_displacement_predictor(fixture(), 11)) << "unknown combination";
}

}  // namespace predictors_test
}  // namespace keld::active_set
