// The state under a reference load that buckling and preloaded modal
// analyses linearise at: curve supports and curve hinges at the secants of
// the forces they carry (checked against statically determinate closed
// forms), ties switched by the iteration, the warning when the secants do
// not settle, the rigid-link path against the stiff-member stand-in, and the
// operator at the state.
#include "analysis/eigen_analysis/reference_state.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/eigen_analysis/reference_iteration.h"
#include "analysis/first_order/first_order_predictor.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::eigen_analysis {
namespace reference_state_test {

using test::document;
using test::kA;
using test::kE;
using test::kIz;
using test::member;
using test::node;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::force;

void add_case(KELD& doc, std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = 1;
  lc.name = "LC1";
  lc.nodal_loads = std::move(loads);
  doc.analysis.load_cases = {lc};
}

SupportCondition free_component() { return SupportCondition{SupportConditionType::Free, {}, {}}; }

SupportCondition curve_spring(SupportForceComponent driver, std::vector<CurvePoint> points) {
  SupportStiffnessCurve curve;
  curve.depends_on = driver;
  curve.points = std::move(points);
  const double at_zero = curve.points.front()[1];
  return SupportCondition{SupportConditionType::Spring, at_zero, std::move(curve)};
}

// Sets the supports and names them on their nodes (support i on node ids[i]).
void support(KELD& doc, std::vector<std::pair<std::uint32_t, NodalSupport>> supports) {
  for (auto& [node_id, s] : supports) {
    for (Node& n : doc.model.nodes) {
      if (n.id == node_id) n.nodal_support = s.id;
    }
    doc.model.nodal_supports.push_back(std::move(s));
  }
}

const EigenLoadRef kCase1 = LoadCaseRef{1};

std::expected<ReferenceState, std::string> reference_state(const KELD& doc, const EigenLoadRef& ref = kCase1) {
  auto f = assemble_load_vector_for_eigen_ref(doc, ref);
  if (!f) return std::unexpected(f.error());
  return buckling_reference_state(doc, *f, ref);
}

active_set::PredictorState predictor(const KELD& doc, const EigenLoadRef& ref = kCase1) {
  auto f = assemble_load_vector_for_eigen_ref(doc, ref);
  EXPECT_TRUE(f.has_value());
  auto state = first_order::first_order_predictor_state(doc, *f, {});
  EXPECT_TRUE(state.has_value()) << state.error();
  return *state;
}

double dof(const ReferenceState& s, std::uint32_t node_id, int component) {
  return s.displacement(static_cast<Eigen::Index>(dof_layout::node_dof_start(node_id)) + component);
}

// ---- the change of the secants and the stop rule -------------------------

TEST(RelativeStiffnessChange, ComparesByPositionOverTheCommonLength) {
  struct Case {
    const char* what;
    std::vector<double> next, previous;
    double change;
  };
  const Case cases[] = {
      {"no entries", {}, {}, 0.0},
      {"unchanged", {2.0, 3.0}, {2.0, 3.0}, 0.0},
      {"largest relative term", {1.1, 2.0, 30.0}, {1.0, 4.0, 10.0}, 2.0},
      {"a grown list is compared over the old length", {1.0, 2.0, 500.0}, {1.0, 2.5}, 0.2},
      {"a shrunk list likewise", {1.5}, {1.0, 9.0}, 0.5},
      {"zero old stiffness divides by 1e-30", {1e-40, 1.0}, {0.0, 1.0}, 1e-10},
      {"a NaN term is passed over", {kNaN, 1.5}, {1.0, 1.0}, 0.5},
      {"a NaN old value too", {1.0, 1.25}, {kNaN, 1.0}, 0.25},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(relative_stiffness_change(c.next, c.previous), c.change) << c.what;
  }
}

TEST(SecantIterationSettled, StrictlyBelowTheBoundAndNoSwitch) {
  EXPECT_FALSE(secant_iteration_settled(1e-6, false));
  EXPECT_TRUE(secant_iteration_settled(9.99e-7, false));
  EXPECT_TRUE(secant_iteration_settled(0.0, false));
  EXPECT_FALSE(secant_iteration_settled(0.0, true));
  EXPECT_FALSE(secant_iteration_settled(kNaN, false));
}

// ---- curve supports ------------------------------------------------------

// A simply supported beam of span 4 m on a pin (node 1) and a soil spring
// (node 3, across Y), loaded at mid-span (node 2) by P: the spring carries
// P/2 whatever its stiffness, so the settled secant is the curve's at P/2.
constexpr double kSpan = 4.0;
constexpr double kP = 1.0e4;

KELD soil_beam(std::vector<CurvePoint> points) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kSpan / 2, 0, 0), node(3, kSpan, 0, 0)},
                      {member(1, 1, 2), member(2, 2, 3)});
  NodalSupport pin;
  pin.id = 1;
  pin.rz = free_component();
  NodalSupport soil;
  soil.id = 2;
  soil.x = free_component();
  soil.y = curve_spring(SupportForceComponent::Fy, std::move(points));
  soil.rx = free_component();
  soil.ry = free_component();
  soil.rz = free_component();
  support(doc, {{1, pin}, {3, soil}});
  add_case(doc, {force(1, 2, kP, {0.0, -1.0, 0.0})});
  return doc;
}

// The curve is read at the spring's own force. The internal force vector
// at the spring's DOF holds k·u, which balances the beam there and is 0 at
// equilibrium: read off that, the curve would stay at its zero-force
// stiffness (1e6, twice the settlement).
TEST(BucklingReferenceState, SoilSpringSettlesAtItsOwnReaction) {
  const std::vector<CurvePoint> points = {{0.0, 1.0e6}, {2.0e4, 3.0e6}};
  const KELD doc = soil_beam(points);
  const auto state = reference_state(doc);
  ASSERT_TRUE(state.has_value()) << state.error();
  const double k = 1.5e6;  // the curve at P/2
  EXPECT_NEAR(dof(*state, 3, 1), -0.5 * kP / k, 1e-9 * kP / k);
  ASSERT_TRUE(state->support_forces.contains(3));
  EXPECT_NEAR(state->support_forces.at(3)[1], 0.5 * kP, 1e-6 * kP);
  EXPECT_TRUE(state->warnings.empty());
  EXPECT_TRUE(state->hinge_forces.empty());
  EXPECT_EQ(state->hinge_state, HingeSecantState{});
}

// At the predictor's state the reaction falls on the flat start of the
// curve, where the secant is the zero-force one: nothing changes in
// iteration 0 and the start state is returned as it is, without a solve.
// Started from 1.5 times the predictor's displacement (still on the flat
// part), any solve would show as a return to the predictor's displacement.
TEST(BucklingReferenceState, ConsistentStartReturnsWithoutSolving) {
  const KELD doc = soil_beam({{0.0, 1.0e6}, {1.0e4, 1.0e6}, {2.0e4, 3.0e6}});
  const active_set::PredictorState start = predictor(doc);

  const auto state = reference_state(doc);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->displacement, start.u);
  EXPECT_TRUE(state->warnings.empty());

  auto f = assemble_load_vector_for_eigen_ref(doc, kCase1);
  active_set::PredictorState scaled{1.5 * start.u, start.active};
  const auto from_scaled = reference_state_from(doc, *f, kCase1, scaled);
  ASSERT_TRUE(from_scaled.has_value()) << from_scaled.error();
  EXPECT_EQ(from_scaled->displacement, scaled.u);
  EXPECT_NEAR(from_scaled->support_forces.at(3)[1], 0.75 * kP, 1e-6 * kP);
  EXPECT_TRUE(from_scaled->warnings.empty());
}

// ---- curve hinges --------------------------------------------------------

// A cantilever of length 2 m on a root hinge whose bending stiffness
// follows the moment it carries, tip load P across Y: the root moment is PL,
// so the tip deflects PL³/3EI + PL·L/k(PL).
constexpr double kLength = 2.0;

KELD hinged_cantilever(std::optional<MemberStiffnessCurve> mz, std::optional<MemberStiffnessCurve> mx = {}) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kLength, 0, 0)}, {member(1, 1, 2)});
  MemberHinge hinge;
  hinge.id = 1;
  hinge.stiffness_curve_mz = std::move(mz);
  hinge.stiffness_curve_mx = std::move(mx);
  doc.model.member_hinges = {hinge};
  doc.model.members[0].start_hinge = 1;
  NodalSupport fixed;
  fixed.id = 1;
  support(doc, {{1, fixed}});
  add_case(doc, {force(1, 2, kP, {0.0, -1.0, 0.0})});
  return doc;
}

MemberStiffnessCurve member_curve(MemberStiffnessCurveDriver driver, std::vector<CurvePoint> points) {
  MemberStiffnessCurve c;
  c.depends_on = driver;
  c.points = std::move(points);
  return c;
}

TEST(BucklingReferenceState, HingeCurveSettlesAtTheMomentItCarries) {
  const KELD doc = hinged_cantilever(member_curve(MemberStiffnessCurveDriver::Mz, {{0.0, 2.0e6}, {4.0e4, 4.0e6}}));
  const auto state = reference_state(doc);
  ASSERT_TRUE(state.has_value()) << state.error();
  const double moment = kP * kLength;
  const double k = 2.0e6 + 2.0e6 * moment / 4.0e4;
  const double tip = kP * std::pow(kLength, 3) / (3.0 * kE * kIz) + moment * kLength / k;
  EXPECT_NEAR(dof(*state, 2, 1), -tip, 1e-6 * tip);
  ASSERT_TRUE(state->hinge_forces.contains(1));
  EXPECT_NEAR(std::abs(state->hinge_forces.at(1)[0][5]), moment, 1e-6 * moment);
  EXPECT_TRUE(state->support_forces.empty());  // no support curves
  EXPECT_TRUE(state->warnings.empty());
}

// With no iteration allowed the first-order predictor itself cannot run and
// its error comes back unchanged; the secant loop given a start state and no
// iteration returns that state with the warning, its change 0.
TEST(BucklingReferenceState, NoIterationsAllowed) {
  KELD doc = hinged_cantilever(member_curve(MemberStiffnessCurveDriver::Mz, {{0.0, 2.0e6}, {4.0e4, 4.0e6}}));
  const active_set::PredictorState start = predictor(doc);
  doc.analysis.options.max_iterations = 0;

  const auto state = reference_state(doc);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "First-order predictor did not converge within 0 iterations");

  auto f = assemble_load_vector_for_eigen_ref(doc, kCase1);
  const auto from_start = reference_state_from(doc, *f, kCase1, start);
  ASSERT_TRUE(from_start.has_value()) << from_start.error();
  EXPECT_EQ(from_start->displacement, start.u);
  EXPECT_EQ(from_start->active_map, start.active);
  EXPECT_TRUE(from_start->support_forces.empty());
  EXPECT_TRUE(from_start->hinge_forces.empty());
  ASSERT_EQ(from_start->warnings.size(), 1U);
  EXPECT_EQ(from_start->warnings[0].code, "buckling_spring_secant_not_converged");
  EXPECT_EQ(from_start->warnings[0].message,
            "StiffnessCurve member-hinge linearization did not converge within 0 iterations (last relative "
            "stiffness change 0.000e0); \u03b1_cr uses the last iterate.");
}

// ---- secants that never settle -------------------------------------------

// The cantilever's tip also rests on a spring across Y whose curve is stiff
// (5e7) at small reactions and soft (5e3) at large ones. Against the
// cantilever's 4.8e5 N/m the stiff spring takes 99 % of P and the soft one
// 1 %: the secant flips every iteration, changing by 0.9999 and by 9999 in
// turn. A torsion curve hinge at the root carries nothing and never changes,
// but names hinges in the warning.
TEST(BucklingReferenceState, SecantsThatKeepChangingEndWithTheWarning) {
  struct Case {
    bool hinge_curve;
    std::uint32_t iterations;
    std::string kinds;
    std::string change;
  };
  for (const Case& c : {Case{false, 4, "support", "9.999e3"}, Case{false, 5, "support", "9.999e-1"},
                        Case{true, 4, "support/hinge", "9.999e3"}}) {
    KELD doc = hinged_cantilever(std::nullopt, c.hinge_curve ? std::optional(member_curve(
                                                                  MemberStiffnessCurveDriver::Mx,
                                                                  {{0.0, 1.0e9}, {1.0e3, 1.0e9}}))
                                                            : std::nullopt);
    if (!c.hinge_curve) {
      doc.model.member_hinges.clear();
      doc.model.members[0].start_hinge.reset();
    }
    NodalSupport tip;
    tip.id = 2;
    tip.x = tip.z = tip.rx = tip.ry = tip.rz = free_component();
    tip.y = curve_spring(SupportForceComponent::Fy,
                         {{0.0, 5.0e7}, {0.4 * kP, 5.0e7}, {0.6 * kP, 5.0e3}, {10.0 * kP, 5.0e3}});
    support(doc, {{2, tip}});
    doc.analysis.options.max_iterations = c.iterations;

    const auto state = reference_state(doc);
    ASSERT_TRUE(state.has_value()) << state.error();
    ASSERT_EQ(state->warnings.size(), 1U);
    EXPECT_EQ(state->warnings[0].code, "buckling_spring_secant_not_converged");
    EXPECT_EQ(state->warnings[0].message,
              "StiffnessCurve " + c.kinds + " linearization did not converge within " +
                  std::to_string(c.iterations) + " iterations (last relative stiffness change " + c.change +
                  "); \u03b1_cr uses the last iterate.");
  }
}

// ---- ties ---------------------------------------------------------------

// A line of two bars along X: a truss 1–2 (node 1 fixed) and a tie 2–3,
// node 2 pulled by P and node 3 by Q, node 3 held along X by a spring.
// While the spring is stiff node 3 hardly moves, node 2 moves P/EA·L and the
// tie is compressed, so it is off; once the spring is soft node 3 runs away
// and the tie is stretched, so it comes back on.
KELD tie_line(SupportCondition spring) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 1, 0, 0), node(3, 2, 0, 0)},
                      {member(1, 1, 2, MemberType::Truss), member(2, 2, 3, MemberType::Tension)});
  NodalSupport fixed;
  fixed.id = 1;
  NodalSupport slide;
  slide.id = 2;
  slide.x = free_component();
  NodalSupport end;
  end.id = 3;
  end.x = std::move(spring);
  support(doc, {{1, fixed}, {2, slide}, {3, end}});
  add_case(doc, {force(1, 2, kP, {1.0, 0.0, 0.0}), force(2, 3, kP, {1.0, 0.0, 0.0})});
  return doc;
}

TEST(BucklingReferenceState, TiesWithoutCurvesKeepThePredictorState) {
  const KELD doc = tie_line(SupportCondition{SupportConditionType::Spring, 1.0e12, {}});
  const active_set::PredictorState start = predictor(doc);
  ASSERT_TRUE(start.active.contains(2));
  ASSERT_FALSE(start.active.at(2));  // switched off by the predictor
  const auto state = reference_state(doc);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->displacement, start.u);
  EXPECT_EQ(state->active_map, start.active);
  EXPECT_TRUE(state->warnings.empty());
  EXPECT_TRUE(state->support_forces.empty());
  EXPECT_TRUE(state->hinge_forces.empty());
}

// One iteration (after a predictor that needed three): the soft secant is
// found and solved with, which switches the tie back on; the loop has ended,
// so the state is solved once more with the tie on, and the warning says
// the active set was still changing. That last solve is the two-bar system
// with the spring at its soft secant.
TEST(BucklingReferenceState, TieSwitchedInTheLastIterationIsSolvedOnceMore) {
  KELD doc = tie_line(curve_spring(SupportForceComponent::Fx,
                                   {{0.0, 1.0e12}, {1.0e3, 1.0e12}, {5.0e3, 1.0e6}, {1.0e5, 1.0e6}}));
  const active_set::PredictorState start = predictor(doc);
  ASSERT_FALSE(start.active.at(2));
  doc.analysis.options.max_iterations = 1;
  auto f = assemble_load_vector_for_eigen_ref(doc, kCase1);
  const auto state = reference_state_from(doc, *f, kCase1, start);
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_TRUE(state->active_map.contains(2));
  EXPECT_TRUE(state->active_map.at(2));
  ASSERT_EQ(state->warnings.size(), 1U);
  EXPECT_EQ(state->warnings[0].message,
            "StiffnessCurve support linearization did not converge within 1 iterations (the tension/compression "
            "active set was still changing; last relative stiffness change 1.000e0); \u03b1_cr uses the last "
            "iterate.");
  const double ka = kE * kA;  // both bars 1 m long
  const double ks = 1.0e6;
  // [2ka, −ka; −ka, ka + ks] (x2, x3) = (P, P)
  const double det = 2.0 * ka * (ka + ks) - ka * ka;
  const double x2 = (kP * (ka + ks) + ka * kP) / det;
  const double x3 = (2.0 * ka * kP + ka * kP) / det;
  EXPECT_NEAR(dof(*state, 2, 0), x2, 1e-6 * x2);
  EXPECT_NEAR(dof(*state, 3, 0), x3, 1e-6 * x3);
}

// ---- the rigid-link path -------------------------------------------------

// A cantilever with a short rigid arm at its tip (0.1 m across Z) that rests
// on a curve spring across Y and is loaded there.
KELD cantilever_with_arm(RigidStrategy strategy) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kLength, 0, 0), node(3, kLength, 0, 0.1)},
                      {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  NodalSupport fixed;
  fixed.id = 1;
  NodalSupport spring;
  spring.id = 2;
  spring.x = spring.z = spring.rx = spring.ry = spring.rz = free_component();
  spring.y = curve_spring(SupportForceComponent::Fy, {{0.0, 1.0e5}, {1.0e4, 3.0e5}});
  support(doc, {{1, fixed}, {3, spring}});
  add_case(doc, {force(1, 3, kP, {0.0, -1.0, 0.0})});
  doc.analysis.options.rigid_strategy = strategy;
  return doc;
}

// Eliminated exactly or modelled as a member 1e5 times stiffer than the
// cantilever, the arm gives the same state to within 1e-4 of the largest
// displacement (the stand-in's flexibility is of order 1e-5 of it).
TEST(BucklingReferenceState, RigidEliminationMatchesTheStiffMemberStandIn) {
  const KELD doc = cantilever_with_arm(RigidStrategy::LinearMpc);
  const KELD stand_in = cantilever_with_arm(RigidStrategy::RigidMember);
  const auto eliminated = reference_state(doc);
  ASSERT_TRUE(eliminated.has_value()) << eliminated.error();
  const auto as_member = reference_state(stand_in);
  ASSERT_TRUE(as_member.has_value()) << as_member.error();
  EXPECT_TRUE(eliminated->warnings.empty());
  EXPECT_TRUE(as_member->warnings.empty());

  double scale = 0.0;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    for (int d = 0; d < 6; ++d) scale = std::max(scale, std::abs(dof(*as_member, n, d)));
  }
  ASSERT_GT(scale, 1e-3);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    for (int d = 0; d < 6; ++d) {
      EXPECT_NEAR(dof(*eliminated, n, d), dof(*as_member, n, d), 1e-4 * scale) << "node " << n << " dof " << d;
    }
  }
  // The spring took a secant above its zero-force stiffness: the iteration ran.
  const double reaction = as_member->support_forces.at(3)[1];
  EXPECT_GT(reaction, 0.1 * kP);
  EXPECT_NEAR(eliminated->support_forces.at(3)[1], reaction, 1e-4 * reaction);
}

// A solve that gives no finite displacement is an error on either path,
// never a state of NaN.
TEST(BucklingReferenceState, FailedReferenceSolveIsReported) {
  struct Case {
    KELD doc;
    std::string_view error;
  };
  for (const Case& c : {Case{soil_beam({{0.0, 1.0e6}, {2.0e4, 3.0e6}}), kReferenceSparseFailed},
                        Case{cantilever_with_arm(RigidStrategy::LinearMpc), kReferenceReducedSingular}}) {
    const active_set::PredictorState start = predictor(c.doc);
    auto f = assemble_load_vector_for_eigen_ref(c.doc, kCase1);
    (*f)(7) = kNaN;  // node 2, X: free in both models
    const auto state = reference_state_from(c.doc, *f, kCase1, start);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), c.error);
  }
}

// ---- the operator at the state ------------------------------------------

// The operator carries the spring at its settled secant: the beam's own
// stiffness at the spring's DOF plus the curve at P/2 for the load case,
// and at P for a combination that doubles it.
TEST(ReferenceLinearizedOperator, SpringAtTheSecantOfTheReference) {
  KELD doc = soil_beam({{0.0, 1.0e6}, {2.0e4, 3.0e6}});
  LoadCombination twice;
  twice.id = 4;
  twice.name = "2 LC1";
  twice.load_case_factors = {LoadCaseFactor{1, 2.0}};
  doc.analysis.load_combinations = {twice};
  const auto beam = assembly::assemble_global_stiffness_matrix_sparse(doc, {});
  ASSERT_TRUE(beam.has_value()) << beam.error();
  const Eigen::Index spring_dof = 7 * 2 + 1;
  const double beam_term = test::to_dense(*beam)(spring_dof, spring_dof);

  struct Case {
    EigenLoadRef ref;
    double secant;
    double reaction;
  };
  for (const Case& c : {Case{LoadCaseRef{1}, 1.5e6, 0.5 * kP}, Case{LoadCombinationRef{4}, 2.0e6, kP}}) {
    const auto linearized = reference_linearized_operator(doc, c.ref);
    ASSERT_TRUE(linearized.has_value()) << linearized.error();
    const Eigen::MatrixXd k = test::to_dense(linearized->op);
    EXPECT_NEAR(k(spring_dof, spring_dof) - beam_term, c.secant, 1e-6 * c.secant);
    EXPECT_NEAR(dof(linearized->state, 3, 1), -c.reaction / c.secant, 1e-9 * c.reaction / c.secant);
  }

  const auto missing = reference_linearized_operator(doc, LoadCombinationRef{9});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "LoadCombination 9 not found.");
}

}  // namespace reference_state_test
}  // namespace keld::eigen_analysis
