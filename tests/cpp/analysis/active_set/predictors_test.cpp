// The combination start displacement from the displacements the solved load
// cases left in the solver state.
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

Eigen::VectorXd vec(const std::vector<double>& v) { return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size())); }

struct Fixture {
  KELD doc;
  solver_state::SolverState state;
};

// Three nodes (21 DOFs) on two members, cases 1 "G" and 2 "Q" solved, case 3
// "W" not, case 4 named "G" like case 1; combination 10 = 1.5 G + 0.9 Q.
Fixture fixture() {
  Fixture f{test::document({test::node(1), test::node(2, 1.0), test::node(3, 2.0)},
                           {test::member(1, 1, 2), test::member(2, 2, 3)}),
            {}};
  f.doc.analysis.load_cases = {load_case(1, "G"), load_case(2, "Q"), load_case(3, "W"), load_case(4, "G")};
  f.doc.analysis.load_combinations = {LoadCombination{10, "ULS", {{1, 1.5}, {2, 0.9}}, {}, {}, {}}};
  f.state.case_displacements["G"] = vec({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0,  //
                                         0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,  //
                                         -1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0});
  f.state.case_displacements["Q"] = vec({0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,          //
                                         10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0,  //
                                         0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  return f;
}

TEST(CombinationPredictor, FactoredSumWithoutWarping) {
  const Fixture f = fixture();
  const std::optional<Eigen::VectorXd> u = build_combination_displacement_predictor(f.doc, f.state, 10);
  ASSERT_TRUE(u);
  // 1.5 G + 0.9 Q per node; the warping entries (index 6 of each block) stay 0.
  const Eigen::VectorXd want = vec({1.5, 3.0, 4.5, 6.0, 7.5, 9.0, 0.0,        //
                                    9.0, 18.0, 27.0, 36.0, 45.0, 54.0, 0.0,  //
                                    -1.05, -2.55, -4.05, -5.55, -7.05, -8.55, 0.0});
  ASSERT_EQ(u->size(), 21);
  EXPECT_LT((*u - want).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(CombinationPredictor, SavedCaseFoundByName) {
  const Fixture f = fixture();
  const auto& cases = f.doc.analysis.load_cases;
  const std::optional<Eigen::VectorXd> g = pack_displacement_vector_from_saved_case(f.doc, f.state, cases[0]);
  const std::optional<Eigen::VectorXd> same = pack_displacement_vector_from_saved_case(f.doc, f.state, cases[3]);
  ASSERT_TRUE(g && same);
  EXPECT_EQ(*g, *same);
  EXPECT_EQ((*g)[0], 1.0);
  EXPECT_EQ((*g)[6], 0.0);
  EXPECT_FALSE(pack_displacement_vector_from_saved_case(f.doc, f.state, cases[2]));
}

// A node that no member or plate element reaches is not taken over: the
// case's result reports no displacement for it.
TEST(CombinationPredictor, NodesOutsideTheElementsLeftOut) {
  Fixture f = fixture();
  f.doc.model.members.pop_back();
  const std::optional<Eigen::VectorXd> g =
      pack_displacement_vector_from_saved_case(f.doc, f.state, f.doc.analysis.load_cases[0]);
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)[0], 1.0);
  EXPECT_TRUE(g->segment<7>(14).isZero(0.0));
}

TEST(CombinationPredictor, NothingWhenAnythingIsMissing) {
  struct Case {
    std::string what;
    std::vector<LoadCaseFactor> terms;
    bool no_case_solved;
  };
  const std::vector<Case> cases = {
      {"unknown load case", {{1, 1.0}, {99, 1.0}}, false},
      {"case not solved", {{1, 1.0}, {3, 1.0}}, false},
      {"no case solved", {{1, 1.0}}, true},
  };
  for (const Case& c : cases) {
    Fixture f = fixture();
    f.doc.analysis.load_combinations[0].load_case_factors = c.terms;
    if (c.no_case_solved) f.state.case_displacements.clear();
    EXPECT_FALSE(build_combination_displacement_predictor(f.doc, f.state, 10)) << c.what;
  }
  const Fixture f = fixture();
  EXPECT_FALSE(build_combination_displacement_predictor(f.doc, f.state, 11)) << "unknown combination";
}

}  // namespace predictors_test
}  // namespace keld::active_set
