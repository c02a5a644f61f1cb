// Cables through the whole calculation, text in and results out: a cable
// hung between two fixed supports in two elements, under its own weight, with
// a point load at the node between the elements, and in combinations that
// scale its weight. The numbers are checked against the catenary and against
// statics.
#include "analysis/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/one_way_beams.h"

namespace keld::pipeline {
namespace pipeline_cable_test {

constexpr double kSpan = 10.0;         // m, between the supports, along X
constexpr double kLength = 10.1;       // m, unstretched length of the whole cable
constexpr double kLoad = 1.0e4;        // N, the point load at mid-span
constexpr double kGravity = 9.81;      // m/s²
const double kWeight = 7850.0 * test::kA * kGravity;  // N/m of unstretched cable
const double kEA = test::kE * test::kA;               // N
// The solve stops once its residual is below 1e-6 of the load, or below
// 100 times that when the displacement has stopped changing: reactions
// balance to that.
constexpr double kBalance = 1e-4;

// Nodes 1 (x = 0) and 3 (x = L) fixed, node 2 free at mid-span; members 1
// and 2 are Cables of half the unstretched length each. Self weight on,
// along −Y, in case 1 "SW" (no loads of its own); case 2 "P" pushes node 2
// with kLoad along −Y. Combinations: 10 = 1.35 SW, 11 = SW + 1.5 P.
KELD cable_document() {
  Member left = test::member(1, 1, 2, MemberType::Cable);
  Member right = test::member(2, 2, 3, MemberType::Cable);
  left.unstretched_length = right.unstretched_length = kLength / 2.0;
  KELD doc = test::document({test::node(1), test::node(2, kSpan / 2.0), test::node(3, kSpan)}, {left, right});
  NodalSupport fixed;
  fixed.id = 1;
  doc.model.nodal_supports = {fixed};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 1;
  doc.analysis.load_cases = {test::load_case(1, "SW", {}), test::load_case(2, "P", {test::y_force(2, -kLoad)})};
  doc.analysis.load_combinations = {
      test::combination(10, "1.35 SW", {{1, 1.35}}),
      test::combination(11, "SW + 1.5 P", {{1, 1.0}, {2, 1.5}}),
  };
  AnalysisOptions& options = doc.analysis.options;
  options.enable_self_weight = true;
  options.self_weight_load_case_id = 1;
  options.gravity_factor = -kGravity;
  options.tolerance = 1e-8;
  return doc;
}

KELD solved(const KELD& doc) {
  std::string text;
  doc.to_writer(text);
  auto out = run_pipeline_to_model(text);
  if (!out) ADD_FAILURE() << out.error();
  return out ? std::move(*out) : KELD{};
}

// The inextensible catenary of length S over a level span L under w per unit
// length: sinh(a)/a = S/L with a = wL/(2H), sag f = (H/w)(cosh a − 1).
struct Catenary {
  double h = 0.0;
  double sag = 0.0;
};

Catenary inextensible_catenary(double span, double length, double w) {
  double lo = 1e-6;
  double hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double a = 0.5 * (lo + hi);
    (std::sinh(a) / a < length / span ? lo : hi) = a;
  }
  const double a = 0.5 * (lo + hi);
  const double h = w * span / (2.0 * a);
  return {h, (h / w) * (std::cosh(a) - 1.0)};
}

struct Outcome {
  double sag = 0.0;       // m, downward displacement of node 2
  double drift = 0.0;     // m, |dx| + |dz| of node 2
  double thrust = 0.0;    // N, the horizontal reaction at node 3 (the cable pulls it towards node 1)
  double lift_1 = 0.0;    // N, the vertical reactions
  double lift_3 = 0.0;
  double x_sum = 0.0;     // N, Σ of the horizontal and out-of-plane reactions
  double z_sum = 0.0;
};

Outcome outcome(const Results& r) {
  Outcome o;
  const NodeDisplacement& d = r.displacement_nodes.at(2);
  o.sag = -d.dy;
  o.drift = std::abs(d.dx) + std::abs(d.dz);
  const NodeForces& a = r.reaction_nodes.at(1).nodal_forces;
  const NodeForces& b = r.reaction_nodes.at(3).nodal_forces;
  o.thrust = b.fx;
  o.lift_1 = a.fy;
  o.lift_3 = b.fy;
  o.x_sum = a.fx + b.fx;
  o.z_sum = a.fz + b.fz;
  return o;
}

void expect_clean(const Results& r) {
  EXPECT_TRUE(r.solver_diagnostics.converged) << r.name;
  EXPECT_TRUE(r.errors_and_warnings.errors.empty())
      << r.name << ": " << (r.errors_and_warnings.errors.empty() ? "" : r.errors_and_warnings.errors[0].message);
}

class CablePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { solved_ = new KELD(solved(cable_document())); }
  static void TearDownTestSuite() {
    delete solved_;
    solved_ = nullptr;
  }
  static const Results& load_case(const std::string& name) { return solved_->results->loadcases.at(name); }
  static const Results& combination(const std::string& name) {
    return solved_->results->loadcombinations.at(name);
  }
  static KELD* solved_;
};
KELD* CablePipeline::solved_ = nullptr;

// Every case and combination solves.
TEST_F(CablePipeline, EveryCaseAndCombinationSolves) {
  ASSERT_TRUE(solved_->results);
  for (const LoadCaseSolveFailure& f : solved_->results->load_case_failures) ADD_FAILURE() << f.error;
  for (const SolveFailure& f : solved_->results->solve_failures) ADD_FAILURE() << f.error;
  EXPECT_EQ(solved_->results->loadcases.size(), 2u);
  EXPECT_EQ(solved_->results->loadcombinations.size(), 2u);
}

// Under its own weight alone the free node sits on the catenary of the whole
// cable: its sag and the horizontal thrust are those of the inextensible
// catenary within 0.2 % (the elastic stretch, H/EA ≈ 1e-5, moves the sag by
// about 0.04 %), and each support carries half the weight. A converged
// cable result is no mechanism: no error.
TEST_F(CablePipeline, SelfWeightHangsOnTheCatenary) {
  ASSERT_TRUE(solved_->results);
  const Results& r = load_case("SW");
  expect_clean(r);
  const Outcome o = outcome(r);
  const Catenary c = inextensible_catenary(kSpan, kLength, kWeight);
  EXPECT_NEAR(o.sag, c.sag, 2e-3 * c.sag);
  EXPECT_NEAR(o.thrust, c.h, 2e-3 * c.h);
  const double w = kWeight * kLength;
  EXPECT_NEAR(o.lift_1, w / 2.0, kBalance * w);
  EXPECT_NEAR(o.lift_3, w / 2.0, kBalance * w);
  EXPECT_NEAR(o.x_sum, 0.0, kBalance * w);
  EXPECT_NEAR(o.z_sum, 0.0, kBalance * w);
  EXPECT_LT(o.drift, 1e-6);
  // The parabola's thrust for the solved sag, wL²/(8f), within its own
  // error at a sag of 6 % of the span (about 1 %).
  EXPECT_NEAR(o.thrust, w * kSpan / (8.0 * o.sag), 0.015 * o.thrust);
}

// A point load at the node between the elements: the supports share the
// load and the weight, and the moment about the loaded node of one half of
// the cable closes, H·f = (P + W)/2 · L/2 − W/2 · L/4 (the half's weight
// taken at its mid-span, which is exact for a straight half and off by less
// than 0.5 % of the weight term for this sag), within 0.3 %.
TEST_F(CablePipeline, PointLoadAtTheMiddleNodeObeysStatics) {
  ASSERT_TRUE(solved_->results);
  const Results& r = load_case("P");
  expect_clean(r);
  const Outcome o = outcome(r);
  const double w = kWeight * kLength;
  EXPECT_NEAR(o.lift_1, (kLoad + w) / 2.0, kBalance * (kLoad + w));
  EXPECT_NEAR(o.lift_3, (kLoad + w) / 2.0, kBalance * (kLoad + w));
  EXPECT_NEAR(o.x_sum, 0.0, kBalance * kLoad);
  EXPECT_LT(o.drift, 1e-6);
  const double moment = (kLoad + w) / 2.0 * kSpan / 2.0 - w / 2.0 * kSpan / 4.0;
  EXPECT_NEAR(o.thrust * o.sag, moment, 3e-3 * moment);
  // The load pulls the node below the self-weight catenary.
  EXPECT_GT(o.sag, outcome(load_case("SW")).sag);
}

// The combination's factor on the self-weight case scales the cable's own
// weight: 1.35 × SW carries 1.35 times the weight on the supports and, the
// shape of an almost inextensible cable being that of its length, 1.35 times
// the thrust at the same sag (within the elastic stretch, 0.1 %). SW + 1.5 P
// carries W + 1.5 P.
TEST_F(CablePipeline, CombinationFactorScalesTheCableWeight) {
  ASSERT_TRUE(solved_->results);
  const Outcome sw = outcome(load_case("SW"));
  const Results& scaled = combination("1.35 SW");
  expect_clean(scaled);
  const Outcome o = outcome(scaled);
  const double w = kWeight * kLength;
  EXPECT_NEAR(o.lift_1 + o.lift_3, 1.35 * w, kBalance * w);
  EXPECT_NEAR(o.thrust, 1.35 * sw.thrust, 1e-3 * sw.thrust);
  EXPECT_NEAR(o.sag, sw.sag, 1e-3 * sw.sag);
  // The member results are recovered with the same weight: the start force
  // of member 1 is what support 1 carries, its tension √(H² + V²).
  const MemberResult& left = scaled.member_results.at(1);
  EXPECT_NEAR(left.start_node_forces().fx, -o.thrust, kBalance * o.thrust);
  EXPECT_NEAR(left.start_node_forces().fy, o.lift_1, kBalance * w);
  EXPECT_NEAR(-left.local_start_forces().fx, std::hypot(o.thrust, o.lift_1), kBalance * o.thrust);

  const Results& mixed = combination("SW + 1.5 P");
  expect_clean(mixed);
  const Outcome m = outcome(mixed);
  EXPECT_NEAR(m.lift_1 + m.lift_3, w + 1.5 * kLoad, kBalance * (w + 1.5 * kLoad));
  const double moment = (1.5 * kLoad + w) / 2.0 * kSpan / 2.0 - w / 2.0 * kSpan / 4.0;
  EXPECT_NEAR(m.thrust * m.sag, moment, 3e-3 * moment);
}

// One cable member loaded at mid-span by a member point load is cut there
// into two cables of half its unstretched length: the same structure as the
// two elements of case P, with the same reactions, and the merged member
// result starts with what support 1 carries.
TEST_F(CablePipeline, MemberPointLoadSplitsTheCable) {
  KELD doc = cable_document();
  Member whole = test::member(1, 1, 3, MemberType::Cable);
  whole.unstretched_length = kLength;
  doc.model.members = {whole};
  MemberPointLoad p;
  p.id = 1;
  p.member = 1;
  p.position = 0.5;
  p.direction = {0.0, -1.0, 0.0};
  p.magnitude = kLoad;
  doc.analysis.load_cases[1].nodal_loads.clear();
  doc.analysis.load_cases[1].member_point_loads = {p};
  doc.analysis.load_combinations.clear();
  const KELD out = solved(doc);
  ASSERT_TRUE(out.results);
  ASSERT_TRUE(out.results->loadcases.contains("P"));
  const Results& r = out.results->loadcases.at("P");
  expect_clean(r);
  const Outcome two_elements = outcome(load_case("P"));
  const NodeForces& a = r.reaction_nodes.at(1).nodal_forces;
  const NodeForces& b = r.reaction_nodes.at(3).nodal_forces;
  EXPECT_NEAR(b.fx, two_elements.thrust, kBalance * two_elements.thrust);
  EXPECT_NEAR(a.fy, two_elements.lift_1, kBalance * kLoad);
  EXPECT_NEAR(b.fy, two_elements.lift_3, kBalance * kLoad);
  ASSERT_TRUE(r.member_results.contains(1));
  EXPECT_NEAR(r.member_results.at(1).start_node_forces().fy, a.fy, kBalance * kLoad);
  EXPECT_NEAR(r.member_results.at(1).end_node_forces().fy, b.fy, kBalance * kLoad);
}

// Without self weight a cable is a straight elastic string. Two halves of
// half-span a, unstretched length L0 = a / (1 + T0/EA) from the pretension
// T0, carry the point load P at their joint: P = 2 T δ / √(a² + δ²) with
// T = EA (√(a² + δ²) − L0) / L0. The sag δ and the thrust T a / √(a² + δ²)
// are checked against that equation's root within 0.1 %. Without
// pretension the string starts with no transverse stiffness at all
// (δ ≈ a (P/EA)^⅓).
TEST(CablePipelineWeightless, PointLoadOnATautString) {
  const double a = kSpan / 2.0;
  for (const double t0 : {0.0, 2.0e4}) {
    SCOPED_TRACE(t0);
    KELD doc = cable_document();
    doc.analysis.options.enable_self_weight = false;
    doc.analysis.options.self_weight_load_case_id.reset();
    doc.analysis.load_combinations.clear();
    for (Member& m : doc.model.members) {
      m.unstretched_length.reset();
      m.pretension = t0;
    }
    const KELD out = solved(doc);
    ASSERT_TRUE(out.results);
    ASSERT_TRUE(out.results->loadcases.contains("P"));
    const Results& r = out.results->loadcases.at("P");
    expect_clean(r);

    const double l0 = a / (1.0 + t0 / kEA);
    const auto tension = [&](double d) { return kEA * (std::hypot(a, d) - l0) / l0; };
    double lo = 0.0;
    double hi = a;
    for (int i = 0; i < 200; ++i) {
      const double d = 0.5 * (lo + hi);
      (2.0 * tension(d) * d / std::hypot(a, d) < kLoad ? lo : hi) = d;
    }
    const double sag = 0.5 * (lo + hi);
    const double thrust = tension(sag) * a / std::hypot(a, sag);

    const Outcome o = outcome(r);
    EXPECT_NEAR(o.sag, sag, 1e-3 * sag);
    EXPECT_NEAR(o.thrust, thrust, 1e-3 * thrust);
    EXPECT_NEAR(o.lift_1, kLoad / 2.0, kBalance * kLoad);
    EXPECT_NEAR(o.lift_3, kLoad / 2.0, kBalance * kLoad);
    EXPECT_LT(o.drift, 1e-6);
  }
}

}  // namespace pipeline_cable_test
}  // namespace keld::pipeline
