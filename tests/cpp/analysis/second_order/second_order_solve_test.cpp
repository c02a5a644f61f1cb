// The second-order solve of one load case through to stored results:
// amplification of a compressed cantilever against the closed form, the
// corotational phase at large rotations, ties, curve supports and curve
// hinges, the rigid-link path, the refinement limit and the diagnostics.
#include "analysis/second_order/second_order_solve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/newton_iteration.h"
#include "analysis/second_order/walk_verdict.h"
#include "support/builders.h"

namespace keld::second_order {
namespace second_order_solve_test {

using test::document;
using test::kE;
using test::kIz;
using test::member;
using test::node;

using test::force;

LoadCase load_case(std::uint32_t id, std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = id;
  lc.name = "LC" + std::to_string(id);
  lc.nodal_loads = std::move(loads);
  return lc;
}

void nonlinear(KELD& doc, std::optional<NonlinearMethod> method) {
  doc.analysis.options.order = AnalysisOrder::Nonlinear;
  doc.analysis.options.nonlinear_method = method;
  doc.analysis.options.tolerance = 1e-8;
}

std::expected<Results, std::string> solve(KELD& doc, std::uint32_t max_iterations = 50) {
  Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  solver_state::SolverState state;
  return solve_second_order_common(doc, state, std::move(f), "LC1", false, 1, max_iterations, std::nullopt, std::nullopt);
}

bool has_message(const std::vector<SolverMessage>& list, std::string_view code) {
  return std::ranges::any_of(list, [&](const SolverMessage& m) { return m.code == code; });
}

// A cantilever along X of `elements` members, fixed at node 1.
KELD cantilever(std::uint32_t elements, double length) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i <= elements; ++i) {
    nodes.push_back(node(i + 1, length * double(i) / double(elements)));
    if (i > 0) members.push_back(member(i, i, i + 1));
  }
  KELD doc = document(std::move(nodes), std::move(members));
  NodalSupport fixed;
  fixed.id = 1;
  doc.model.nodal_supports = {fixed};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

// Tip load H across the cantilever with an axial thrust P: the deflection
// of the elastic line is HL³/EI · (tan kL − kL)/(kL)³, k² = P/EI.
TEST(SecondOrderSolve, CompressedCantileverAmplifiesAsTheClosedForm) {
  constexpr double kL = 4.0;
  constexpr double kH = 1.0e3;
  const double p_cr = std::numbers::pi * std::numbers::pi * kE * kIz / (4.0 * kL * kL);
  const double first_order = kH * kL * kL * kL / (3.0 * kE * kIz);
  struct Case {
    double thrust;       // P / P_cr
    std::uint32_t mesh;  // elements
    double tolerance;    // relative, for this mesh
  };
  for (const Case c : {Case{0.5, 8, 2e-3}, Case{0.25, 8, 1e-3}, Case{0.5, 16, 5e-4}, Case{0.005, 8, 1e-3}}) {
    KELD doc = cantilever(c.mesh, kL);
    nonlinear(doc, NonlinearMethod::PDelta);
    const std::uint32_t tip = c.mesh + 1;
    doc.analysis.load_cases = {
        load_case(1, {force(1, tip, c.thrust * p_cr, {-1.0, 0.0, 0.0}), force(2, tip, kH, {0.0, 1.0, 0.0})})};
    const auto result = solve(doc);
    ASSERT_TRUE(result.has_value()) << result.error();
    const double kl = std::sqrt(c.thrust * p_cr / (kE * kIz)) * kL;
    const double expected = kH * kL * kL * kL / (kE * kIz) * (std::tan(kl) - kl) / (kl * kl * kl);
    const double tip_y = result->displacement_nodes.at(tip).dy;
    EXPECT_NEAR(tip_y, expected, c.tolerance * expected) << "P/Pcr " << c.thrust << ", " << c.mesh << " elements";
    if (c.thrust < 0.1) {
      // Far below the critical load the answer is the first-order one.
      EXPECT_NEAR(tip_y, first_order, 0.01 * first_order);
      EXPECT_GT(tip_y, first_order);
    }
    const SolverDiagnostics& d = result->solver_diagnostics;
    EXPECT_TRUE(d.converged);
    ASSERT_TRUE(d.iterations.has_value());
    EXPECT_GT(*d.iterations, 0U);
    ASSERT_TRUE(d.residual_norm.has_value());
    EXPECT_LT(*d.residual_norm, 1e-6);
    EXPECT_EQ(d.analysis_method, "P_DELTA");
    EXPECT_FALSE(d.unilateral_engagement_flips.has_value());
    EXPECT_TRUE(result->errors_and_warnings.errors.empty());
    EXPECT_EQ(result->outcome, (SolveOutcome{.displaced_geometry = true}));
    ASSERT_TRUE(doc.results.has_value());
    EXPECT_EQ(doc.results->loadcases.at("LC1").solver_diagnostics, d);
  }
}

// Past the critical load the Total-Lagrangian equilibrium still exists, on
// the wrong branch (the tip deflects against H, as tan kL < 0 says), and
// the tangent there is indefinite: the result carries the instability and
// is not converged, in the returned record and in the stored one.
TEST(SecondOrderSolve, ThrustBeyondTheCriticalLoadIsReported) {
  constexpr double kL = 4.0;
  constexpr double kH = 1.0e3;
  const double p_cr = std::numbers::pi * std::numbers::pi * kE * kIz / (4.0 * kL * kL);
  KELD doc = cantilever(8, kL);
  nonlinear(doc, NonlinearMethod::PDelta);
  doc.analysis.load_cases = {
      load_case(1, {force(1, 9, 1.5 * p_cr, {-1.0, 0.0, 0.0}), force(2, 9, kH, {0.0, 1.0, 0.0})})};
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<SolverMessage>& errors = result->errors_and_warnings.errors;
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].code, "second_order_instability");
  EXPECT_TRUE(result->outcome.failure_reported);
  EXPECT_FALSE(result->solver_diagnostics.converged);
  ASSERT_TRUE(doc.results.has_value());
  EXPECT_FALSE(doc.results->loadcases.at("LC1").solver_diagnostics.converged);
  EXPECT_EQ(errors[0].message,
            "Second-order analysis: applied load meets or exceeds the elastic critical (buckling) load \u2014 the "
            "tangent stiffness is not positive-definite at equilibrium; displacements are non-physical "
            "(de-amplified wrong-branch solution).");
  const double kl = std::sqrt(1.5 * p_cr / (kE * kIz)) * kL;
  const double expected = kH * kL * kL * kL / (kE * kIz) * (std::tan(kl) - kl) / (kl * kl * kl);
  ASSERT_LT(expected, 0.0);
  EXPECT_NEAR(result->displacement_nodes.at(9).dy, expected, 5e-3 * std::abs(expected));
}

// With debug logging on for the solver's target the solve reports its start
// residual and its timing; nothing else changes.
TEST(SecondOrderSolve, DebugLinesOnTheSolverTarget) {
  KELD doc = cantilever(4, 4.0);
  nonlinear(doc, NonlinearMethod::PDelta);
  doc.analysis.load_cases = {load_case(1, {force(1, 5, 1.0e3, {0.0, 1.0, 0.0})})};
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("keld_calculations::models::keld::keld", sink);
  logger->set_level(spdlog::level::debug);
  spdlog::register_logger(logger);
  const auto result = solve(doc);
  spdlog::drop(logger->name());
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string text = out.str();
  EXPECT_NE(text.find("RESIDUAL-DIAG predictor: |r|/|F|="), std::string::npos) << text;
  EXPECT_NE(text.find("PERF solve_second_order_common: total="), std::string::npos) << text;
  EXPECT_NE(text.find("fact+"), std::string::npos) << text;
}

// An end moment 2πEI/L rolls a cantilever into a full circle: the tip comes
// back to the root. The corotational phase runs (no method given, no
// hinges) and its state is judged by its own tangent: no instability.
TEST(SecondOrderSolve, CorotationalCantileverRollsIntoACircle) {
  constexpr double kL = 2.0;
  constexpr std::uint32_t kElements = 24;
  KELD doc = cantilever(kElements, kL);
  nonlinear(doc, std::nullopt);
  NodalMoment m;
  m.id = 1;
  m.node = kElements + 1;
  m.magnitude = 2.0 * std::numbers::pi * kE * kIz / kL;
  m.direction = {0.0, 0.0, 1.0};
  LoadCase lc = load_case(1, {});
  lc.nodal_moments = {m};
  doc.analysis.load_cases = {lc};
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->solver_diagnostics.converged);
  EXPECT_EQ(result->solver_diagnostics.analysis_method, "COROTATIONAL");
  const NodeDisplacement& tip = result->displacement_nodes.at(kElements + 1);
  // The chord polygon of 24 elements closes to within a few millimetres.
  EXPECT_NEAR(tip.dx, -kL, 5e-3 * kL);
  EXPECT_NEAR(tip.dy, 0.0, 5e-3 * kL);
  EXPECT_FALSE(has_message(result->errors_and_warnings.errors, "second_order_instability"));
}

// A tension-only X-brace under a lateral load: the compressed diagonal is
// off, the other carries H / cos θ. The first-order start state already
// has that map, so nothing flips. The top nodes are held out of plane,
// which no bar of the frame can do: the compressed column would buckle
// there at once, and the state would be no equilibrium to use.
TEST(SecondOrderSolve, TensionOnlyBraceCarriesTheShear) {
  constexpr double kSpan = 4.0;
  constexpr double kHeight = 3.0;
  constexpr double kH = 1.0e4;
  KELD doc = document({node(1, 0, 0, 0), node(2, kSpan, 0, 0), node(3, 0, kHeight, 0), node(4, kSpan, kHeight, 0)},
                      {member(1, 1, 3, MemberType::Truss), member(2, 2, 4, MemberType::Truss),
                       member(3, 3, 4, MemberType::Truss), member(5, 1, 4, MemberType::Tension),
                       member(6, 2, 3, MemberType::Tension)});
  NodalSupport pinned;
  pinned.id = 1;
  pinned.rx = pinned.ry = pinned.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  NodalSupport out_of_plane;
  out_of_plane.id = 2;
  const SupportCondition free{SupportConditionType::Free, {}, {}};
  out_of_plane.x = out_of_plane.y = out_of_plane.rx = out_of_plane.ry = out_of_plane.rz = free;
  doc.model.nodal_supports = {pinned, out_of_plane};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 2;
  doc.model.nodes[3].nodal_support = 2;
  doc.analysis.load_cases = {load_case(1, {force(1, 3, kH, {1.0, 0.0, 0.0})})};
  nonlinear(doc, NonlinearMethod::PDelta);
  solver_state::SolverState state;
  const auto solved = solve_second_order(doc, state, loads::assemble_load_vector_for_case(doc, 1, {}), "LC1", false, 1,
                                         50, std::nullopt, std::nullopt);
  ASSERT_TRUE(solved.has_value()) << solved.error();
  const Results* result = &solved->result;
  EXPECT_TRUE(result->errors_and_warnings.errors.empty());
  EXPECT_TRUE(result->solver_diagnostics.converged);
  EXPECT_FALSE(solved->active.at(6));
  EXPECT_TRUE(solved->active.at(5));
  const double diagonal = std::hypot(kSpan, kHeight);
  // The storey drift is a fraction of a millimetre: P-delta changes the
  // statics by far less than 0.1 %.
  EXPECT_NEAR(result->member_results.at(5).local_end_forces().fx, kH * diagonal / kSpan, 1e-3 * kH);
  EXPECT_NEAR(result->member_results.at(6).local_end_forces().fx, 0.0, 1e-6 * kH);
  EXPECT_FALSE(result->solver_diagnostics.unilateral_engagement_flips.has_value());
  EXPECT_FALSE(has_message(result->errors_and_warnings.warnings, "unilateral_engagement_flip"));
}

// A negative axial slack (the document accepts any number) puts the
// switching-off threshold of a tie above zero (n < 0.5 |slack|) and its
// reactivation threshold below it (n >= -5 |slack|): a tie that carries next
// to nothing is switched off while engaged (by an accepted Newton iterate)
// and back on while disengaged (by the pass that converged). The bar 1-2
// carries the load along X; node 2 slides along X only. The second visit of
// an engagement state freezes the set, the state reached is accepted and
// the result says so.
//   - Tie 2-5 square to the bar never stretches: re-engaged it changes
//     nothing, the next pass converges at once and switches it off again,
//     which closes the cycle in a converged step. It also keeps the
//     first-order predictor from settling, so the solve starts with every
//     tie engaged.
//   - With tie 2-3 leaning back by 5e-3 (0.25 N in the first load step,
//     whose residual it moves by 2.5e-5 of the load, above the tolerance)
//     and tie 2-4 in line with the bar, squeezed off for good: the leaning
//     tie re-engaged puts the step out of balance, and the Newton iterate
//     that follows switches it off again into a state already seen before
//     that step had converged.
TEST(SecondOrderSolve, TieFlippingEveryPassFreezesTheActiveSet) {
  constexpr double kP = 1.0e3;
  constexpr double kLean = 5.0e-3;
  const std::string head =
      "The unilateral members cycled between two engagement states, so the active set was frozen and the state "
      "reached was accepted. ";
  const std::string tail =
      "This usually means one tension- or compression-only member sits within rounding of its engagement threshold; "
      "check the axial force in the members listed under `unilateral_engagement_flips`.";
  for (const bool leaning : {false, true}) {
    std::vector<Member> members = {member(1, 1, 2, MemberType::Truss), member(4, 2, 5, MemberType::Tension)};
    if (leaning) {
      members.push_back(member(2, 2, 3, MemberType::Tension));
      members.push_back(member(3, 2, 4, MemberType::Tension));
    }
    KELD doc = document({node(1, 0, 0, 0), node(2, 1.0, 0, 0), node(3, 1.0 - kLean, 1.0, 0), node(4, 2.0, 0, 0),
                         node(5, 1.0, -1.0, 0)},
                        std::move(members));
    NodalSupport fixed;
    fixed.id = 1;
    NodalSupport slide;  // along X only
    slide.id = 2;
    slide.x = SupportCondition{SupportConditionType::Free, {}, {}};
    doc.model.nodal_supports = {fixed, slide};
    for (Node& n : doc.model.nodes) n.nodal_support = n.id == 2 ? 2 : 1;
    doc.analysis.load_cases = {load_case(1, {force(1, 2, kP, {1.0, 0.0, 0.0})})};
    nonlinear(doc, NonlinearMethod::PDelta);
    doc.analysis.options.axial_slack = -1.0;
    const auto result = solve(doc);
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::vector<SolverMessage>& warnings = result->errors_and_warnings.warnings;
    const auto frozen = std::ranges::find(warnings, std::string("active_set_frozen"), &SolverMessage::code);
    ASSERT_NE(frozen, warnings.end()) << "leaning " << leaning;
    EXPECT_EQ(result->solver_diagnostics.converged, !leaning);
    EXPECT_EQ(frozen->message,
              head +
                  (leaning ? "The step accepted this way had not met its convergence criterion, so `converged` is "
                             "reported as false. "
                           : "") +
                  tail)
        << "leaning " << leaning;
    // Whatever the ties' state, the bar holds node 2 along X: P L / EA, to
    // within the leaning tie's pull (2.5e-5 of the bar's stiffness).
    const double alone = kP / (test::kE * test::kA);
    EXPECT_NEAR(result->displacement_nodes.at(2).dx, alone, 1e-4 * alone) << "leaning " << leaning;
  }
}

// No iteration allowed: every step fails, the multiplier doubles ten times
// and the eleventh failure ends the solve at step 1 of 20 × 1024.
TEST(SecondOrderSolve, NoIterationsEndsAtTheFinestSubdivision) {
  KELD doc = cantilever(4, 4.0);
  nonlinear(doc, NonlinearMethod::PDelta);
  doc.analysis.load_cases = {load_case(1, {force(1, 5, 1.0e3, {0.0, 1.0, 0.0})})};
  const auto result = solve(doc, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Second-order: step 1/20480 did not converge and max substepping reached.");
  EXPECT_FALSE(doc.results.has_value());
}

// A bar held across by a support spring whose stiffness follows its own
// reaction: the spring carries the whole load, so the converged secant is
// the curve's stiffness at R = P.
TEST(SecondOrderSolve, SupportCurveSecantFollowsItsOwnReaction) {
  constexpr double kP = 1.0e4;
  KELD doc = document({node(1, 0, 0, 0), node(2, 2.0, 0, 0)}, {member(1, 1, 2, MemberType::Truss)});
  NodalSupport fixed;
  fixed.id = 1;
  NodalSupport spring;
  spring.id = 2;
  SupportStiffnessCurve curve;
  curve.depends_on = SupportForceComponent::Fy;
  curve.points = {{0.0, 1.0e6}, {2.0e4, 3.0e6}};
  spring.y = SupportCondition{SupportConditionType::Spring, 1.0e6, curve};
  doc.model.nodal_supports = {fixed, spring};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.analysis.load_cases = {load_case(1, {force(1, 2, kP, {0.0, -1.0, 0.0})})};
  nonlinear(doc, NonlinearMethod::PDelta);
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();
  const double k_at_p = curve.interpolate(kP);
  ASSERT_NEAR(k_at_p, 2.0e6, 1.0);
  // Read at R ≈ 0 the curve would give 1e6 and twice the displacement.
  EXPECT_NEAR(result->displacement_nodes.at(2).dy, -kP / k_at_p, 1e-4 * kP / k_at_p);
  EXPECT_NEAR(result->reaction_nodes.at(2).nodal_forces.fy, kP, 1e-4 * kP);
}

// A beam on a fixed root through a curve hinge and a prop at the far end,
// loaded at mid-span.
KELD propped_beam(MomentRotationCurve diagram, double load) {
  constexpr double kL = 4.0;
  KELD doc = document({node(1, 0, 0, 0), node(2, kL / 2, 0, 0), node(3, kL, 0, 0)}, {member(1, 1, 2), member(2, 2, 3)});
  MemberHinge hinge;
  hinge.id = 1;
  hinge.moment_rotation_mz = std::move(diagram);
  doc.model.member_hinges = {hinge};
  doc.model.members[0].start_hinge = 1;
  NodalSupport fixed;
  fixed.id = 1;
  NodalSupport prop;  // y held, free to slide along X and rotate about Z
  prop.id = 2;
  prop.x = SupportCondition{SupportConditionType::Free, {}, {}};
  prop.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  doc.model.nodal_supports = {fixed, prop};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 2;
  doc.analysis.load_cases = {load_case(1, {force(1, 2, load, {0.0, -1.0, 0.0})})};
  nonlinear(doc, NonlinearMethod::PDelta);
  return doc;
}

// Root moment of the propped beam with a rotational spring at its root:
// the root rotation of the simply supported beam under P, PL²/16EI, less
// that of the restraining moment, ML/3EI, is the hinge rotation θ(M) read
// off the diagram.
TEST(SecondOrderSolve, HingeSecantFollowsTheMomentRotationDiagram) {
  constexpr double kL = 4.0;
  constexpr double kP = 2.0e4;
  MomentRotationCurve diagram;
  // The second segment is soft, but not so soft that reading the secant
  // at the carried moment overshoots: the relaxation contracts.
  diagram.points = {{0.0, 0.0}, {0.002, 8.0e3}, {0.004, 1.2e4}};
  KELD doc = propped_beam(diagram, kP);
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();

  const auto theta_of = [&](double m) {
    if (m <= 8.0e3) return m / 8.0e3 * 0.002;
    return 0.002 + (m - 8.0e3) / 4.0e3 * 0.002;
  };
  const double ei = kE * kIz;
  double lo = 0.0;
  double hi = 3.0 * kP * kL / 16.0;  // the fully fixed root
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (theta_of(mid) < kP * kL * kL / (16.0 * ei) - mid * kL / (3.0 * ei) ? lo : hi) = mid;
  }
  const double root_moment = 0.5 * (lo + hi);
  EXPECT_GT(root_moment, 8.0e3);  // on the second segment: the secant moved
  EXPECT_NEAR(std::abs(result->member_results.at(1).local_start_forces().mz), root_moment, 0.01 * root_moment);
  EXPECT_FALSE(has_message(result->errors_and_warnings.errors, "hinge_connector_failed"));
}

// A diagram that ends in failure below the fixed-root moment: the connector
// breaks, the beam is left simply supported (mid-span deflection PL³/48EI),
// and the result says so.
TEST(SecondOrderSolve, FailedConnectorIsReleasedAndReported) {
  constexpr double kL = 4.0;
  constexpr double kP = 2.0e4;
  MomentRotationCurve diagram;
  diagram.points = {{0.0, 0.0}, {0.001, 4.0e3}, {0.002, 5.0e3}};
  diagram.end = CurveEndBehaviour::Failure;
  KELD doc = propped_beam(diagram, kP);
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<SolverMessage>& errors = result->errors_and_warnings.errors;
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().code, "hinge_connector_failed");
  EXPECT_TRUE(result->outcome.failure_reported);
  EXPECT_EQ(errors.front().message,
            "A moment-rotation connector failed on member(s) 1. The results are the structure after that load path "
            "is gone; they are only meaningful if it could redistribute, which is the thing to check here.");
  const double simply_supported = kP * kL * kL * kL / (48.0 * kE * kIz);
  EXPECT_NEAR(result->displacement_nodes.at(2).dy, -simply_supported, 1e-3 * simply_supported);
  EXPECT_NEAR(result->member_results.at(1).local_start_forces().mz, 0.0, 1e-6 * kP * kL);
  // The load found another path: an answer, to be judged.
  EXPECT_TRUE(result->solver_diagnostics.converged);
}

// With only a token spring for a prop the connector was the load's path:
// once it fails the beam folds about its root onto the spring, far beyond
// the model's size, and the numbers are a mechanism, not an answer.
TEST(SecondOrderSolve, AConnectorWhoseFailureLeavesAMechanismIsNotConverged) {
  MomentRotationCurve diagram;
  diagram.points = {{0.0, 0.0}, {0.001, 4.0e3}, {0.002, 5.0e3}};
  diagram.end = CurveEndBehaviour::Failure;
  KELD doc = propped_beam(diagram, 2.0e4);
  doc.model.nodal_supports[1].y = SupportCondition{SupportConditionType::Spring, 100.0, {}};
  const auto result = solve(doc);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<SolverMessage>& errors = result->errors_and_warnings.errors;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front().code, "hinge_connector_failed");
  EXPECT_NE(errors.front().message.find("That is a mechanism"), std::string::npos) << errors.front().message;
  EXPECT_FALSE(result->solver_diagnostics.converged);
}

// A column with a rigid bracket carrying an eccentric load: eliminating the
// bracket (LinearMpc) gives what the stiff stand-in gives (RigidMember). The
// load, across the bracket, couples the column's twist with its bending out
// of plane; 100 kN keeps it below the critical load that gives (158 kN).
TEST(SecondOrderSolve, RigidEliminationMatchesTheStiffStandIn) {
  std::array<NodeDisplacement, 2> tips;
  std::array<double, 2> root_moments{};
  for (const RigidStrategy strategy : {RigidStrategy::LinearMpc, RigidStrategy::RigidMember}) {
    KELD doc = document({node(1, 0, 0, 0), node(2, 0, 3.0, 0), node(3, 0.5, 3.0, 0)},
                        {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
    NodalSupport fixed;
    fixed.id = 1;
    doc.model.nodal_supports = {fixed};
    doc.model.nodes[0].nodal_support = 1;
    doc.analysis.load_cases = {
        load_case(1, {force(1, 3, 1.0e5, {0.0, -1.0, 0.0}), force(2, 3, 2.0e3, {1.0, 0.0, 0.0})})};
    nonlinear(doc, NonlinearMethod::PDelta);
    doc.analysis.options.rigid_strategy = strategy;
    const auto result = solve(doc);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->solver_diagnostics.converged);
    const auto i = static_cast<std::size_t>(strategy == RigidStrategy::RigidMember);
    tips[i] = result->displacement_nodes.at(3);
    root_moments[i] = result->reaction_nodes.at(1).nodal_forces.mz;
  }
  const double scale = std::abs(tips[1].dx);
  ASSERT_GT(scale, 0.0);
  EXPECT_NEAR(tips[0].dx, tips[1].dx, 1e-3 * scale);
  EXPECT_NEAR(tips[0].dy, tips[1].dy, 1e-3 * scale);
  EXPECT_NEAR(tips[0].rz, tips[1].rz, 1e-3 * std::abs(tips[1].rz));
  EXPECT_NEAR(root_moments[0], root_moments[1], 1e-3 * std::abs(root_moments[1]));
}

// A pin at node 1, a rigid member to node 2 under a line load q, a beam on
// to a roller at node 3. The rigid member's load reaches the pin's free
// rotation as an end moment (nothing else loads or stiffens that rotation,
// which the slave node 2 follows). Without axial force P-delta gives the
// first-order answer, the roller a quarter of qa by statics; the
// corotational answer differs from it by the turn of the members (the
// rotations are some 1e-2 here, their effect some 1e-5). The residual each
// reports leaves out what the link carries into the pin's held forces.
TEST(SecondOrderSolve, SpanLoadOnAnEliminatedRigidMember) {
  constexpr double a = 3.0;    // m, rigid member and beam alike
  constexpr double q = 1.0e4;  // N/m along -Y
  const auto model = [&] {
    KELD doc = document({node(1), node(2, a), node(3, 2.0 * a)},
                        {member(1, 1, 2, MemberType::Rigid, std::nullopt), member(2, 2, 3)});
    NodalSupport pin;
    pin.id = 1;
    pin.ry = pin.rz = SupportCondition{SupportConditionType::Free, {}, {}};
    NodalSupport roller = pin;
    roller.id = 2;
    roller.x = pin.rz;
    doc.model.nodal_supports = {pin, roller};
    doc.model.nodes[0].nodal_support = 1;
    doc.model.nodes[2].nodal_support = 2;
    LoadCase lc = load_case(1, {});
    DistributedLoad load;
    load.member = 1;
    load.magnitude = load.end_magnitude = q;
    load.direction = {0.0, -1.0, 0.0};
    load.end_frac = 1.0;
    lc.distributed_loads = {load};
    doc.analysis.load_cases = {lc};
    return doc;
  };
  KELD linear = model();
  const auto first = first_order::solve_first_order(linear, {}, loads::assemble_load_vector_for_case(linear, 1, {}),
                                                    "LC1", ResultType::load_case(1));
  ASSERT_TRUE(first.has_value()) << first.error();
  const double dy = first->result.displacement_nodes.at(2).dy;
  ASSERT_LT(dy, 0.0);
  for (const NonlinearMethod method : {NonlinearMethod::PDelta, NonlinearMethod::Corotational}) {
    KELD doc = model();
    nonlinear(doc, method);
    const auto result = solve(doc);
    ASSERT_TRUE(result.has_value()) << result.error();
    const char* what = method == NonlinearMethod::PDelta ? "P-delta" : "corotational";
    EXPECT_EQ(result->solver_diagnostics.analysis_method,
              method == NonlinearMethod::PDelta ? "P_DELTA" : "COROTATIONAL") << what;
    ASSERT_TRUE(result->solver_diagnostics.residual_norm.has_value()) << what;
    EXPECT_LT(*result->solver_diagnostics.residual_norm, 1e-6) << what;
    const double tol = method == NonlinearMethod::PDelta ? 1e-6 : 1e-4;
    EXPECT_NEAR(result->displacement_nodes.at(2).dy, dy, tol * std::abs(dy)) << what;
    EXPECT_NEAR(result->reaction_nodes.at(3).nodal_forces.fy, q * a / 4.0, tol * q * a) << what;
    EXPECT_NEAR(result->reaction_nodes.at(1).nodal_forces.fy, 3.0 * q * a / 4.0, tol * q * a) << what;
  }
}

// A state stopped at the floor is called the best the model can be solved
// to only where its residual was judged round-off; one that is a force out
// of balance, however small against the load, says that equilibrium is
// still out by that much.
TEST(ResidualFloorWarning, CallsOnlyRoundOffTheBestTheModelCanBeSolvedTo) {
  const std::string best = "The results are the best this model can be solved to";
  const std::string out = "the displacement had stopped changing while equilibrium was still out by that much";
  struct Case {
    const char* what;
    FloorRecord floor;
    bool rounding;
  };
  const Case cases[] = {
      {"round-off", {true, 40, 1.0, 2.75e-4, true}, true},
      {"out of balance, small", {true, 40, 1.0, 2.75e-4, false}, false},
      {"out of balance, below ten tolerances", {true, 40, 1.0, 5e-6, false}, false},
      {"round-off above 1e-2 of the load", {true, 3, 0.15, 0.02, true}, false},
  };
  for (const Case& c : cases) {
    const std::optional<SolverMessage> m = residual_floor_warning(c.floor, 1e-6);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->code, "second_order_residual_floor") << c.what;
    EXPECT_EQ(m->message.find(best) != std::string::npos, c.rounding) << c.what;
    EXPECT_EQ(m->message.find(out) != std::string::npos, !c.rounding) << c.what;
    EXPECT_NE(m->message.find("against a tolerance of 1.0e-6 (load step " + std::to_string(c.floor.step)),
              std::string::npos)
        << c.what;
  }
  EXPECT_FALSE(residual_floor_warning(FloorRecord{}, 1e-6));
}

// A walk that stopped short of the full load never reads as having reached
// it: the factor is cut to four decimals, not rounded.
TEST(WalkVerdict, LoadFactorReachedIsCutNotRounded) {
  EXPECT_EQ(load_factor_text(0.99995), "0.9999");
  EXPECT_EQ(load_factor_text(20479.0 / 20480.0), "0.9999");
  EXPECT_EQ(load_factor_text(0.93985), "0.9398");
  EXPECT_EQ(load_factor_text(0.5), "0.5000");
  EXPECT_EQ(load_factor_text(1.0), "1.0000");
}

}  // namespace second_order_solve_test
}  // namespace keld::second_order
