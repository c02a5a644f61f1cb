#include "analysis/validation/mechanism_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/validation/scissor_fixtures.h"

namespace keld::validation {
namespace mechanism_checks_test {

using Texts = std::vector<std::string>;
using namespace keld::test;

// ---- rank kernel ------------------------------------------------------------------

TEST(RigidMotionRank, CountsIndependentRows) {
  const Vec3 x{1.0, 0.0, 0.0};
  const Vec3 y{0.0, 1.0, 0.0};
  const Vec3 z{0.0, 0.0, 1.0};
  // Translations held along X, Y and Z at each of the given points.
  const auto held_at = [&](const std::vector<Vec3>& points) {
    std::vector<RestraintRow> rows;
    for (const Vec3& p : points) {
      for (const Vec3& e : {x, y, z}) rows.push_back(translation_restraint_row(e, p));
    }
    return rows;
  };
  struct Case {
    const char* what;
    std::vector<RestraintRow> rows;
    std::size_t rank;
  };
  const std::vector<Case> cases{
      {"no rows", {}, 0},
      {"rows of zeros", {RestraintRow{}, RestraintRow{}}, 0},
      {"a row and its multiples", {{0, 2, 0, 0, 0, 1}, {0, -6, 0, 0, 0, -3}, {0, 2e6, 0, 0, 0, 1e6}}, 1},
      {"the six global motions",
       {translation_restraint_row(x, {}), translation_restraint_row(y, {}), translation_restraint_row(z, {}),
        rotation_restraint_row(x), rotation_restraint_row(y), rotation_restraint_row(z)},
       6},
      {"seven rows",
       {{1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 1},
        {1, 1, 1, 1, 1, 1}},
       6},
      // A body pinned at one point turns about it; at two, about their line;
      // at three points off one line, it is held.
      {"pinned at one point", held_at({{0.3, 0.2, 0.1}}), 3},
      {"pinned at two points", held_at({{0, 0, 0}, {1, 0, 0}}), 5},
      {"pinned at three collinear points", held_at({{0, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}}), 5},
      {"pinned at three points", held_at({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 6},
      // The threshold is absolute on unit rows: scaling does not hide a row.
      {"a large row and a small one", {{1e12, 0, 0, 0, 0, 0}, {0, 1e-12, 0, 0, 0, 0}}, 2},
      {"a difference below 1e-9", {{1, 0, 0, 0, 0, 0}, {1, 1e-10, 0, 0, 0, 0}}, 1},
      {"a difference above 1e-9", {{1, 0, 0, 0, 0, 0}, {1, 1e-8, 0, 0, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<RestraintRow> rows = c.rows;
    EXPECT_EQ(rigid_motion_rank(rows), c.rank) << c.what;
  }
}

TEST(RigidMotionRank, RowsMeasureTheMotionOfTheRestrainedPoint) {
  // c · [t; θ] is the share along e of the point's movement t + θ × r.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const auto random_vec = [&] { return Vec3{u(gen), u(gen), u(gen)}; };
  const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  for (int trial = 0; trial < 20; ++trial) {
    const Vec3 e = random_vec();
    const Vec3 r = random_vec();
    const Vec3 t = random_vec();
    const Vec3 theta = random_vec();
    const RestraintRow c = translation_restraint_row(e, r);
    const Vec3 rot = cross(theta, r);
    const Vec3 moved{t[0] + rot[0], t[1] + rot[1], t[2] + rot[2]};
    const double held = c[0] * t[0] + c[1] * t[1] + c[2] * t[2] + c[3] * theta[0] + c[4] * theta[1] + c[5] * theta[2];
    EXPECT_NEAR(held, dot(e, moved), 1e-12);

    const RestraintRow q = rotation_restraint_row(e);
    EXPECT_EQ(q, (RestraintRow{0.0, 0.0, 0.0, e[0], e[1], e[2]}));
  }
}

TEST(SupportComponentRestrains, ByConditionTypeStiffnessAndCurve) {
  SupportStiffnessCurve curve;
  curve.points = {CurvePoint{0.0, 1e3}};
  SupportCondition free_with_curve = condition(SupportConditionType::Free);
  free_with_curve.stiffness_curve = curve;
  SupportCondition spring_with_curve = condition(SupportConditionType::Spring, 0.0);
  spring_with_curve.stiffness_curve = curve;

  struct Case {
    const char* what;
    std::optional<SupportCondition> c;
    bool restrains;
  };
  const std::vector<Case> cases{
      {"absent", std::nullopt, true},
      {"Fixed", condition(SupportConditionType::Fixed), true},
      {"PositiveOnly", condition(SupportConditionType::PositiveOnly), true},
      {"NegativeOnly", condition(SupportConditionType::NegativeOnly), true},
      {"Free", condition(SupportConditionType::Free), false},
      {"Free with a curve", free_with_curve, true},
      {"Spring without stiffness", condition(SupportConditionType::Spring), false},
      {"Spring of zero", condition(SupportConditionType::Spring, 0.0), false},
      {"Spring of 5", condition(SupportConditionType::Spring, 5.0), true},
      {"Spring with a curve", spring_with_curve, true},
  };
  for (const Case& c : cases) EXPECT_EQ(support_component_restrains(c.c), c.restrains) << c.what;
}

// ---- rigid motion of a hinged set ---------------------------------------------------

std::vector<std::string> rigid_motion_texts(const KELD& doc) {
  ScissorTables tables = ScissorTables::of(doc.model);
  for (const MemberSet& set : doc.model.member_sets) {
    if (set.scissor_hinge) tables.hinged_sets.emplace_back(&set, tables.hinges.at(*set.scissor_hinge));
  }
  tables.add_connectivity();
  std::vector<std::string> messages;
  for (const auto& [set, hinge] : tables.hinged_sets) check_hinged_set_rigid_motion(*set, *hinge, tables, messages);
  return messages;
}

std::string rigid_text(const std::string& freed) {
  return "member set 1 can move as a rigid body: scissor hinge 1 frees " + freed +
         " wherever the set is joined, and nothing else holds that motion. Hold one of those, make it a spring, or "
         "support a node of the set";
}

// A line along Y (members 5, 6, 7 through nodes 4, 2, 7, 5; set 1) crossing
// two beams along X at node 2 (y = 0) and node 7 (y = 2).
KELD ladder(const ScissorHinge& hinge) {
  KELD doc = document({node(1, -1.0, 0.0, 0.0), node(2), node(3, 1.0, 0.0, 0.0), node(4, 0.0, -1.0, 0.0),
                       node(5, 0.0, 3.0, 0.0), node(6, -1.0, 2.0, 0.0), node(7, 0.0, 2.0, 0.0), node(8, 1.0, 2.0, 0.0)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 6, 7), member(4, 7, 8), member(5, 4, 2),
                       member(6, 2, 7), member(7, 7, 5)});
  doc.model.scissor_hinges = {hinge};
  doc.model.member_sets = {hinged_set(1, {5, 6, 7}, 1)};
  return doc;
}

TEST(HingedSetRigidMotion, ASetHeldOnlyByItsHinges) {
  const std::string all_six =
      "translational_release_x, translational_release_y, translational_release_z, rotational_release_x, "
      "rotational_release_y, rotational_release_z";
  const Releases frees_all{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

  // One crossing, free about Z: the set turns about the crossing.
  EXPECT_EQ(rigid_motion_texts(crossing(scissor_hinge(1, {.rz = 0.0}))), (Texts{rigid_text("rotational_release_z")}));
  // Two crossings apart in the X-Y plane hold that turn.
  EXPECT_EQ(rigid_motion_texts(ladder(scissor_hinge(1, {.rz = 0.0}))), Texts{});
  // ... unless only one of them is hinged: the other joins the set rigidly.
  KELD listed = ladder(scissor_hinge(1, {.tx = 0.0, .rz = 0.0}));
  listed.model.member_sets[0].scissor_hinge_nodes = std::vector<std::uint32_t>{2};
  EXPECT_EQ(rigid_motion_texts(listed), Texts{});

  // Free in everything: only a support can hold the set.
  KELD free = crossing(scissor_hinge(1, frees_all));
  EXPECT_EQ(rigid_motion_texts(free), (Texts{rigid_text(all_six)}));
  free.model.nodal_supports = {fixed_support(8)};
  free.model.nodes[3].nodal_support = 8;
  EXPECT_EQ(rigid_motion_texts(free), Texts{});
  // A support whose conditions hold nothing does not.
  NodalSupport loose = fixed_support(8);
  loose.x = loose.y = loose.z = loose.rx = loose.ry = loose.rz = condition(SupportConditionType::Spring);
  free.model.nodal_supports = {loose};
  EXPECT_EQ(rigid_motion_texts(free), (Texts{rigid_text(all_six)}));

  // Springs restrain.
  EXPECT_EQ(rigid_motion_texts(crossing(scissor_hinge(1, {1e3, 1e3, 1e3, 1e3, 1e3, 1e3}))), Texts{});

  // Hinges without a frame add no rows; a hinge that gives nothing is not
  // this check's concern.
  EXPECT_EQ(rigid_motion_texts(crossing(scissor_hinge(1, {.rz = 0.0}, ReleaseAxes::local()))),
            (Texts{rigid_text("rotational_release_z")}));
  EXPECT_EQ(rigid_motion_texts(crossing(scissor_hinge(1, {}))), Texts{});
  // A set that meets nothing has no groups.
  KELD alone = crossing(scissor_hinge(1, {.rz = 0.0}));
  alone.model.member_sets[0].member_ids = {1, 2, 3, 4};
  EXPECT_EQ(rigid_motion_texts(alone), Texts{});
}

TEST(HingedSetRigidMotion, TheRankDoesNotDependOnTheModelsSize) {
  // The ladder in millimetres far from the origin: positions are taken
  // relative to the set's first node and scaled by its extent.
  for (const double scale : {1e-3, 1.0, 1e3}) {
    KELD doc = ladder(scissor_hinge(1, {.rz = 0.0}));
    for (Node& n : doc.model.nodes) {
      n.x = 5e4 + scale * n.x;
      n.y = -7e4 + scale * n.y;
      n.z = 1e3 + scale * n.z;
    }
    EXPECT_EQ(rigid_motion_texts(doc), Texts{}) << scale;
  }
}

// ---- floating nodes ---------------------------------------------------------------

std::vector<std::string> floating_texts(const KELD& doc) {
  ScissorTables tables = ScissorTables::of(doc.model);
  tables.add_connectivity();
  std::vector<std::string> messages;
  check_floating_scissor_nodes(tables, messages);
  return messages;
}

std::string floating_text(const std::string& word) {
  return "node 2: the scissor hinges there free every member " + word +
         " a direction nothing else at the node holds, which is not one of X, Y and Z, so the node would float that "
         "way; hold it in one of the hinges, or support the node";
}

// The crossing with a second hinged set (the beam, members 1 and 2).
KELD crossed_sets(const ScissorHinge& first, const ScissorHinge& second) {
  KELD doc = crossing(first);
  doc.model.scissor_hinges.push_back(second);
  doc.model.member_sets.push_back(hinged_set(2, {1, 2}, second.id));
  return doc;
}

TEST(FloatingScissorNodes, RotatedReleasesThatLeaveTheNodeFree) {
  const ReleaseAxes diagonal = ReleaseAxes::user({1.0, 1.0, 0.0}, {-1.0, 1.0, 0.0});
  const ScissorHinge along = scissor_hinge(1, {.tx = 0.0}, diagonal);
  const ScissorHinge along_2 = scissor_hinge(2, {.tx = 0.0}, diagonal);
  const ScissorHinge about_2 = scissor_hinge(2, {.rx = 0.0}, diagonal);

  EXPECT_EQ(floating_texts(crossed_sets(along, along_2)), (Texts{floating_text("along")}));
  EXPECT_EQ(floating_texts(crossed_sets(scissor_hinge(1, {.rx = 0.0}, diagonal), about_2)),
            (Texts{floating_text("about")}));
  // Both kinds at once: one text each, translations first.
  EXPECT_EQ(floating_texts(crossed_sets(scissor_hinge(1, {.tx = 0.0, .rx = 0.0}, diagonal),
                                        scissor_hinge(2, {.tx = 0.0, .rx = 0.0}, diagonal))),
            (Texts{floating_text("along"), floating_text("about")}));

  // A support holding X, Y and Z holds the node.
  KELD supported = crossed_sets(along, along_2);
  NodalSupport pinned = fixed_support(3);
  pinned.rx = pinned.ry = pinned.rz = condition(SupportConditionType::Free);
  supported.model.nodal_supports = {pinned};
  supported.model.nodes[1].nodal_support = 3;
  EXPECT_EQ(floating_texts(supported), Texts{});

  // A second set whose Global hinge holds every translation.
  EXPECT_EQ(floating_texts(crossed_sets(along, scissor_hinge(2, {.rz = 0.0}))), Texts{});
  // A third member, not released, holds the node.
  KELD third = crossed_sets(along, along_2);
  third.model.nodes.push_back(node(6, 0.0, 0.0, 1.0));
  third.model.members.push_back(member(5, 2, 6));
  EXPECT_EQ(floating_texts(third), Texts{});
  // A plate at the node.
  KELD plate = crossed_sets(along, along_2);
  plate.model.plate_elements = {PlateElement{.id = 1, .node_ids = {2, 3, 5}}};
  EXPECT_EQ(floating_texts(plate), Texts{});

  // Global releases are never examined here, however free they leave the
  // node: the node then moves along X, Y or Z, which the supports can see.
  EXPECT_EQ(floating_texts(crossed_sets(scissor_hinge(1, {.tx = 0.0}), scissor_hinge(2, {.tx = 0.0}))), Texts{});
}

}  // namespace mechanism_checks_test
}  // namespace keld::validation
