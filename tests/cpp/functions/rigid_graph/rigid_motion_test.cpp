#include "functions/rigid_graph/rigid_motion.h"

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::rigid_graph {
namespace rigid_motion_test {

using test::member;
using test::node;

// A chain 1–2–3–4 of 2 m links along X bending up to Z (links 11, 12, 13),
// and a star from node 10 to 20, 21, 22 (links 30, 31, 32); masters 1 and
// 10 (the smallest ids, nothing else joins them).
Model two_groups() {
  Model m;
  m.nodes = {node(1), node(2, 2.0), node(3, 4.0, 0.0, 1.0), node(4, 6.0, 0.0, 3.0),
             node(10, 0.0, 5.0), node(20, 3.0, 5.0), node(21, 0.0, 9.0, 2.0), node(22, -1.0, 5.0, -4.0)};
  m.members = {member(11, 1, 2, MemberType::Rigid),   member(12, 2, 3, MemberType::Rigid),
               member(13, 3, 4, MemberType::Rigid),   member(30, 10, 20, MemberType::Rigid),
               member(31, 10, 21, MemberType::Rigid), member(32, 22, 10, MemberType::Rigid)};
  return m;
}

RigidGroups groups_of(const Model& m) {
  auto g = RigidGroups::of(m);
  EXPECT_TRUE(g.has_value()) << g.error();
  return g.value_or(RigidGroups{});
}

using Motions = std::map<std::uint32_t, NodeMotion>;

MotionOf reader(const Motions& motions) {
  return [&motions](std::uint32_t id, NodeMotion& out) {
    const auto it = motions.find(id);
    if (it == motions.end()) return false;
    out = it->second;
    return true;
  };
}

// Every node of `m` moved as one rigid body: translation t at the origin
// and rotation vector θ, the turn taken small (u = t + θ × x) or finite
// (u = t + (R(θ) − I) x).
Motions rigid(const Model& m, const Eigen::Vector3d& t, const Eigen::Vector3d& theta, bool finite) {
  const Eigen::Matrix3d r = Eigen::AngleAxisd(theta.norm(), theta.normalized()).toRotationMatrix();
  Motions out;
  for (const Node& n : m.nodes) {
    const Eigen::Vector3d x(n.x, n.y, n.z);
    const Eigen::Vector3d u = t + (finite ? Eigen::Vector3d(r * x - x) : Eigen::Vector3d(theta.cross(x)));
    out[n.id] = {{u[0], u[1], u[2]}, {theta[0], theta[1], theta[2]}};
  }
  return out;
}

TEST(RigidMotion, GroupsHoldEveryNodeWithItsLeverAndLink) {
  const RigidGroups g = groups_of(two_groups());
  ASSERT_EQ(g.groups.size(), 2u);
  EXPECT_EQ(g.groups[0].master, 1u);
  EXPECT_EQ(g.groups[0].links.size(), 3u);
  EXPECT_EQ(g.groups[0].nodes.size(), 3u);
  EXPECT_NEAR(g.groups[0].extent, std::sqrt(36.0 + 9.0), 1e-12);
  EXPECT_EQ(g.groups[1].master, 10u);
  EXPECT_EQ(g.groups[1].links.size(), 3u);
  EXPECT_NEAR(g.groups[1].extent, std::sqrt(20.0), 1e-12);  // node 21
}

// A rigid motion, small or finite, deviates by round-off of its own size
// only: a turn of 0.3 rad moves the far nodes by metres, and any mix-up of
// the two kinematics would leave ½ θ² r ≈ 0.3 m.
TEST(RigidMotion, RigidMotionsSmallAndFiniteDeviateByRoundOffOnly) {
  const Model m = two_groups();
  const RigidGroups g = groups_of(m);
  struct Case {
    Eigen::Vector3d t;
    Eigen::Vector3d theta;
    bool finite;
  };
  const std::vector<Case> cases{{{1e-3, -2e-3, 5e-4}, {1e-4, -3e-4, 2e-4}, false},
                                {{1e-3, -2e-3, 5e-4}, {1e-4, -3e-4, 2e-4}, true},
                                {{0.2, 0.1, -0.4}, {0.3, -0.1, 0.2}, true},
                                {{0.2, 0.1, -0.4}, {0.3, -0.1, 0.2}, false}};
  for (const Case& c : cases) {
    const Motions motions = rigid(m, c.t, c.theta, c.finite);
    const std::vector<GroupDeviation> d = group_deviations(g, reader(motions));
    ASSERT_EQ(d.size(), 2u);
    // The motions' own size, and the coordinates': R x − x carries ε |x|.
    const double scale = c.t.norm() + c.theta.norm() * 10.0 + 10.0;
    for (const GroupDeviation& one : d) EXPECT_LT(one.deviation, 1e-14 * scale) << c.finite;
  }
}

// A node pushed off the rigid motion by δ: the group deviates by δ there,
// and the two links at that node are named first; a turn Δθ off counts
// over the group's extent.
TEST(RigidMotion, ANodeOffTheRigidMotionIsMeasuredAndItsLinksNamed) {
  const Model m = two_groups();
  const RigidGroups g = groups_of(m);
  Motions motions = rigid(m, {1e-3, 0.0, 0.0}, {0.0, 2e-4, 0.0}, false);
  motions[3].u[1] += 1e-5;
  motions[21].theta[2] += 1e-6;
  const std::vector<GroupDeviation> d = group_deviations(g, reader(motions));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_NEAR(d[0].deviation, 1e-5, 1e-5 * 1e-9);
  EXPECT_EQ(d[0].node, 3u);
  ASSERT_EQ(d[0].worst_links.size(), 3u);
  // 12 and 13 deform by δ each, to round-off; 11 not at all.
  EXPECT_EQ(d[0].worst_links[0] + d[0].worst_links[1], 12u + 13u);
  EXPECT_EQ(d[0].worst_links[2], 11u);
  EXPECT_NEAR(d[1].deviation, 1e-6 * g.groups[1].extent, 1e-6 * 1e-9);
  EXPECT_EQ(d[1].node, 21u);
  EXPECT_EQ(d[1].worst_links.front(), 31u);
}

TEST(RigidMotion, ANotFiniteMotionIsNeverSmall) {
  const Model m = two_groups();
  Motions motions = rigid(m, {1e-3, 0.0, 0.0}, {0.0, 0.0, 0.0}, false);
  motions[4].u[0] = std::nan("");
  const std::vector<GroupDeviation> d = group_deviations(groups_of(m), reader(motions));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(std::isnan(d[0].deviation));
  EXPECT_LE(d[1].deviation, 1e-15 * 1e-3);
}

// Links with hinges, each measured alone against what its hinges leave
// rigid: 40 (2 m along X from the end of the whole link 11) pinned at its
// end about global Y and Z; 41 (3 m along Z) with a ball at its start; 42
// (4 m along X) pinned about global Y and Z at both ends.
Model hinged_links() {
  Model m;
  m.nodes = {node(1), node(2, 2.0), node(5, 4.0), node(6, 0.0, 5.0), node(7, 0.0, 5.0, 3.0), node(8, 0.0, -3.0),
             node(9, 4.0, -3.0)};
  MemberHinge pin;
  pin.id = 1;
  pin.rotation_axes = ReleaseAxes::global();
  pin.rotational_release_my = 0.0;
  pin.rotational_release_mz = 0.0;
  MemberHinge ball;
  ball.id = 2;
  ball.rotational_release_mx = 0.0;
  ball.rotational_release_my = 0.0;
  ball.rotational_release_mz = 0.0;
  m.member_hinges = {pin, ball};
  Member a = member(40, 2, 5, MemberType::Rigid);
  a.end_hinge = 1;
  Member b = member(41, 6, 7, MemberType::Rigid);
  b.start_hinge = 2;
  Member c = member(42, 8, 9, MemberType::Rigid);
  c.start_hinge = 1;
  c.end_hinge = 1;
  m.members = {member(11, 1, 2, MemberType::Rigid), a, b, c};
  return m;
}

TEST(RigidMotion, AHingedLinkIsAGroupOfItsOwnTurningWithTheEndThatHoldsItsTurns) {
  const Model m = hinged_links();
  const RigidGroups g = groups_of(m);
  ASSERT_EQ(g.groups.size(), 4u);
  EXPECT_FALSE(g.groups[0].hinged);
  ASSERT_EQ(g.groups[0].links.size(), 1u);
  EXPECT_EQ(g.groups[0].links[0].member, 11u);
  const std::vector<std::array<std::uint32_t, 3>> expected{{40, 2, 5}, {41, 7, 6}, {42, 8, 9}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RigidGroups::Group& h = g.groups[i + 1];
    ASSERT_TRUE(h.hinged);
    EXPECT_EQ(h.links.at(0).member, expected[i][0]);
    EXPECT_EQ(h.master, expected[i][1]);
    EXPECT_EQ(h.nodes.at(0).first, expected[i][2]);
  }
  // The pin holds the turn about X; the ball's own end turns freely.
  ASSERT_EQ(g.groups[1].hinged->held_turns.size(), 1u);
  EXPECT_NEAR(g.groups[1].hinged->held_turns[0][0], 1.0, 1e-15);
  EXPECT_EQ(g.groups[2].hinged->held_turns.size(), 0u);
  EXPECT_FALSE(g.groups[3].hinged->turns_with_master);
  // Under LinearMpc the whole link is exact and only the hinged ones count.
  const auto hinged_only = RigidGroups::of(m, MeasuredLinks::Hinged);
  ASSERT_TRUE(hinged_only.has_value());
  EXPECT_EQ(hinged_only->groups.size(), 3u);
}

// The released turns are free: a far end turned 0.05 rad about the released
// axes, or a ball's end turned any way, deviates by round-off only; a
// translation off, or a turn about a held axis off, is measured. A link
// pinned at both ends is measured by its length only.
TEST(RigidMotion, AHingedLinkLeavesItsReleasedTurnsOut) {
  const Model m = hinged_links();
  const RigidGroups g = groups_of(m);
  const Eigen::Vector3d t(1e-3, -2e-3, 5e-4);
  const Eigen::Vector3d theta(1e-4, -3e-4, 2e-4);
  struct Case {
    const char* what;
    std::uint32_t node;
    std::array<double, 3> du;
    std::array<double, 3> dtheta;
    double deviation;  // of the link's group
  };
  const std::vector<Case> cases{
      {"pin's released turns", 5, {0, 0, 0}, {0, 0.05, -0.05}, 0.0},
      {"pin's end off across", 5, {0, 1e-5, 0}, {0, 0.05, 0}, 1e-5},
      {"pin's held turn off", 5, {0, 0, 0}, {1e-6, 0, 0}, 1e-6 * 2.0},
      {"ball's end turned", 6, {0, 0, 0}, {0.05, -0.03, 0.02}, 0.0},
      {"ball's end off", 6, {2e-5, 0, 0}, {0, 0, 0}, 2e-5},
      {"both ends pinned, swung", 9, {0, 3e-4, -2e-4}, {0.01, 0.02, 0.03}, 0.0},
      {"both ends pinned, stretched", 9, {4e-6, 0, 0}, {0, 0, 0}, 4e-6},
  };
  const std::vector<std::uint32_t> group_of_node{0, 0, 0, 0, 0, 1, 2, 2, 3, 3};
  for (const Case& c : cases) {
    Motions motions = rigid(m, t, theta, false);
    for (int k = 0; k < 3; ++k) {
      motions[c.node].u[k] += c.du[k];
      motions[c.node].theta[k] += c.dtheta[k];
    }
    const std::vector<GroupDeviation> d = group_deviations(g, reader(motions));
    ASSERT_EQ(d.size(), 4u);
    const GroupDeviation& one = d[group_of_node[c.node]];
    // The motions' own size: round-off of it, or 1e-9 of the offset.
    EXPECT_NEAR(one.deviation, c.deviation, 1e-14 * 10.0 + 1e-9 * c.deviation) << c.what;
    EXPECT_LE(d[0].deviation, 1e-14 * 10.0) << c.what;
  }
}

}  // namespace rigid_motion_test
}  // namespace keld::rigid_graph
