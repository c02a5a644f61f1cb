// Member hinge rules: user release axes, stiffness curves, moment-rotation
// curves, their labels and the order in which one hinge reports them. The
// curve rules themselves are tested with the curve records; here, that each
// curve of each hinge reaches them with the right labels.
#include "analysis/validation/hinge_rules.h"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keld::validation {
namespace hinge_rules_test {

MemberStiffnessCurve stiffness(std::vector<CurvePoint> points) {
  return MemberStiffnessCurve{MemberStiffnessCurveDriver::N, std::move(points), false};
}

MomentRotationCurve diagram(std::vector<CurvePoint> points, bool symmetric = true) {
  return MomentRotationCurve{std::move(points), symmetric, CurveEndBehaviour::Continuous,
                             CurveEndBehaviour::Continuous};
}

std::vector<std::string> hinge_messages(const MemberHinge& hinge) {
  KELD doc;
  doc.model.member_hinges = {hinge};
  std::vector<std::string> messages;
  validate_member_hinges(doc, messages);
  return messages;
}

TEST(HingeRules, UserAxesMustSpanAFrame) {
  struct Row {
    std::array<double, 3> x;
    std::array<double, 3> y;
    const char* expected;  // nullptr: a frame
  };
  const std::vector<Row> rows{
      // The part of y across x is 1e-10, below 1e-9 |y|.
      {{1, 0, 0},
       {1, 1e-10, 0},
       "member hinge 3: rotation_axes User x [1.0, 0.0, 0.0] and y [1.0, 1e-10, 0.0] name no frame; x must be a "
       "finite non-zero vector and y must not be parallel to it"},
      {{1, 0, 0}, {0, 1, 0}, nullptr},
      {{0, 0, 0},
       {0, 1, 0},
       "member hinge 3: rotation_axes User x [0.0, 0.0, 0.0] and y [0.0, 1.0, 0.0] name no frame; x must be a "
       "finite non-zero vector and y must not be parallel to it"},
      {{2.5, 0, 0},
       {0, std::numeric_limits<double>::quiet_NaN(), 1e20},
       "member hinge 3: rotation_axes User x [2.5, 0.0, 0.0] and y [0.0, NaN, 1e20] name no frame; x must be a "
       "finite non-zero vector and y must not be parallel to it"},
  };
  for (const Row& row : rows) {
    MemberHinge h;
    h.id = 3;
    h.rotation_axes = ReleaseAxes::user(row.x, row.y);
    const auto expected = row.expected ? std::vector<std::string>{row.expected} : std::vector<std::string>{};
    EXPECT_EQ(hinge_messages(h), expected) << (row.expected ? row.expected : "frame");
  }
}

TEST(HingeRules, HingesWithoutCurvesOrUserAxesRaiseNothing) {
  MemberHinge h;
  h.id = 2;
  h.rotation_axes = ReleaseAxes::global();
  // Release values and limits are left to the solvers.
  h.rotational_release_my = -4.0;
  h.max_moment_mz = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(hinge_messages(h).empty());
}

// Stiffness curves of the six components first, then per moment component
// the conflict with a stiffness curve followed by the diagram's own rules.
TEST(HingeRules, EveryCurveIsCheckedInComponentOrder) {
  MemberHinge h;
  h.id = 4;
  h.stiffness_curve_mz = stiffness({{0, 5}, {2, 5}, {1, 5}});
  h.stiffness_curve_vy = stiffness({{0, 5}});
  // A bad stiffness and bad order: the stiffness alone is reported.
  h.stiffness_curve_my = stiffness({{3, 5}, {1, -2}});
  h.stiffness_curve_vx = stiffness({{0, 5}, {0, 6}});
  // A stiffness that is not a number would make a spring of NaN.
  h.stiffness_curve_vz = stiffness({{0, 5}, {1, std::numeric_limits<double>::quiet_NaN()}});
  h.moment_rotation_mz = diagram({{0, 0}, {0.01, 10}, {0.02, 8}});
  h.moment_rotation_my = diagram({{0, 0}, {0.01, 10}, {0.02, 10}});
  h.moment_rotation_mx = diagram({{0.01, 1}, {0.02, 2}}, false);
  EXPECT_EQ(hinge_messages(h),
            (std::vector<std::string>{
                "member hinge 4 stiffness_curve_vy StiffnessCurve must have at least 2 points (got 1).",
                "member hinge 4 stiffness_curve_vz StiffnessCurve point 1 has non-positive stiffness (NaN).",
                "member hinge 4 stiffness_curve_my StiffnessCurve point 1 has non-positive stiffness (-2).",
                "member hinge 4 stiffness_curve_mz StiffnessCurve points must be sorted ascending (point 2 "
                "value=1 < point 1 value=2).",
                "member hinge 4 mx moment-rotation curve is asymmetric, so it must span zero rotation (got 0.01 to "
                "0.02).",
                "member hinge 4 sets both stiffness_curve_my and moment_rotation_my; they are two representations "
                "of the same connector, so keep one (moment_rotation_my is the tested form)",
                "member hinge 4 sets both stiffness_curve_mz and moment_rotation_mz; they are two representations "
                "of the same connector, so keep one (moment_rotation_mz is the tested form)",
                "member hinge 4 mz moment-rotation curve moments must not decrease (point 2 is 8 after 10). A "
                "softening branch has no single-valued secant; express a moment ceiling with `end: Yielding` "
                "instead.",
            }));
}

TEST(HingeRules, HingesInDocumentOrderWithTheirOwnLabels) {
  MemberHinge a;
  a.id = 9;
  a.moment_rotation_mx = diagram({{0.001, 0}, {0.01, 1}});
  MemberHinge b;
  b.id = 2;
  b.moment_rotation_mx = diagram({{0, 0}, {0, 10}});
  MemberHinge good;
  good.id = 5;
  good.moment_rotation_mz = diagram({{-1, -5}, {0, 0}, {1, 5}}, false);
  KELD doc;
  doc.model.member_hinges = {a, good, b};
  std::vector<std::string> messages{"earlier"};
  validate_member_hinges(doc, messages);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "earlier",
                          "member hinge 9 mx moment-rotation curve is symmetric, so it must start at [0, 0] and "
                          "tabulate only positive rotations (got [0.001, 0.0]).",
                          "member hinge 2 mx moment-rotation curve rotations must ascend strictly (point 1 is 0 "
                          "after 0).",
                      }));
}

// A link's stand-in follows its hinge's curve as a beam's end does: a curve
// on a Rigid member's hinge passes, as on a beam, and so does a spring.
TEST(HingeRules, ACurveOnARigidMembersHingePasses) {
  MemberHinge curved;
  curved.id = 7;
  curved.rotational_release_mx = 0.0;
  curved.moment_rotation_my = diagram({{0, 0}, {0.01, 10}});
  MemberHinge spring;
  spring.id = 8;
  spring.rotational_release_mz = 4000.0;
  KELD doc;
  doc.model.member_hinges = {curved, spring};
  const auto with = [](std::uint32_t id, MemberType type, std::optional<std::uint32_t> start,
                       std::optional<std::uint32_t> end) {
    Member m;
    m.id = id;
    m.member_type = type;
    m.start_hinge = start;
    m.end_hinge = end;
    return m;
  };
  doc.model.members = {with(1, MemberType::Normal, 7, 7), with(2, MemberType::Rigid, 8, 7),
                       with(3, MemberType::Rigid, 7, std::nullopt)};
  std::vector<std::string> messages;
  validate_member_hinges(doc, messages);
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// Freed at both ends, a link's turn about its own axis is held by nothing.
// The hinges' axes decide: global X and Y freed, the axis of a link along X
// but bending axes of one along Z; a spring at one end holds it.
TEST(HingeRules, ALinkFreeToSpinAboutItselfIsRefused) {
  struct Row {
    ReleaseAxes axes;
    std::array<double, 3> end;  // the far node; the near one at the origin
    double release;
    bool refused;
  };
  const std::vector<Row> rows{
      {ReleaseAxes::local(), {0.0, 0.0, 2.0}, 0.0, true},
      {ReleaseAxes::local(), {0.0, 0.0, 2.0}, 500.0, false},
      {ReleaseAxes::global(), {2.0, 0.0, 0.0}, 0.0, true},
      {ReleaseAxes::global(), {0.0, 0.0, 2.0}, 0.0, false},
      {ReleaseAxes::user({1, 1, 0}, {0, 0, 1}), {1.5, 1.5, 0.0}, 0.0, true},
  };
  for (const Row& row : rows) {
    MemberHinge free;
    free.id = 1;
    free.rotation_axes = row.axes;
    free.rotational_release_mx = 0.0;
    free.rotational_release_my = 0.0;
    MemberHinge other = free;
    other.id = 2;
    other.rotational_release_mx = row.release;
    KELD doc;
    doc.model.member_hinges = {free, other};
    doc.model.nodes = {Node{1, 0.0, 0.0, 0.0, {}}, Node{2, row.end[0], row.end[1], row.end[2], {}}};
    Member link;
    link.id = 4;
    link.start_node_id = 1;
    link.end_node_id = 2;
    link.member_type = MemberType::Rigid;
    link.start_hinge = 1;
    link.end_hinge = 2;
    doc.model.members = {link};
    std::vector<std::string> messages;
    validate_member_hinges(doc, messages);
    const std::vector<std::string> expected =
        row.refused ? std::vector<std::string>{"member 4 is Rigid and its start hinge 1 and end hinge 2 both free its "
                                               "turn about its own axis, so nothing holds the link's spin about "
                                               "itself; hold that turn at one end (no release there, or a spring)"}
                    : std::vector<std::string>{};
    EXPECT_EQ(messages, expected) << row.end[0] << " " << row.end[1] << " " << row.release;
  }
}

}  // namespace hinge_rules_test
}  // namespace keld::validation
