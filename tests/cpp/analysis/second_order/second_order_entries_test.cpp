// The second-order entries around the solver: what they refuse before any
// solve, and the solver state they leave whatever the outcome.
#include "analysis/second_order/second_order_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/one_way_beams.h"

namespace keld::second_order {
namespace second_order_entries_test {

using test::kBeamLength;
using test::kTipLoad;

KELD plated(bool surface) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  if (surface) {
    doc.model.plate_surfaces.emplace_back();
  } else {
    PlateElement plate;
    plate.id = 1;
    plate.node_ids = {1, 2, 3};
    plate.material = 1;
    plate.thickness = 0.01;
    doc.model.plate_elements.push_back(plate);
  }
  return doc;
}

TEST(SecondOrderEntries, RefusalsBeforeAnySolve) {
  struct Case {
    const char* label;
    KELD doc;
    bool combination;
    std::uint32_t id;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"plate element, case", plated(false), false, 1,
                   "Second-order plate analysis is not implemented yet."});
  cases.push_back({"plate element, combination", plated(false), true, 5,
                   "Second-order plate analysis is not implemented yet."});
  cases.push_back({"plate surface, case", plated(true), false, 1,
                   "Second-order plate analysis is not implemented yet."});
  cases.push_back({"unknown case", test::propped_cantilever(), false, 7, "LoadCase 7 not found."});
  cases.push_back({"unknown combination", test::propped_cantilever(), true, 7, "LoadCombination 7 not found."});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.doc.analysis.load_combinations = {test::combination(5, "C", {{1, 1.0}})};
    c.doc.analysis.options.order = AnalysisOrder::Nonlinear;
    solver_state::SolverState state;
    const auto solved = c.combination ? solve_for_load_combination_second_order(c.doc, state, c.id, 20)
                                      : solve_for_load_case_second_order(c.doc, state, c.id, 20);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error(), c.error);
    EXPECT_FALSE(c.doc.results.has_value());
    EXPECT_EQ(state.self_weight_factor, 1.0);
  }
}

// The self-weight scale is the combination's only while it is solved: back
// to 1.0 after a solve that fails inside the contact iteration as after one
// that succeeds.
TEST(SecondOrderEntries, SelfWeightScaleIsResetWhateverTheOutcome) {
  for (const std::uint32_t iterations : {0u, 20u}) {
    SCOPED_TRACE(iterations);
    KELD doc = test::propped_cantilever();
    solver_state::SolverState state;
    doc.analysis.options.order = AnalysisOrder::Nonlinear;
    doc.analysis.options.enable_self_weight = true;
    doc.analysis.options.self_weight_load_case_id = 2;
    doc.analysis.load_combinations = {test::combination(5, "C", {{1, 1.0}, {2, 1.35}})};
    const auto solved = solve_for_load_combination_second_order(doc, state, 5, iterations);
    EXPECT_EQ(static_cast<bool>(solved), iterations > 0) << (solved ? std::string() : solved.error());
    EXPECT_EQ(state.self_weight_factor, 1.0);
  }
}

// The lifting case of the propped cantilever: the second-order contact
// iteration releases the prop and the result is the cantilever's, stored
// once; the pressing case keeps it (no axial force, so P-delta adds
// nothing to the closed forms).
TEST(SecondOrderEntries, OneWayPropSettlesThroughTheContactIteration) {
  const double pl3 = kTipLoad * std::pow(kBeamLength, 3) / (test::kE * test::kIz);
  struct Case {
    std::uint32_t id;
    double mid_dy, tip_dy;
    bool released;
  };
  for (const Case& c : {Case{1, -7.0 / 768 * pl3, 0.0, false}, Case{2, pl3 / 24, 5.0 / 48 * pl3, true}}) {
    SCOPED_TRACE(c.id);
    KELD doc = test::propped_cantilever();
    solver_state::SolverState state;
    doc.analysis.options.order = AnalysisOrder::Nonlinear;
    doc.analysis.options.tolerance = 1e-10;
    doc.analysis.options.nonlinear_method = NonlinearMethod::PDelta;
    const auto solved = solve_for_load_case_second_order(doc, state, c.id, 20);
    ASSERT_TRUE(solved) << solved.error();
    EXPECT_TRUE(solved->solver_diagnostics.converged);
    const double scale = std::abs(c.mid_dy) + std::abs(c.tip_dy);
    EXPECT_NEAR(solved->displacement_nodes.at(2).dy, c.mid_dy, 1e-6 * scale);
    EXPECT_NEAR(solved->displacement_nodes.at(3).dy, c.tip_dy, 1e-6 * scale);
    EXPECT_EQ(state.released_contact_dofs.contains(7 * 2 + 1), c.released);
    ASSERT_EQ(doc.results->loadcases.size(), 1u);
    EXPECT_TRUE(doc.results->loadcases.contains(solved->name));
  }
}

}  // namespace second_order_entries_test
}  // namespace keld::second_order
