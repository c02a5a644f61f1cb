// Secant relaxation and failure of curve hinges: the gaps a relaxation
// reports, what it stores, failure latching, the blame and end-of-range
// texts, and the labelled secants.
#include "analysis/second_order/hinge_relaxation.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::second_order {
namespace hinge_relaxation_test {

namespace hro = hinge_and_release_operations;
using End = CurveEndBehaviour;
using test::member;
using test::node;

MomentRotationCurve diagram(std::vector<CurvePoint> points, bool symmetric = true, End start = End::Continuous,
                            End end = End::Continuous) {
  return MomentRotationCurve{std::move(points), symmetric, start, end};
}

MemberStiffnessCurve stiffness(std::vector<CurvePoint> points,
                               MemberStiffnessCurveDriver driver = MemberStiffnessCurveDriver::N) {
  return MemberStiffnessCurve{driver, std::move(points), false};
}

// Member 1 (nodes 1–2) with hinge `hinge` at its start and no end hinge.
KELD one_hinge(const MemberHinge& hinge, bool at_end = false) {
  KELD doc = test::document({node(1), node(2, 4, 0, 0)}, {member(1, 1, 2)});
  doc.model.member_hinges = {hinge};
  (at_end ? doc.model.members[0].end_hinge : doc.model.members[0].start_hinge) = hinge.id;
  return doc;
}

hro::HingeForceMap forces_at_start(std::uint32_t member_id, hro::HingeForces f) {
  hro::HingeForceMap map;
  map[member_id] = {f, hro::HingeForces{}};
  return map;
}

HingeDofKey key(std::uint32_t member, bool end, std::size_t dof) { return HingeDofKey{member, end, dof}; }

// A stored secant of 1000 against a new reading of 1200 is a gap of 0.2. It
// counts towards the curve gap when the DOF has a moment-rotation diagram,
// towards the plateau gap only when the DOF was read by rotation (past a
// yielding end), and never for a stiffness-curve DOF. The new secant is
// stored in every case.
TEST(RelaxHingeSecants, GapsByHowTheDofWasRead) {
  // Past the yielding end of (0, 0), (0.01, 100) a moment of 101 is read by
  // rotation: θ = 101 / 1000, M(θ) = 100 + 0.01·100·(θ − 0.01) / 0.49.
  const double theta = 101.0 / 1000.0;
  const double k_rotation = (100.0 + 1.0 * (theta - 0.01) / 0.49) / theta;
  const double g_rotation = std::abs(k_rotation / 1000.0 - 1.0);
  ASSERT_NEAR(k_rotation, 991.938, 1e-3);

  struct Case {
    const char* what;
    MemberHinge hinge;
    std::size_t dof;
    hro::HingeForces forces;
    double k_new, plateau, curve;
  };
  MemberHinge by_moment;  // 6 on (0, 0), (0.01, 12): θ = 0.005, k = 1200
  by_moment.id = 1;
  by_moment.moment_rotation_my = diagram({{0.0, 0.0}, {0.01, 12.0}});
  MemberHinge by_rotation;
  by_rotation.id = 1;
  by_rotation.moment_rotation_mz = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Yielding);
  MemberHinge by_stiffness;  // vy driven by N: 1200 throughout
  by_stiffness.id = 1;
  by_stiffness.stiffness_curve_vy = stiffness({{0.0, 1200.0}, {10.0, 1200.0}});
  const std::vector<Case> cases{
      {"read by moment", by_moment, 4, {0, 0, 0, 0, -6.0, 0}, 1200.0, 0.0, 0.2},
      {"read by rotation", by_rotation, 5, {0, 0, 0, 0, 0, 101.0}, k_rotation, g_rotation, g_rotation},
      {"stiffness curve", by_stiffness, 1, {5.0, 0, 0, 0, 0, 0}, 1200.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const KELD doc = one_hinge(c.hinge);
    HingeSecantState state;
    hro::set_k_used(state, key(1, false, c.dof), 1000.0);
    const SecantGap gap = relax_hinge_secants(doc, forces_at_start(1, c.forces), state);
    EXPECT_NEAR(gap.plateau_gap, c.plateau, 1e-12) << c.what;
    EXPECT_NEAR(gap.curve_gap, c.curve, 1e-12) << c.what;
    EXPECT_EQ(gap.plateau_connector.has_value(), c.plateau > 0.0) << c.what;
    EXPECT_EQ(gap.curve_connector.has_value(), c.curve > 0.0) << c.what;
    if (gap.curve_connector) {
      EXPECT_EQ(*gap.curve_connector, key(1, false, c.dof)) << c.what;
    }
    ASSERT_TRUE(hro::k_used(state, key(1, false, c.dof)).has_value()) << c.what;
    EXPECT_NEAR(*hro::k_used(state, key(1, false, c.dof)), c.k_new, 1e-9) << c.what;
  }
}

// What a relaxation stores and leaves: a first reading stores its secant
// without a gap; a released reading keeps the stored secant; a failed DOF
// is skipped; a member without forces and a hinge id naming no hinge are
// not read; the largest gap wins, the first DOF in walking order among
// equals.
TEST(RelaxHingeSecants, StoresLeavesAndSkips) {
  MemberHinge h;
  h.id = 7;
  h.moment_rotation_mx = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Failure);
  h.moment_rotation_my = diagram({{0.0, 0.0}, {0.01, 12.0}});
  h.moment_rotation_mz = diagram({{0.0, 0.0}, {0.01, 12.0}});
  KELD doc = test::document({node(1), node(2, 4, 0, 0), node(3, 8, 0, 0)},
                            {member(1, 1, 2), member(2, 2, 3), member(3, 1, 3)});
  doc.model.member_hinges = {h};
  doc.model.members[0].start_hinge = 7;
  doc.model.members[0].end_hinge = 7;
  doc.model.members[1].end_hinge = 99;  // no such hinge
  doc.model.members[2].start_hinge = 7;  // no forces for member 3

  hro::HingeForceMap forces;
  // Start: mx past the failure end (Released), my 6 (k 1200), mz 6 (k 1200).
  forces[1][0] = {0, 0, 0, 150.0, 6.0, 6.0};
  // End: my 6 (k 1200) against a stored 1000, mz first reading.
  forces[1][1] = {0, 0, 0, 0.0, 6.0, 6.0};
  forces[2][1] = {0, 0, 0, 6.0, 6.0, 6.0};

  HingeSecantState state;
  hro::set_k_used(state, key(1, false, 3), 777.0);  // stays: the reading is Released
  hro::set_k_used(state, key(1, false, 4), 1000.0);  // gap 0.2
  hro::set_k_used(state, key(1, true, 4), 1000.0);   // gap 0.2 as well, later in the walk
  hro::mark_failed(state, key(1, false, 5));

  const SecantGap gap = relax_hinge_secants(doc, forces, state);
  EXPECT_EQ(gap.plateau_connector, std::nullopt);
  EXPECT_EQ(gap.plateau_gap, 0.0);
  ASSERT_TRUE(gap.curve_connector.has_value());
  EXPECT_EQ(*gap.curve_connector, key(1, false, 4));
  EXPECT_NEAR(gap.curve_gap, 0.2, 1e-12);

  EXPECT_EQ(hro::k_used(state, key(1, false, 3)), 777.0);
  EXPECT_EQ(hro::k_used(state, key(1, false, 5)), std::nullopt);
  EXPECT_NEAR(*hro::k_used(state, key(1, true, 5)), 1200.0, 1e-9);  // first reading, stored
  EXPECT_EQ(hro::k_used(state, key(2, true, 4)), std::nullopt);
  EXPECT_EQ(hro::k_used(state, key(3, false, 4)), std::nullopt);
  EXPECT_EQ(state.secants.size(), 5U);  // member 1: start mx, my; end mx (its initial slope), my, mz

  // A model without hinges: the empty gap, the state untouched.
  KELD plain = test::document({node(1), node(2, 4, 0, 0)}, {member(1, 1, 2)});
  HingeSecantState untouched = state;
  const SecantGap none = relax_hinge_secants(plain, forces, untouched);
  EXPECT_FALSE(none.plateau_connector || none.curve_connector);
  EXPECT_EQ(untouched, state);
}

// A moment past a failure end latches the DOF; from then on the element
// reads it as released, and relaxation leaves it alone.
TEST(LatchHingeFailures, PastAFailureEndOnly) {
  struct Case {
    const char* what;
    MomentRotationCurve curve;
    double moment;
    bool fails;
  };
  const MomentRotationCurve symmetric = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Failure);
  const MomentRotationCurve asymmetric =
      diagram({{-0.01, -50.0}, {0.0, 0.0}, {0.01, 100.0}}, false, End::Failure, End::Continuous);
  const MomentRotationCurve yielding = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Yielding);
  const std::vector<Case> cases{
      {"symmetric, -101 reads 101", symmetric, -101.0, true},
      {"symmetric, at the end moment", symmetric, 100.0, false},
      {"asymmetric, below the first moment", asymmetric, -51.0, true},
      {"asymmetric, above the continuous end", asymmetric, 1000.0, false},
      {"yielding end", yielding, 1000.0, false},
  };
  for (const Case& c : cases) {
    MemberHinge h;
    h.id = 1;
    h.moment_rotation_mz = c.curve;
    h.stiffness_curve_vz = stiffness({{0.0, 1.0}, {1.0, 2.0}});  // never fails
    const KELD doc = one_hinge(h, true);
    hro::HingeForceMap forces;
    forces[1] = {hro::HingeForces{}, hro::HingeForces{0, 0, 1e9, 0, 0, c.moment}};
    HingeSecantState state;
    hro::set_k_used(state, key(1, true, 5), 500.0);
    latch_hinge_failures(doc, forces, state);
    EXPECT_EQ(hro::is_failed(state, key(1, true, 5)), c.fails) << c.what;
    EXPECT_FALSE(hro::is_failed(state, key(1, true, 2))) << c.what;
    EXPECT_EQ(state.failed.size(), c.fails ? 1U : 0U) << c.what;
    if (!c.fails) continue;
    const hro::HingeDofMemory memory = hro::HingeStateRef(state).memory(1, true, 5);
    EXPECT_EQ(hro::curve_axis_mode_with_memory(h, 5, &forces[1][1], memory), hro::AxisMode::released()) << c.what;
    (void)relax_hinge_secants(doc, forces, state);
    EXPECT_EQ(hro::k_used(state, key(1, true, 5)), 500.0) << c.what;
  }
}

TEST(HingeBlame, NamesThePlateauConnector) {
  SecantGap gap;
  gap.plateau_gap = 0.1234;
  gap.plateau_connector = key(12, true, 4);
  EXPECT_EQ(hinge_blame(gap, gap.plateau_gap),
            "The connector on member 12 (end, my) is what did not settle: the stiffness the operator was built with "
            "is still 12.3 % away from the one its curve asks for at the reported forces. A steep segment followed by "
            "a near-flat plateau is the usual cause; check that diagram.");
  gap.plateau_connector = key(3, false, 9);
  EXPECT_NE(hinge_blame(gap, 0.5).find("member 3 (start, ?) is what did not settle"), std::string::npos);
  gap.plateau_connector.reset();
  gap.curve_connector = key(12, true, 4);
  EXPECT_EQ(hinge_blame(gap, 0.5), "");
}

TEST(MomentRotationEndOfRange, YieldedAndFailedConnectors) {
  MemberHinge yields;  // hinge 3 at the start of member 5
  yields.id = 3;
  yields.moment_rotation_mz = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Yielding);
  MemberHinge fails;  // hinge 4 at the end of member 5
  fails.id = 4;
  fails.moment_rotation_my =
      diagram({{-0.02, -80.0}, {0.0, 0.0}, {0.02, 80.0}}, false, End::Failure, End::Continuous);
  KELD doc = test::document({node(1), node(2, 4, 0, 0)}, {member(5, 1, 2)});
  doc.model.member_hinges = {yields, fails};
  doc.model.members[0].start_hinge = 3;
  doc.model.members[0].end_hinge = 4;

  hro::HingeForceMap forces;
  forces[5] = {hro::HingeForces{0, 0, 0, 0, 0, -120.0}, hro::HingeForces{0, 0, 0, 0, -90.0, 0}};
  const std::optional<SolverMessage> warning = moment_rotation_end_of_range_warning(doc, forces);
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->code, "moment_rotation_end_of_range");
  EXPECT_EQ(warning->message,
            "Moment-rotation connector(s) past the end of their diagram: hinge 3 on member 5 (start, mz): yielded at "
            "-120.0000 against a tabulated limit of 100.0000; hinge 4 on member 5 (end, my): failed at -90.0000 "
            "against a tabulated limit of -80.0000. A yielded connector rotates on at (very nearly) its capping "
            "moment and a failed one transmits none, so the reported deflections there are the structure "
            "redistributing \u2014 or, if it cannot, a mechanism.");

  // Within the diagram, or past a continuous or stopping end: no message.
  forces[5] = {hro::HingeForces{0, 0, 0, 0, 0, 100.0}, hro::HingeForces{0, 0, 0, 0, 500.0, 0}};
  EXPECT_EQ(moment_rotation_end_of_range_warning(doc, forces), std::nullopt);
  doc.model.member_hinges[0].moment_rotation_mz->end = End::Stop;
  forces[5][0][5] = 1000.0;
  EXPECT_EQ(moment_rotation_end_of_range_warning(doc, forces), std::nullopt);
  EXPECT_EQ(moment_rotation_end_of_range_warning(doc, {}), std::nullopt);
}

// Every curve DOF of every curve hinge, with or without forces: a spring
// gives its secant, a held or released reading 0, a DOF without a curve
// nothing. The hinge state is not consulted.
TEST(CollectHingeCurveStiffnesses, LabelledSecants) {
  MemberHinge h;
  h.id = 2;
  h.moment_rotation_mx = diagram({{0.0, 0.0}, {0.01, 100.0}}, true, End::Continuous, End::Failure);
  h.stiffness_curve_vy = stiffness({{0.0, 1000.0}, {100.0, 500.0}});
  MemberHinge plain;  // no curves: not listed
  plain.id = 3;
  plain.rotational_release_mz = 0.0;
  KELD doc = test::document({node(1), node(2, 4, 0, 0), node(3, 8, 0, 0)}, {member(1, 1, 2), member(2, 2, 3)});
  doc.model.member_hinges = {h, plain};
  doc.model.members[0].start_hinge = 2;
  doc.model.members[0].end_hinge = 3;
  doc.model.members[1].end_hinge = 2;

  hro::HingeForceMap forces;
  forces[1] = {hro::HingeForces{-50.0, 0, 0, 150.0, 0, 0}, hro::HingeForces{}};
  const std::vector<HingeCurveStiffness> got = collect_hinge_curve_stiffnesses_labeled(doc, forces);
  ASSERT_EQ(got.size(), 4U);
  const auto expect = [&](std::size_t i, std::size_t dof, std::uint32_t member_id, bool end, double k) {
    EXPECT_EQ(got[i].dof, dof) << i;
    EXPECT_EQ(got[i].member_id, member_id) << i;
    EXPECT_EQ(got[i].end, end) << i;
    EXPECT_NEAR(got[i].stiffness, k, 1e-9) << i;
  };
  expect(0, 1, 1, false, 750.0);     // |N| = 50 on the stiffness curve
  expect(1, 3, 1, false, 0.0);       // past the failure end: released
  expect(2, 1, 2, true, 1000.0);     // no forces: the first point
  expect(3, 3, 2, true, 10000.0);    // no forces: the first segment
}

}  // namespace hinge_relaxation_test
}  // namespace keld::second_order
