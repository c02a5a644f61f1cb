// The contact iteration's loop: a single solve without one-way supports,
// contact states that cycle or never settle, and an update that fails.
#include "analysis/contact/contact_iteration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/one_way_beams.h"

namespace keld::contact {
namespace contact_iteration_test {

using test::kBeamLength;
using test::kTipLoad;

const double kEI = test::kE * test::kIz;
const double kPL3 = kTipLoad * std::pow(kBeamLength, 3) / kEI;  // m

// Relative to the largest deflection of the fixture.
constexpr double kTol = 1e-9;

std::vector<const SolverMessage*> contact_warnings(const Results& r) {
  std::vector<const SolverMessage*> out;
  for (const SolverMessage& m : r.errors_and_warnings.warnings) {
    if (m.code == kContactNotConvergedCode) out.push_back(&m);
  }
  return out;
}

// Without one-way supports the step runs once and the iteration leaves the
// solver state alone.
TEST(ContactIteration, NoOneWaySupportSolvesOnce) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  solver_state::SolverState state;
  state.released_contact_dofs = {99};
  state.member_hinge_forces[1] = {};
  state.member_hinge_forces[1][0][2] = 7.0;
  const auto hinge_forces = state.member_hinge_forces;

  int solves = 0;
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 2, {});
  const auto solved = solve_with_contact_iteration(doc, state, false, 2, "up", false, [&](KELD& d, solver_state::SolverState& s) {
    ++solves;
    return first_order::solve_first_order(d, s, f, "up", ResultType::load_case(2));
  });
  ASSERT_TRUE(solved) << solved.error();
  EXPECT_EQ(solves, 1);
  EXPECT_EQ(state.released_contact_dofs, (decltype(state.released_contact_dofs){99}));
  EXPECT_EQ(state.member_hinge_forces, hinge_forces);
  EXPECT_NEAR(solved->reaction_nodes.at(3).nodal_forces.fy, -5.0 / 16 * kTipLoad, 1e-9 * kTipLoad);
  // The stored result and the case's displacements, under the same name.
  EXPECT_EQ(doc.results->loadcases.at("up"), *solved);
  ASSERT_EQ(state.case_displacements.count("up"), 1u);
  EXPECT_EQ(state.case_displacements.at("up").size(), static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
}

// A step whose load reverses at every call: lifting with the prop engaged
// releases it, pressing with it released engages it again, and the third
// update meets the released set of the first. The fourth solve is the
// result, flagged, and the bundle holds it alone.
TEST(ContactIteration, CyclingContactStateIsFlagged) {
  KELD doc = test::cantilever_row(1);
  solver_state::SolverState state;
  int solves = 0;
  const auto solved = solve_with_contact_iteration(doc, state, false, 1, "tips", false, [&](KELD& d, solver_state::SolverState& s) {
    ++solves;
    d.analysis.load_cases[0].nodal_loads = {test::y_force(2, solves % 2 == 1 ? kTipLoad : -kTipLoad)};
    return first_order::solve_first_order(d, s, loads::assemble_load_vector_for_case(d, 1, {}), "tips",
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
  // The linear marking reads this, not the warning, to keep it unconverged.
  EXPECT_TRUE(solved->outcome.contacts_unsettled);
  EXPECT_TRUE(stored.outcome.contacts_unsettled);
  // The fourth solve pressed the tip down with the prop released; its
  // displacements, not an earlier solve's, are the ones left in the state.
  EXPECT_NEAR(stored.displacement_nodes.at(2).dy, -kPL3 / 3, kTol * kPL3);
  const Eigen::VectorXd& left = state.case_displacements.at("tips");
  const auto dy = static_cast<Eigen::Index>(dof_layout::node_dof_index(2, 1, static_cast<std::uint64_t>(left.size())));
  EXPECT_EQ(left[dy], stored.displacement_nodes.at(2).dy);
}

// Six independent tips: after each solve the released set is exactly the
// set of tips that solve lifted, so lifting by the bits of the call number
// gives a new set at every update and the limit ends the iteration.
TEST(ContactIteration, IterationStopsAtItsLimitFlagged) {
  constexpr std::uint32_t kTips = 6;
  KELD doc = test::cantilever_row(kTips);
  solver_state::SolverState state;
  std::uint32_t solves = 0;
  const auto solved = solve_with_contact_iteration(doc, state, false, 1, "tips", false, [&](KELD& d, solver_state::SolverState& s) {
    ++solves;
    std::vector<NodalLoad> loads;
    for (std::uint32_t i = 0; i < kTips; ++i) {
      loads.push_back(test::y_force(kTips + 1 + i, (solves >> i) & 1u ? kTipLoad : -kTipLoad));
    }
    d.analysis.load_cases[0].nodal_loads = loads;
    return first_order::solve_first_order(d, s, loads::assemble_load_vector_for_case(d, 1, {}), "tips",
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
  EXPECT_TRUE(doc.results->loadcases.at("tips").outcome.contacts_unsettled);
  // The set the 51st solve ran with: the tips that the 50th lifted (50 = 0b110010).
  std::vector<std::uint64_t> released(state.released_contact_dofs.begin(),
                                      state.released_contact_dofs.end());
  std::ranges::sort(released);
  EXPECT_EQ(released, (std::vector<std::uint64_t>{7 * (kTips + 1) + 1, 7 * (kTips + 4) + 1, 7 * (kTips + 5) + 1}));
}

// A solve whose update cannot recover the reactions (here: a plate element
// on three collinear nodes appears after the solve): the error
// is the iteration's, and the solve's record is not stored, so that a case
// reported as failed has no result beside the report, nor displacements in
// the state. A record stored before under the same name stays.
TEST(ContactIteration, FailedUpdateLeavesNoResultOfItsSolve) {
  KELD doc = test::propped_cantilever();
  solver_state::SolverState state;
  Results carried;
  carried.name = "up";
  carried.result_type = ResultType::load_case(2);
  doc.results.emplace();
  doc.results->loadcases.emplace("up", carried);

  int solves = 0;
  const auto solved = solve_with_contact_iteration(doc, state, false, 2, "up", false, [&](KELD& d, solver_state::SolverState& s) {
    ++solves;
    auto r = first_order::solve_first_order(d, s, loads::assemble_load_vector_for_case(d, 2, {}), "up",
                                            ResultType::load_case(2));
    PlateElement plate;
    plate.id = 1;
    plate.node_ids = {1, 2, 3};
    plate.material = 1;
    plate.thickness = 0.01;
    d.model.plate_elements.push_back(plate);
    return r;
  });
  ASSERT_FALSE(solved);
  EXPECT_EQ(solved.error(), "Plate 1 (triangle of nodes 1, 2, 3): Plate element triangle is degenerate.");
  EXPECT_EQ(solves, 1);
  ASSERT_EQ(doc.results->loadcases.size(), 1u);
  EXPECT_EQ(doc.results->loadcases.at("up"), carried);
  EXPECT_TRUE(state.case_displacements.empty());
}

}  // namespace contact_iteration_test
}  // namespace keld::contact
