// The statics check of solved results: solved cantilevers pass untouched,
// and each test (finite numbers, force, moment, displacement against the
// model's size) fails when the reactions or displacements are spoilt.
#include "analysis/pipeline/equilibrium.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "support/builders.h"

namespace keld::pipeline {
namespace equilibrium_test {

using test::member;
using test::node;

constexpr double kL = 4.0;    // m, cantilever length
constexpr double kP = 1.0e4;  // N, tip load
constexpr double kM = 1.0e4;  // N·m, tip moment

const std::string kPrefix = "The structure has no unique equilibrium under '";
const std::string kSuffix =
    ". That is a mechanism, not an answer — do not use the numbers. The usual cause is a degree of freedom nothing "
    "restrains: an axial-only member (Truss/Tension/Compression) or an end release leaving a node free to rotate, "
    "or a planar model that has not restrained Z, RX and RY at every node.";

std::string singular_text(const std::string& name, const std::string& detail) {
  return kPrefix + name + "': " + detail + kSuffix;
}

LoadCase load_case(std::uint32_t id, std::string name) {
  LoadCase lc;
  lc.id = id;
  lc.name = std::move(name);
  return lc;
}

// A cantilever along X in two members, clamped at node 1 (the origin), free
// at node 3 (x = L). Case 1 "Tip": P along −Y at the tip. Case 2 "Moment": M
// about Z at the tip. Case 3 "Couples": M at node 2 and −M at the tip. Case
// 4 "Empty". Combination 1 "1.5 Tip": 1.5 × case 1.
KELD cantilever() {
  KELD doc = test::document({node(1, 0, 0, 0), node(2, kL / 2, 0, 0), node(3, kL, 0, 0)},
                            {member(1, 1, 2), member(2, 2, 3)});
  NodalSupport clamp;
  clamp.id = 1;
  doc.model.nodal_supports = {clamp};
  doc.model.nodes[0].nodal_support = 1;

  LoadCase tip = load_case(1, "Tip");
  tip.nodal_loads = {NodalLoad{1, 3, kP, {0.0, -1.0, 0.0}, LoadType::Force}};
  LoadCase moment = load_case(2, "Moment");
  moment.nodal_moments = {NodalMoment{1, 3, kM, {0.0, 0.0, 1.0}, LoadType::Moment}};
  LoadCase couples = load_case(3, "Couples");
  couples.nodal_moments = {NodalMoment{1, 2, kM, {0.0, 0.0, 1.0}, LoadType::Moment},
                           NodalMoment{2, 3, kM, {0.0, 0.0, -1.0}, LoadType::Moment}};
  doc.analysis.load_cases = {tip, moment, couples, load_case(4, "Empty")};

  LoadCombination combination;
  combination.id = 1;
  combination.name = "1.5 Tip";
  combination.load_case_factors = {LoadCaseFactor{1, 1.5}};
  doc.analysis.load_combinations = {combination};
  return doc;
}

// Solves the named cases and the combination, then marks every result the
// way the pipeline does before the check: "Linear" and converged.
KELD solved(std::vector<std::uint32_t> cases, bool with_combination = false) {
  KELD doc = cantilever();
  for (const std::uint32_t id : cases) {
    const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, id, {});
    const std::string name = doc.analysis.load_cases[id - 1].name;
    const auto r = first_order::solve_first_order_common(doc, {}, f, name, ResultType::load_case(id));
    EXPECT_TRUE(r.has_value()) << r.error();
  }
  if (with_combination) {
    const auto f = loads::assemble_load_vector_for_combination_with_hinges(doc, 1, {});
    EXPECT_TRUE(f.has_value());
    const auto r = first_order::solve_first_order_common(doc, {}, *f, "1.5 Tip", ResultType::load_combination(1));
    EXPECT_TRUE(r.has_value()) << r.error();
  }
  for (auto* group : {&doc.results->loadcases, &doc.results->loadcombinations}) {
    for (auto& [name, r] : *group) r.solver_diagnostics = SolverDiagnostics{{}, {}, true, {}, "Linear", {}};
  }
  return doc;
}

Results& case_result(KELD& doc, const std::string& name) { return doc.results->loadcases.at(name); }

void expect_clean(const Results& r) {
  EXPECT_TRUE(r.errors_and_warnings.errors.empty()) << r.name << ": " << r.errors_and_warnings.errors[0].message;
  EXPECT_TRUE(r.solver_diagnostics.converged) << r.name;
}

void expect_singular(const Results& r, const std::string& detail) {
  ASSERT_EQ(r.errors_and_warnings.errors.size(), 1U) << r.name;
  EXPECT_EQ(r.errors_and_warnings.errors[0].code, "singular_model");
  EXPECT_EQ(r.errors_and_warnings.errors[0].message, singular_text(r.name, detail));
  EXPECT_FALSE(r.solver_diagnostics.converged) << r.name;
}

TEST(CheckEquilibrium, SolvedCasesAndCombinationsPassUntouched) {
  KELD doc = solved({1, 2, 3, 4}, true);
  // The fixture is what it claims: the clamp carries P and P·L (closed form).
  const NodeForces& clamp = case_result(doc, "Tip").reaction_nodes.at(1).nodal_forces;
  EXPECT_NEAR(clamp.fy, kP, 1e-9 * kP);
  EXPECT_NEAR(clamp.mz, kP * kL, 1e-9 * kP * kL);
  const NodeForces& moment_clamp = case_result(doc, "Moment").reaction_nodes.at(1).nodal_forces;
  EXPECT_NEAR(moment_clamp.mz, -kM, 1e-9 * kM);

  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);

  for (const auto& [name, r] : doc.results->loadcases) expect_clean(r);
  expect_clean(doc.results->loadcombinations.at("1.5 Tip"));
  // Every result got its applied wrench; the combination's is 1.5 × the tip load.
  EXPECT_EQ(wrenches.size(), 5U);
  const AppliedWrenches& combo = wrenches.at({true, "1.5 Tip"});
  EXPECT_NEAR(combo.undeformed.force.y(), -1.5 * kP, 1e-9 * kP);
  EXPECT_NEAR(combo.undeformed.moment.z(), -1.5 * kP * kL, 1e-9 * kP * kL);
  EXPECT_DOUBLE_EQ(combo.force_scale, 1.5 * kP);
  EXPECT_DOUBLE_EQ(wrenches.at({false, "Couples"}).moment_scale, 2.0 * kM);
}

TEST(CheckEquilibrium, ReactionsMissingTwoPercentOfTheLoadFailTheForceTest) {
  KELD doc = solved({1}, true);
  case_result(doc, "Tip").reaction_nodes.at(1).nodal_forces.fy *= 0.98;
  doc.results->loadcombinations.at("1.5 Tip").reaction_nodes.at(1).nodal_forces.fy *= 0.98;
  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);
  expect_singular(case_result(doc, "Tip"),
                  "global equilibrium does not close in Y: the reactions miss the applied load by 200.000 N against "
                  "10000.000 N applied");
  expect_singular(doc.results->loadcombinations.at("1.5 Tip"),
                  "global equilibrium does not close in Y: the reactions miss the applied load by 300.000 N against "
                  "15000.000 N applied");
}

// A mechanism's reactions mean nothing and may exceed the load: 1.6 P at
// the clamp sets the force scale (16000 N), yet the message quotes the
// miss against the 10000 N applied along that axis.
TEST(CheckEquilibrium, AMissIsQuotedAgainstTheAppliedLoadNotTheReactions) {
  KELD doc = solved({1});
  case_result(doc, "Tip").reaction_nodes.at(1).nodal_forces.fy = 1.6 * kP;
  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);
  expect_singular(case_result(doc, "Tip"),
                  "global equilibrium does not close in Y: the reactions miss the applied load by 6000.000 N against "
                  "10000.000 N applied");
}

// A 3 % miss of the tip case's P·L = 40000 N·m (1200, more than 1 % of the
// scale, the largest moment 41200 of the spoilt reaction) fails a linear
// result and passes one solved on displaced geometry, whose tolerance is
// 5 %. The message quotes the miss against the applied moment, not against
// the spoilt reaction that set the scale.
TEST(CheckEquilibrium, AThreePercentMomentMissFailsOnlyLinearResults) {
  for (const bool linear : {true, false}) {
    KELD doc = solved({1});
    Results& r = case_result(doc, "Tip");
    r.reaction_nodes.at(1).nodal_forces.mz += 0.03 * kP * kL;
    if (!linear) {
      r.solver_diagnostics.analysis_method = "P_DELTA";
      r.outcome.displaced_geometry = true;
    }
    WrenchMap wrenches;
    check_equilibrium(doc, {}, wrenches);
    if (linear) {
      expect_singular(r,
                      "global moment equilibrium does not close about Z: taken about the origin, the reactions miss "
                      "the applied moment by 1200.000 N·m against 40000.000 N·m");
    } else {
      expect_clean(r);
    }
  }
}

// A load of moments alone leaves the reaction forces at round-off. That
// round-off must not set the force scale by itself, nor the reaction
// moments' round-off the moment scale of couples that balance each other;
// a real force miss is still caught.
TEST(CheckEquilibrium, MomentOnlyLoadsAreMeasuredAgainstTheAppliedMoments) {
  {
    KELD doc = solved({2, 3});
    case_result(doc, "Moment").reaction_nodes.at(1).nodal_forces.fy += 1e-7 * kM / kL;
    case_result(doc, "Couples").reaction_nodes.at(1).nodal_forces.fy += 1e-7 * kM / kL;
    case_result(doc, "Couples").reaction_nodes.at(1).nodal_forces.mz += 1e-7 * kM;
    WrenchMap wrenches;
    check_equilibrium(doc, {}, wrenches);
    expect_clean(case_result(doc, "Moment"));
    expect_clean(case_result(doc, "Couples"));
  }
  {
    // 5 % of M / extent = 125 N out of balance in Y, where no force is
    // applied.
    KELD doc = solved({2});
    case_result(doc, "Moment").reaction_nodes.at(1).nodal_forces.fy += 0.05 * kM / kL;
    WrenchMap wrenches;
    check_equilibrium(doc, {}, wrenches);
    expect_singular(case_result(doc, "Moment"),
                    "global equilibrium does not close in Y: the reactions miss the applied load by 125.000 N "
                    "against 0.000 N applied");
  }
}

TEST(CheckEquilibrium, ADisplacementBeyondTheModelsSizeFailsWhenReactionsBalance) {
  KELD doc = solved({1, 4});
  case_result(doc, "Tip").displacement_nodes.at(3).dy = -4.5;  // extent 4
  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);
  expect_singular(case_result(doc, "Tip"),
                  "the solved displacement reaches 4.500 m against a model extent of 4.000 m, which is not a "
                  "deflection");
  expect_clean(case_result(doc, "Empty"));  // no load: both statics tests skipped, zero displacement passes
}

// The check works in SI; its message quotes the numbers as the document
// gives its own: forces, moments and lengths in the document's units.
TEST(CheckEquilibrium, TheMessageQuotesTheDocumentsUnits) {
  KELD doc = solved({1, 2});
  doc.settings.unit_settings.length_unit = LengthUnit::mm;
  doc.settings.unit_settings.force_unit = ForceUnit::kN;
  case_result(doc, "Tip").reaction_nodes.at(1).nodal_forces.fy *= 0.98;
  case_result(doc, "Moment").reaction_nodes.at(1).nodal_forces.mz *= 0.97;
  KELD far = solved({1});
  far.settings.unit_settings.length_unit = LengthUnit::cm;
  far.settings.unit_settings.force_unit = ForceUnit::kN;
  case_result(far, "Tip").displacement_nodes.at(3).dy = -4.5;
  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);
  WrenchMap far_wrenches;
  check_equilibrium(far, {}, far_wrenches);
  expect_singular(case_result(doc, "Tip"),
                  "global equilibrium does not close in Y: the reactions miss the applied load by 0.200 kN against "
                  "10.000 kN applied");
  // 3 % of M = 10 kN·m, against M itself; one kN·mm is one N·m.
  expect_singular(case_result(doc, "Moment"),
                  "global moment equilibrium does not close about Z: taken about the origin, the reactions miss the "
                  "applied moment by 300.000 kN·mm against 10000.000 kN·mm");
  expect_singular(case_result(far, "Tip"),
                  "the solved displacement reaches 450.000 cm against a model extent of 400.000 cm, which is not a "
                  "deflection");
}

// A number that is not finite means the solve broke down; a NaN would slip
// through every comparison of the statics tests.
TEST(CheckEquilibrium, NumbersThatAreNotFiniteAreNeverConverged) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  KELD doc = solved({1, 2, 3, 4});
  case_result(doc, "Tip").displacement_nodes.at(2).rz = kNaN;
  case_result(doc, "Moment").reaction_nodes.at(1).nodal_forces.fy = kNaN;
  case_result(doc, "Couples").reaction_nodes.at(1).nodal_forces.mx = -kInf;
  Results& failed = case_result(doc, "Empty");
  failed.displacement_nodes.at(3).dx = kNaN;
  failed.errors_and_warnings.errors.push_back(SolverMessage{"second_order_instability", "lost"});
  failed.outcome.failure_reported = true;
  WrenchMap wrenches;
  check_equilibrium(doc, {}, wrenches);
  expect_singular(case_result(doc, "Tip"), "the solved displacement of node 2 is not a finite number");
  expect_singular(case_result(doc, "Moment"), "the reaction at node 1 is not a finite number");
  expect_singular(case_result(doc, "Couples"), "the reaction at node 1 is not a finite number");
  // Its own error explains it; no second message, but not converged either.
  EXPECT_EQ(failed.errors_and_warnings.errors.size(), 1U);
  EXPECT_FALSE(failed.solver_diagnostics.converged);
}

TEST(CheckEquilibrium, ResultsTheSolverAlreadyFailedAreLeftAlone) {
  for (const char* code : {"second_order_instability", "hinge_connector_failed"}) {
    KELD doc = solved({1});
    Results& r = case_result(doc, "Tip");
    r.reaction_nodes.at(1).nodal_forces.fy = 0.0;
    r.errors_and_warnings.errors.push_back(SolverMessage{code, "text"});
    r.outcome.failure_reported = true;
    WrenchMap wrenches;
    check_equilibrium(doc, {}, wrenches);
    ASSERT_EQ(r.errors_and_warnings.errors.size(), 1U) << code;
    EXPECT_EQ(r.errors_and_warnings.errors[0].code, code);
    EXPECT_TRUE(r.solver_diagnostics.converged) << code;
  }
}

// A wrench already in the map (an imperfect combination's, on its own
// geometry) is used as it is, not recomputed on the working copy.
TEST(CheckEquilibrium, WrenchesAlreadyInTheMapAreKept) {
  KELD doc = solved({1});
  WrenchMap wrenches;
  AppliedWrenches twice;
  twice.undeformed.force = Eigen::Vector3d(0.0, -2.0 * kP, 0.0);
  twice.force_scale = 2.0 * kP;
  wrenches[{false, "Tip"}] = twice;
  check_equilibrium(doc, {}, wrenches);
  expect_singular(case_result(doc, "Tip"),
                  "global equilibrium does not close in Y: the reactions miss the applied load by 10000.000 N against "
                  "20000.000 N applied");
  EXPECT_EQ(wrenches.at({false, "Tip"}).force_scale, 2.0 * kP);
}

// With every node at one point the extent is 0: the displacement test is
// skipped and the moment scale is the largest moment component.
TEST(CheckEquilibrium, AModelWithoutExtentSkipsTheDisplacementTest) {
  KELD doc = test::document({node(1, 1, 1, 1), node(2, 1, 1, 1)}, {});
  Results r;
  r.name = "Point";
  r.result_type = ResultType::load_case(1);
  r.solver_diagnostics.converged = true;
  r.displacement_nodes[2] = NodeDisplacement{5.0, 0, 0, 0, 0, 0, 0};
  ReactionNodeResult reaction;
  reaction.location = NodeLocation{1, 1, 1};
  reaction.nodal_forces.mz = -100.0;
  r.reaction_nodes[1] = reaction;
  doc.results.emplace();
  doc.results->loadcases["Point"] = r;
  Results moment_miss = r;
  moment_miss.name = "Miss";
  moment_miss.reaction_nodes[1].nodal_forces.mz = -98.0;
  doc.results->loadcases["Miss"] = moment_miss;

  WrenchMap wrenches;
  AppliedWrenches applied;
  applied.undeformed.moment = Eigen::Vector3d(0.0, 0.0, 100.0);
  applied.deformed = applied.undeformed;
  applied.moment_scale = 100.0;
  wrenches[{false, "Point"}] = applied;
  wrenches[{false, "Miss"}] = applied;
  check_equilibrium(doc, {}, wrenches);

  EXPECT_EQ(second_order::model_extent(doc.model.nodes), 0.0);
  expect_clean(doc.results->loadcases.at("Point"));
  expect_singular(doc.results->loadcases.at("Miss"),
                  "global moment equilibrium does not close about Z: taken about the origin, the reactions miss the "
                  "applied moment by 2.000 N·m against 100.000 N·m");
}

// Each node block adds its force at the node's arm (displaced when
// displacements are given) and its moment; warping adds nothing.
TEST(AppliedWrench, AddsEachNodeBlockAtItsArm) {
  KELD doc = test::document({node(1, 0, 0, 0), node(2, 2, 0, 0)}, {});
  const dof_layout::DofLayout layout = dof_layout::DofLayout::build(doc.model);
  const NodePositions positions = node_positions(doc.model);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[7 + 1] = -10.0;  // node 2, Fy
  f[7 + 3] = 5.0;    // node 2, Mx
  f[7 + 6] = 1e9;    // node 2, warping: no wrench
  const Wrench w = applied_wrench(f, positions, nullptr, layout);
  EXPECT_EQ(w.force, Eigen::Vector3d(0.0, -10.0, 0.0));
  EXPECT_EQ(w.moment, Eigen::Vector3d(5.0, 0.0, -20.0));

  NodeDisplacements moved;
  moved[2] = NodeDisplacement{1.0, 0, 0, 0, 0, 0, 0};
  const Wrench deformed = applied_wrench(f, positions, &moved, layout);
  EXPECT_EQ(deformed.moment, Eigen::Vector3d(5.0, 0.0, -30.0));

  EXPECT_THROW((void)applied_wrench(Eigen::VectorXd::Zero(7), positions, nullptr, layout), std::logic_error);
}

}  // namespace equilibrium_test
}  // namespace keld::pipeline
