// One load case or combination solved on its own document, with one-way
// supports settled by repeating the solve: closed-form propped cantilevers,
// the bookkeeping of the stored result, and iterations that never settle.
#include "analysis/pipeline/single_solves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "support/one_way_beams.h"

namespace keld::pipeline {
namespace {

using test::kBeamLength;
using test::kTipLoad;

const double kEI = test::kE * test::kIz;
const double kPL3 = kTipLoad * std::pow(kBeamLength, 3) / kEI;  // m
constexpr std::uint64_t kPropDof = 7 * (3 - 1) + 1;             // node 3, Y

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
    const bool combination = c.load_case == 0;
    std::expected<Results, std::string> solved;
    if (combination) {
      // The saved case the warm start reads; not part of what is checked.
      ASSERT_TRUE(solve_for_load_case(doc, 1));
      doc.analysis.load_combinations = {test::combination(5, "C", {{1, c.factor}})};
      solved = solve_for_load_combination(doc, 5);
    } else {
      solved = solve_for_load_case(doc, c.load_case);
    }
    ASSERT_TRUE(solved) << solved.error();
    const double scale = std::abs(c.mid_dy) + std::abs(c.tip_dy);
    EXPECT_NEAR(solved->displacement_nodes.at(2).dy, c.mid_dy, kTol * scale);
    EXPECT_NEAR(solved->displacement_nodes.at(3).dy, c.tip_dy, kTol * scale);
    EXPECT_NEAR(solved->reaction_nodes.at(3).nodal_forces.fy, c.prop_fy, 1e-9 * kTipLoad);
    EXPECT_EQ(doc.runtime.released_contact_dofs.contains(kPropDof), c.released);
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
  Results carried;
  carried.name = "up";
  carried.result_type = ResultType::load_case(2);
  carried.displacement_nodes[3].dy = 123.0;
  doc.results.emplace();
  doc.results->loadcases.emplace("up", carried);

  const auto solved = solve_for_load_case(doc, 2);
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solved->name, "up (2)");
  ASSERT_EQ(doc.results->loadcases.size(), 2u);
  EXPECT_EQ(doc.results->loadcases.at("up"), carried);
  EXPECT_NEAR(doc.results->loadcases.at("up (2)").displacement_nodes.at(3).dy, 5.0 / 48 * kPL3, kTol * kPL3);
}

// Without one-way supports the step runs once and the iteration leaves the
// runtime state alone.
TEST(SingleSolves, NoOneWaySupportSolvesOnce) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  doc.runtime.released_contact_dofs = {99};
  doc.runtime.member_hinge_forces[1] = {};
  doc.runtime.member_hinge_forces[1][0][2] = 7.0;
  const auto hinge_forces = doc.runtime.member_hinge_forces;

  int solves = 0;
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 2);
  const auto solved = solve_with_contact_iteration(doc, false, 2, "up", [&](KELD& d) {
    ++solves;
    return first_order::solve_first_order_common(d, f, "up", ResultType::load_case(2));
  });
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solves, 1);
  EXPECT_EQ(doc.runtime.released_contact_dofs, (decltype(doc.runtime.released_contact_dofs){99}));
  EXPECT_EQ(doc.runtime.member_hinge_forces, hinge_forces);
  EXPECT_NEAR(solved->reaction_nodes.at(3).nodal_forces.fy, -5.0 / 16 * kTipLoad, 1e-9 * kTipLoad);
}

// A step whose load reverses at every call: lifting with the prop engaged
// releases it, pressing with it released engages it again, and the third
// update meets the released set of the first. The fourth solve is the
// result, flagged, and the bundle holds it alone.
TEST(SingleSolves, CyclingContactStateIsFlagged) {
  KELD doc = test::cantilever_row(1);
  int solves = 0;
  const auto solved = solve_with_contact_iteration(doc, false, 1, "tips", [&](KELD& d) {
    ++solves;
    d.analysis.load_cases[0].nodal_loads = {test::y_force(2, solves % 2 == 1 ? kTipLoad : -kTipLoad)};
    return first_order::solve_first_order_common(d, loads::assemble_load_vector_for_case(d, 1), "tips",
                                                 ResultType::load_case(1));
  });
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solves, 4);
  const auto warnings = contact_warnings(*solved);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]->message,
            "One-way supports did not settle under 'tips': the contact state cycles between 2 released set(s); "
            "the result is the solve with the repeated set, which is not in equilibrium with its own contact "
            "conditions.");
  EXPECT_FALSE(solved->solver_diagnostics.converged);
  ASSERT_EQ(doc.results->loadcases.size(), 1u);
  const Results& stored = doc.results->loadcases.at("tips");
  EXPECT_EQ(stored.errors_and_warnings, solved->errors_and_warnings);
  EXPECT_FALSE(stored.solver_diagnostics.converged);
  // The fourth solve pressed the tip down with the prop released.
  EXPECT_NEAR(stored.displacement_nodes.at(2).dy, -kPL3 / 3, kTol * kPL3);
}

// Six independent tips: after each solve the released set is exactly the
// set of tips that solve lifted, so lifting by the bits of the call number
// gives a new set at every update and the limit ends the iteration.
TEST(SingleSolves, IterationStopsAtItsLimitFlagged) {
  constexpr std::uint32_t kTips = 6;
  KELD doc = test::cantilever_row(kTips);
  std::uint32_t solves = 0;
  const auto solved = solve_with_contact_iteration(doc, false, 1, "tips", [&](KELD& d) {
    ++solves;
    std::vector<NodalLoad> loads;
    for (std::uint32_t i = 0; i < kTips; ++i) {
      loads.push_back(test::y_force(kTips + 1 + i, (solves >> i) & 1u ? kTipLoad : -kTipLoad));
    }
    d.analysis.load_cases[0].nodal_loads = loads;
    return first_order::solve_first_order_common(d, loads::assemble_load_vector_for_case(d, 1), "tips",
                                                 ResultType::load_case(1));
  });
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solves, kMaxContactUpdates + 1);
  const auto warnings = contact_warnings(*solved);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]->message,
            "One-way supports did not settle under 'tips' after 50 updates; the result is the solve with the last "
            "released set, which is not in equilibrium with its own contact conditions.");
  EXPECT_FALSE(solved->solver_diagnostics.converged);
  ASSERT_EQ(doc.results->loadcases.size(), 1u);
  EXPECT_EQ(doc.results->loadcases.at("tips").errors_and_warnings, solved->errors_and_warnings);
  // The set the 51st solve ran with: the tips that the 50th lifted (50 = 0b110010).
  std::vector<std::uint64_t> released(doc.runtime.released_contact_dofs.begin(),
                                      doc.runtime.released_contact_dofs.end());
  std::ranges::sort(released);
  EXPECT_EQ(released, (std::vector<std::uint64_t>{7 * (kTips + 1) + 1, 7 * (kTips + 4) + 1, 7 * (kTips + 5) + 1}));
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
      {"second-order case", false, 1, AnalysisOrder::Nonlinear, std::string(kSecondOrderUnavailable)},
      {"second-order combination", true, 5, AnalysisOrder::Nonlinear, std::string(kSecondOrderUnavailable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KELD doc = test::propped_cantilever();
    doc.analysis.load_combinations = {test::combination(5, "C", {{1, 1.0}})};
    doc.analysis.options.order = c.order;
    const auto solved = c.combination ? solve_for_load_combination(doc, c.id) : solve_for_load_case(doc, c.id);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error(), c.error);
    EXPECT_FALSE(doc.results.has_value());
  }
}

}  // namespace
}  // namespace keld::pipeline
