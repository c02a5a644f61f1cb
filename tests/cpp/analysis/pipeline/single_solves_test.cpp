// One load case or combination solved on its own document, with one-way
// supports settled by repeating the solve: closed-form propped cantilevers
// and the bookkeeping of the stored result.
#include "analysis/pipeline/single_solves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/contact/contact_iteration.h"
#include "functions/dof_layout/node_dof_index.h"
#include "models/results/message_codes.h"
#include "support/one_way_beams.h"

namespace keld::pipeline {
namespace single_solves_test {

using test::kBeamLength;
using test::kTipLoad;

const double kEI = test::kE * test::kIz;
const double kPL3 = kTipLoad * std::pow(kBeamLength, 3) / kEI;  // m
constexpr std::uint64_t kPropDof = dof_layout::node_dof_start(3) + 1;  // node 3, Y

// Relative to the largest deflection of the fixture.
constexpr double kTol = 1e-9;

std::vector<const SolverMessage*> contact_warnings(const Results& r) {
  std::vector<const SolverMessage*> out;
  for (const SolverMessage& m : r.errors_and_warnings.warnings) {
    if (m.code == kContactNotConvergedCode) out.push_back(&m);
  }
  return out;
}

// A lifting load releases the prop and the beam is a cantilever; a pressing
// load keeps it and the beam is propped. Combinations take their warm start
// from the saved load-case displacements and must settle the same way.
TEST(SingleSolves, PropLiftsOffOrCarriesByClosedForm) {
  struct Case {
    const char* label;
    std::uint32_t load_case;  // 0: the combination factor × case 1 "down"
    double factor;
    double mid_dy, tip_dy, prop_fy;
    bool released;
  };
  const std::vector<Case> cases = {
      {"case down", 1, 0.0, -7.0 / 768 * kPL3, 0.0, 5.0 / 16 * kTipLoad, false},
      {"case up", 2, 0.0, kPL3 / 24, 5.0 / 48 * kPL3, 0.0, true},
      {"combination 1.5 down", 0, 1.5, -1.5 * 7.0 / 768 * kPL3, 0.0, 1.5 * 5.0 / 16 * kTipLoad, false},
      {"combination -2 down", 0, -2.0, 2.0 * kPL3 / 24, 2.0 * 5.0 / 48 * kPL3, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KELD doc = test::propped_cantilever();
    solver_state::SolverState state;
    const bool combination = c.load_case == 0;
    std::expected<Results, std::string> solved;
    if (combination) {
      // The saved case the warm start reads; not part of what is checked.
      ASSERT_TRUE(solve_for_load_case(doc, state, 1));
      doc.analysis.load_combinations = {test::combination(5, "C", {{1, c.factor}})};
      solved = solve_for_load_combination(doc, state, 5);
    } else {
      solved = solve_for_load_case(doc, state, c.load_case);
    }
    ASSERT_TRUE(solved) << solved.error();
    const double scale = std::abs(c.mid_dy) + std::abs(c.tip_dy);
    EXPECT_NEAR(solved->displacement_nodes.at(2).dy, c.mid_dy, kTol * scale);
    EXPECT_NEAR(solved->displacement_nodes.at(3).dy, c.tip_dy, kTol * scale);
    EXPECT_NEAR(solved->reaction_nodes.at(3).nodal_forces.fy, c.prop_fy, 1e-9 * kTipLoad);
    EXPECT_EQ(state.released_contact_dofs.contains(kPropDof), c.released);
    EXPECT_TRUE(contact_warnings(*solved).empty());

    // One stored entry for this solve, equal to the returned record.
    const auto& stored = combination ? doc.results->loadcombinations : doc.results->loadcases;
    EXPECT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored.contains(solved->name));
    EXPECT_EQ(stored.at(solved->name), *solved);
  }
}

// A bundle that already holds an entry of the case's name: every solve of
// the iteration stores under a numbered name, and each repeated solve must
// replace the previous solve's entry, not the one that was there before.
TEST(SingleSolves, RepeatedSolveReplacesItsOwnEntryOnly) {
  KELD doc = test::propped_cantilever();
  solver_state::SolverState state;
  Results carried;
  carried.name = "up";
  carried.result_type = ResultType::load_case(2);
  carried.displacement_nodes[3].dy = 123.0;
  doc.results.emplace();
  doc.results->loadcases.emplace("up", carried);

  const auto solved = solve_for_load_case(doc, state, 2);
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solved->name, "up (2)");
  ASSERT_EQ(doc.results->loadcases.size(), 2u);
  EXPECT_EQ(doc.results->loadcases.at("up"), carried);
  EXPECT_NEAR(doc.results->loadcases.at("up (2)").displacement_nodes.at(3).dy, 5.0 / 48 * kPL3, kTol * kPL3);
}

TEST(SingleSolves, Errors) {
  struct Case {
    const char* label;
    bool combination;
    std::uint32_t id;
    AnalysisOrder order;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown case", false, 9, AnalysisOrder::Linear, "LoadCase 9 not found."},
      {"unknown combination", true, 9, AnalysisOrder::Linear, "LoadCombination 9 not found."},
      {"second-order unknown case", false, 9, AnalysisOrder::Nonlinear, "LoadCase 9 not found."},
      {"second-order unknown combination", true, 9, AnalysisOrder::Nonlinear, "LoadCombination 9 not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KELD doc = test::propped_cantilever();
    solver_state::SolverState state;
    doc.analysis.load_combinations = {test::combination(5, "C", {{1, 1.0}})};
    doc.analysis.options.order = c.order;
    const auto solved = c.combination ? solve_for_load_combination(doc, state, c.id) : solve_for_load_case(doc, state, c.id);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error(), c.error);
    EXPECT_FALSE(doc.results.has_value());
  }
}

}  // namespace single_solves_test
}  // namespace keld::pipeline
