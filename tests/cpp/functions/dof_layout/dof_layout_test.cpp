// The DOF numbering: node part, scissor-hinge extra DOFs (substitute indices
// for global axes, coefficient rows for user axes), release springs, the key
// and its hash, and the document's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Dense>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/dof_layout.h"
#include "support/builders.h"

namespace keld::dof_layout {
namespace dof_layout_test {

using test::member;
using test::node;

MemberSet scissor_set(std::uint32_t id, std::vector<std::uint32_t> members, std::uint32_t hinge) {
  MemberSet s;
  s.id = id;
  s.member_ids = std::move(members);
  s.scissor_hinge = hinge;
  return s;
}

// A continuous beam 1-3-2 (members 1, 2) crossed at node 3 by the set of
// members 3 (4 -> 3) and 4 (3 -> 5), released by hinge 1. Node 3 owns DOFs
// 14 .. 20; the first extra DOF is 35.
Model crossing(ScissorHinge hinge) {
  Model m;
  for (std::uint32_t id = 1; id <= 5; ++id) m.nodes.push_back(node(id, id, 0.0, 0.0));
  m.members = {member(1, 1, 3), member(2, 3, 2), member(3, 4, 3), member(4, 3, 5)};
  hinge.id = 1;
  m.scissor_hinges = {hinge};
  m.member_sets = {scissor_set(1, {3, 4}, 1)};
  return m;
}

ScissorHinge global_hinge() { return ScissorHinge{}; }

ScissorHinge user_hinge(const std::array<double, 3>& x, const std::array<double, 3>& y) {
  ScissorHinge h;
  h.axes = ReleaseAxes::user(x, y);
  return h;
}

TEST(LayoutKey, HashesTheScissorDataAsTheByteStream) {
  Model m;
  for (std::uint32_t id : {1U, 5U, 3U}) m.nodes.push_back(node(id));
  m.members = {member(10, 1, 3), member(11, 3, 5), member(12, 5, 1)};
  m.plate_elements.resize(2);
  m.member_sets.push_back(scissor_set(3, {10, 11}, 7));
  MemberSet plain;
  plain.id = 4;
  plain.member_ids = {12};
  m.member_sets.push_back(plain);  // no scissor hinge: not hashed
  MemberSet dangling = scissor_set(5, {12}, 99);  // names no hinge: still hashed
  dangling.scissor_hinge_nodes = std::vector<std::uint32_t>{2, 6};
  m.member_sets.push_back(dangling);

  ScissorHinge g = global_hinge();
  g.id = 7;
  g.translational_release_x = 2500.5;
  g.rotational_release_z = 0.0;
  ScissorHinge u = user_hinge({2, 0, 0}, {1, 1, 0});  // frame: the global axes
  u.id = 8;
  u.rotational_release_y = -1.0;
  ScissorHinge l;
  l.id = 9;
  l.axes = ReleaseAxes::local();  // no frame: releases only
  l.translational_release_y = 3.0;
  m.scissor_hinges = {g, u, l};

  const LayoutKey key = LayoutKey::of(m);
  EXPECT_EQ(key.max_node_id, 5U);
  EXPECT_EQ(key.member_count, 3U);
  EXPECT_EQ(key.plate_element_count, 2U);
  // SipHash-1-3 of: set 3 (u32 3, u32 7, u64 2, u32 10, u32 11, u64 0), set 5
  // (u32 5, u32 99, u64 1, u32 12, u64 1, u64 2, u32 2, u32 6), then each
  // hinge's id, six (u64 0 | u64 1, f64) and, for a frame, 3 x (u64 3, 3 f64).
  EXPECT_EQ(key.scissor_hash, 11582953135109319243ULL);
  EXPECT_EQ(DofLayout::build(m).fingerprint(), 10506305546002761443ULL);

  // Coordinates and connectivity are not part of the key; scissor data is.
  Model moved = m;
  moved.nodes[0].x = 42.0;
  moved.members[0].end_node_id = 5;
  EXPECT_EQ(LayoutKey::of(moved), key);
  Model other = m;
  other.scissor_hinges[1].rotational_release_y = -2.0;
  EXPECT_NE(LayoutKey::of(other).scissor_hash, key.scissor_hash);
  Model nodes_listed = m;
  nodes_listed.member_sets[0].scissor_hinge_nodes = std::vector<std::uint32_t>{};
  EXPECT_NE(LayoutKey::of(nodes_listed).scissor_hash, key.scissor_hash);
  EXPECT_EQ(LayoutKey::of(Model{}), (LayoutKey{0, 0, 0, 15130871412783076140ULL}));
}

TEST(DofLayout, WithoutScissorHingesHasSevenDofsPerNodeIdUpToTheLargest) {
  Model m;
  for (std::uint32_t id : {1U, 2U, 5U}) m.nodes.push_back(node(id));
  m.members = {member(1, 1, 2), member(2, 2, 5)};
  const DofLayout layout = DofLayout::build(m);
  EXPECT_EQ(layout.node_dofs(), 35U);  // ids 3 and 4 own DOFs that belong to nothing
  EXPECT_EQ(layout.number_of_dofs(), 35U);
  EXPECT_TRUE(layout.released().empty());
  EXPECT_TRUE(layout.springs().empty());
  EXPECT_TRUE(layout.end_dofs().empty());
  EXPECT_TRUE(layout.end_rows().empty());
  EXPECT_TRUE(layout.spring_entries().empty());
  EXPECT_EQ(layout.member_dof_indices(m.members[1]),
            (ElementDofs{7, 8, 9, 10, 11, 12, 13, 28, 29, 30, 31, 32, 33, 34}));
  EXPECT_EQ(layout.released_components(1, false), (std::array<bool, 7>{}));
  EXPECT_EQ(DofLayout::build(Model{}).number_of_dofs(), 0U);
}

TEST(DofLayout, GlobalHingeGivesTheSetEndsASubstituteDof) {
  ScissorHinge h = global_hinge();
  h.rotational_release_z = 0.0;
  const Model m = crossing(h);
  const DofLayout layout = DofLayout::build(m);

  ASSERT_EQ(layout.node_dofs(), 35U);
  ASSERT_EQ(layout.number_of_dofs(), 36U);
  EXPECT_EQ(layout.released(), (std::vector<ReleasedDof>{{3, {0.0, 0.0, 1.0}, 35, 3}}));
  EXPECT_TRUE(layout.springs().empty());
  EXPECT_TRUE(layout.end_rows().empty());
  EXPECT_EQ(layout.end_dofs().size(), 2U);

  // Set members: RZ at node 3 is the extra DOF, everything else node 3's.
  EXPECT_EQ(layout.member_dof_indices(m.members[2]),
            (ElementDofs{21, 22, 23, 24, 25, 26, 27, 14, 15, 16, 17, 18, 35, 20}));
  EXPECT_EQ(layout.member_dof_indices(m.members[3]),
            (ElementDofs{14, 15, 16, 17, 18, 35, 20, 28, 29, 30, 31, 32, 33, 34}));
  // The beam keeps the node's DOFs.
  EXPECT_EQ(layout.member_dof_indices(m.members[0]),
            (ElementDofs{0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_TRUE(layout.member_dofs(m.members[2]).is_direct());

  EXPECT_EQ(layout.released_components(3, true), (std::array<bool, 7>{false, false, false, false, false, true, false}));
  EXPECT_EQ(layout.released_components(3, false), (std::array<bool, 7>{}));
  EXPECT_EQ(layout.released_components(1, true), (std::array<bool, 7>{}));
}

TEST(DofLayout, SpringReleaseAddsAReleaseSpringWithItsFourTriplets) {
  ScissorHinge h = global_hinge();
  h.rotational_release_z = 5000.0;
  const DofLayout layout = DofLayout::build(crossing(h));
  ASSERT_EQ(layout.springs(), (std::vector<ReleaseSpring>{{{{19, 1.0}}, 35, 5000.0}}));
  EXPECT_EQ(layout.spring_entries(), (std::vector<StiffnessTriplet>{
                                         {19, 19, 5000.0}, {35, 35, 5000.0}, {19, 35, -5000.0}, {35, 19, -5000.0}}));
}

TEST(DofLayout, ExtraDofsComeInGroupAndComponentOrder) {
  // Translations x, z free and a rotation about y on a spring; negative and
  // NaN values are free DOFs without springs.
  ScissorHinge h = global_hinge();
  h.translational_release_x = -1.0;
  h.translational_release_z = std::nan("");
  h.rotational_release_y = 7.5;
  const DofLayout layout = DofLayout::build(crossing(h));
  EXPECT_EQ(layout.released(), (std::vector<ReleasedDof>{{0, {1.0, 0.0, 0.0}, 35, 3},
                                                         {0, {0.0, 0.0, 1.0}, 36, 3},
                                                         {3, {0.0, 1.0, 0.0}, 37, 3}}));
  EXPECT_EQ(layout.springs(), (std::vector<ReleaseSpring>{{{{18, 1.0}}, 37, 7.5}}));
  EXPECT_EQ(layout.end_dofs().at({4, false}), (std::array<std::uint64_t, 7>{35, 15, 36, 17, 37, 19, 20}));
}

TEST(ReleasedDof, AlongGivesTheShareInItsOwnBlockOnly) {
  const ReleasedDof rotation{3, {0.6, 0.0, 0.8}, 40, 2};
  const ReleasedDof translation{0, {0.6, 0.8, 0.0}, 41, 2};
  const std::array<double, 6> rotation_share{0.0, 0.0, 0.0, 0.6, 0.0, 0.8};
  const std::array<double, 6> translation_share{0.6, 0.8, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(rotation.along(c), rotation_share[c]) << c;
    EXPECT_EQ(translation.along(c), translation_share[c]) << c;
  }
  EXPECT_EQ(rotation.along(6), 0.0);
}

TEST(ScissorGroups, FormWhereTheSetMeetsOtherMembersOrPlates) {
  ScissorHinge h = global_hinge();
  h.rotational_release_z = 0.0;

  const Model m = crossing(h);
  const std::vector<ScissorGroup> groups = dof_layout::scissor_groups(m);
  ASSERT_EQ(groups.size(), 1U);
  EXPECT_EQ(groups[0].node_id, 3U);
  EXPECT_EQ(groups[0].member_set_id, 1U);
  EXPECT_EQ(groups[0].hinge, &m.scissor_hinges[0]);
  EXPECT_EQ(groups[0].ends, (std::vector<MemberEndKey>{{3, true}, {4, false}}));

  // The set alone meets nothing at node 3: no group, unless a plate is there.
  Model alone = m;
  alone.members.erase(alone.members.begin(), alone.members.begin() + 2);
  EXPECT_TRUE(dof_layout::scissor_groups(alone).empty());
  EXPECT_EQ(DofLayout::build(alone).number_of_dofs(), 35U);
  PlateElement plate;
  plate.id = 1;
  plate.node_ids = {3, 6, 7};
  alone.plate_elements = {plate};
  ASSERT_EQ(dof_layout::scissor_groups(alone).size(), 1U);
  EXPECT_EQ(dof_layout::scissor_groups(alone)[0].node_id, 3U);

  // The set also meets the beam at node 5 (member 5: 5 -> 2).
  Model twice = m;
  twice.members.push_back(member(5, 5, 2));
  const std::vector<ScissorGroup> both = dof_layout::scissor_groups(twice);
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0].node_id, 3U);
  EXPECT_EQ(both[1].node_id, 5U);
  EXPECT_EQ(both[1].ends, (std::vector<MemberEndKey>{{4, true}}));
  EXPECT_EQ(DofLayout::build(twice).number_of_dofs(), 37U);

  // A node list restricts the groups; an empty list gives none.
  twice.member_sets[0].scissor_hinge_nodes = std::vector<std::uint32_t>{5};
  ASSERT_EQ(dof_layout::scissor_groups(twice).size(), 1U);
  EXPECT_EQ(dof_layout::scissor_groups(twice)[0].node_id, 5U);
  twice.member_sets[0].scissor_hinge_nodes = std::vector<std::uint32_t>{};
  EXPECT_TRUE(dof_layout::scissor_groups(twice).empty());

  // A hinge id that no hinge has: no group.
  Model dangling = m;
  dangling.member_sets[0].scissor_hinge = 2;
  EXPECT_TRUE(dof_layout::scissor_groups(dangling).empty());
}

TEST(DofLayout, HingesThatCannotFormDofsLeaveTheNodeNumbering) {
  ScissorHinge none = global_hinge();  // every release absent
  ScissorHinge local;
  local.axes = ReleaseAxes::local();
  local.rotational_release_z = 0.0;
  ScissorHinge parallel = user_hinge({1, 0, 0}, {2, 0, 0});
  parallel.rotational_release_z = 0.0;

  Model without = crossing(none);
  without.scissor_hinges.clear();
  without.member_sets[0].scissor_hinge.reset();
  const DofLayout plain = DofLayout::build(without);

  for (const ScissorHinge& h : {none, local, parallel}) {
    const DofLayout layout = DofLayout::build(crossing(h));
    EXPECT_EQ(layout.number_of_dofs(), 35U);
    EXPECT_EQ(layout.released(), plain.released());
    EXPECT_EQ(layout.springs(), plain.springs());
    EXPECT_EQ(layout.end_dofs(), plain.end_dofs());
    EXPECT_EQ(layout.end_rows(), plain.end_rows());
    EXPECT_NE(layout.key(), plain.key());
  }
}

TEST(DofLayout, UserAxesEqualToTheGlobalAxesGiveSingleTermRows) {
  ScissorHinge h = user_hinge({1, 0, 0}, {0, 1, 0});
  h.translational_release_y = 0.0;
  const Model m = crossing(h);
  const DofLayout layout = DofLayout::build(m);
  ASSERT_EQ(layout.number_of_dofs(), 36U);
  EXPECT_EQ(layout.released(), (std::vector<ReleasedDof>{{0, {0.0, 1.0, 0.0}, 35, 3}}));
  EXPECT_TRUE(layout.end_dofs().empty());
  const std::array<DofRow, 7> expected{
      DofRow{{14, 1.0}}, DofRow{{35, 1.0}}, DofRow{{16, 1.0}}, DofRow{{17, 1.0}},
      DofRow{{18, 1.0}}, DofRow{{19, 1.0}}, DofRow{{20, 1.0}}};
  EXPECT_EQ(layout.end_rows().at({3, true}), expected);
  EXPECT_EQ(layout.end_rows().at({4, false}), expected);
  EXPECT_EQ(layout.released_components(4, false),
            (std::array<bool, 7>{false, true, false, false, false, false, false}));
}

// A hinge whose axes are turned 45 degrees about Z: release x (along
// (1, 1, 0)/sqrt 2) on a spring, rotation about z free.
TEST(DofLayout, RotatedUserAxesSplitTheNodeMotionIntoHeldAndReleasedParts) {
  ScissorHinge h = user_hinge({1, 1, 0}, {-1, 1, 0});
  h.translational_release_x = 1000.0;
  h.rotational_release_z = 0.0;
  const Model m = crossing(h);
  const DofLayout layout = DofLayout::build(m);
  const double s = std::sqrt(0.5);
  ASSERT_EQ(layout.number_of_dofs(), 37U);
  ASSERT_EQ(layout.released().size(), 2U);
  EXPECT_EQ(layout.released()[0].index, 35U);
  EXPECT_EQ(layout.released()[0].block, 0U);
  EXPECT_EQ(layout.released()[1].index, 36U);
  EXPECT_EQ(layout.released()[1].block, 3U);
  EXPECT_NEAR(layout.released()[1].direction[2], 1.0, 1e-15);  // e_x x e_y, rounded
  ASSERT_EQ(layout.springs().size(), 1U);
  const ReleaseSpring& spring = layout.springs()[0];
  EXPECT_EQ(spring.dof, 35U);
  EXPECT_EQ(spring.stiffness, 1000.0);
  ASSERT_EQ(spring.terms.size(), 2U);  // the zero z cosine is left out
  EXPECT_EQ(spring.terms[0].first, 14U);
  EXPECT_EQ(spring.terms[1].first, 15U);
  EXPECT_NEAR(spring.terms[0].second, s, 1e-15);
  EXPECT_NEAR(spring.terms[1].second, s, 1e-15);

  const std::array<DofRow, 7>& rows = layout.end_rows().at({3, true});
  ASSERT_EQ(rows[0].size(), 3U);  // (I - e_x e_x^T) row 0 over UX, UY; then the extra DOF
  EXPECT_EQ(rows[0][0].first, 14U);
  EXPECT_NEAR(rows[0][0].second, 0.5, 1e-15);
  EXPECT_EQ(rows[0][1].first, 15U);
  EXPECT_NEAR(rows[0][1].second, -0.5, 1e-15);
  EXPECT_EQ(rows[0][2].first, 35U);
  EXPECT_NEAR(rows[0][2].second, s, 1e-15);
  EXPECT_EQ(rows[2], (DofRow{{16, 1.0}}));
  ASSERT_EQ(rows[5].size(), 1U);  // the node's RZ drops out: 1 - e_z,z^2 is below 1e-14
  EXPECT_EQ(rows[5][0].first, 36U);
  EXPECT_NEAR(rows[5][0].second, 1.0, 1e-15);
  EXPECT_EQ(rows[6], (DofRow{{20, 1.0}}));

  // Node 3 moves by a along the released axis and b along the held one;
  // the extra DOFs take c (translation) and w (rotation). The set member's
  // end follows the node along the held axis only.
  const double a = 0.3, b = -0.7, c = 1.1, w = 0.25;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(37);
  u(14) = a * s - b * s;
  u(15) = a * s + b * s;
  u(16) = 0.4;
  u(19) = -0.9;  // the node's own RZ: not seen by the set member
  u(35) = c;
  u(36) = w;
  const dofs::Vector14 ue = layout.member_dofs(m.members[2]).gather(u);
  EXPECT_NEAR(ue(7), c * s - b * s, 1e-14);
  EXPECT_NEAR(ue(8), c * s + b * s, 1e-14);
  EXPECT_NEAR(ue(9), 0.4, 1e-15);
  EXPECT_NEAR(ue(12), w, 1e-15);
  // The beam sees the node itself.
  const dofs::Vector14 beam = layout.member_dofs(m.members[0]).gather(u);
  EXPECT_EQ(beam(7), u(14));
  EXPECT_EQ(beam(12), u(19));
}

TEST(DofLayout, SpringForcesAreTheSpringMatrixTimesTheDisplacements) {
  ScissorHinge h = user_hinge({1, 2, 2}, {0, 1, -1});
  h.translational_release_y = 300.0;
  h.rotational_release_x = 20.0;
  h.rotational_release_z = 0.0;
  const DofLayout layout = DofLayout::build(crossing(h));
  const auto n = static_cast<Eigen::Index>(layout.number_of_dofs());
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n);
  for (const StiffnessTriplet& t : layout.spring_entries()) {
    k(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;
  }
  EXPECT_LT((k - k.transpose()).norm(), 1e-12);
  const Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(n, -1.0, 2.0);
  Eigen::VectorXd f = Eigen::VectorXd::Constant(n, 0.5);
  layout.add_spring_forces(u, f);
  EXPECT_LT((f - (k * u + Eigen::VectorXd::Constant(n, 0.5))).norm(), 1e-10 * (k * u).norm());

  Eigen::VectorXd short_f = Eigen::VectorXd::Zero(n - 1);
  EXPECT_THROW(layout.add_spring_forces(u, short_f), std::out_of_range);
}

// An axial bar element in global axes: k n n^T on the translations of its
// two ends, in element DOF order.
dofs::Matrix14 bar(double k, const Eigen::Vector3d& n) {
  dofs::Matrix14 out = dofs::Matrix14::Zero();
  const Eigen::Matrix3d b = k * n * n.transpose();
  out.block<3, 3>(0, 0) = b;
  out.block<3, 3>(7, 7) = b;
  out.block<3, 3>(0, 7) = -b;
  out.block<3, 3>(7, 0) = -b;
  return out;
}

// Bar 1 (node 1 -> 2, stiffness k1) outside the set, bar 2 (node 2 -> 3,
// k2) in it; the hinge frees the translation along the bars at node 2 and
// ties it back with a spring ks. Nodes 1 and 3 are held and node 2 is pulled
// by P along the bars: the set's bar works in series with the spring,
//   u2 = P / (k1 + kb + ks k2 / (ks + k2)),   u_r = u2 ks / (ks + k2),
// with kb an isotropic ground spring that keeps node 2 in place sideways.
TEST(DofLayout, ReleaseSpringWorksInSeriesWithTheSetMember) {
  const double k1 = 2.0e6, k2 = 5.0e5, ks = 8.0e5, kb = 1.0e5, p = 1.2e3;
  const double expected_u2 = p / (k1 + kb + ks * k2 / (ks + k2));
  const double expected_ur = expected_u2 * ks / (ks + k2);

  for (const double angle : {0.0, std::numbers::pi / 6.0}) {
    SCOPED_TRACE(angle);
    const Eigen::Vector3d e(std::cos(angle), std::sin(angle), 0.0);
    Model m;
    for (std::uint32_t id = 1; id <= 3; ++id) {
      const double t = id - 1.0;
      m.nodes.push_back(node(id, t * e.x(), t * e.y(), 0.0));
    }
    m.members = {member(1, 1, 2), member(2, 2, 3)};
    ScissorHinge h = angle == 0.0 ? global_hinge() : user_hinge({e.x(), e.y(), 0.0}, {-e.y(), e.x(), 0.0});
    h.id = 1;
    h.translational_release_x = ks;
    m.scissor_hinges = {h};
    m.member_sets = {scissor_set(1, {2}, 1)};

    const DofLayout layout = DofLayout::build(m);
    ASSERT_EQ(layout.number_of_dofs(), 22U);
    const MemberDofs outside = layout.member_dofs(m.members[0]);
    const MemberDofs inside = layout.member_dofs(m.members[1]);
    EXPECT_EQ(inside.is_direct(), angle == 0.0);

    Eigen::MatrixXd k = Eigen::MatrixXd::Zero(22, 22);
    outside.assemble_dense(bar(k1, e), k);
    inside.assemble_dense(bar(k2, e), k);
    for (const StiffnessTriplet& t : layout.spring_entries()) {
      k(static_cast<Eigen::Index>(t.row), static_cast<Eigen::Index>(t.col)) += t.value;
    }
    k(7, 7) += kb;
    k(8, 8) += kb;

    // Free: node 2's UX and UY and the extra DOF; everything else held.
    const std::array<Eigen::Index, 3> free{7, 8, 21};
    Eigen::Matrix3d kff;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) kff(i, j) = k(free[i], free[j]);
    }
    const Eigen::Vector3d load(p * e.x(), p * e.y(), 0.0);
    const Eigen::Vector3d x = kff.fullPivLu().solve(load);
    EXPECT_NEAR(x(0), expected_u2 * e.x(), 1e-12 * expected_u2);
    EXPECT_NEAR(x(1), expected_u2 * e.y(), 1e-12 * expected_u2);
    EXPECT_NEAR(x(2), expected_ur, 1e-12 * expected_ur);
  }
}

TEST(DofLayout, NodeIdsOutsideTheNumberingGiveNoIndex) {
  Model m;
  m.nodes = {node(1), node(2)};
  m.members = {member(1, 1, 2), member(2, 0, 2), member(3, 2, 3)};
  const DofLayout layout = DofLayout::build(m);
  EXPECT_NO_THROW((void)layout.member_dof_indices(m.members[0]));
  EXPECT_THROW((void)layout.member_dof_indices(m.members[1]), std::out_of_range);
  EXPECT_THROW((void)layout.member_dofs(m.members[2]), std::out_of_range);

  // A scissor group at node 0 would release DOFs from 7 (0 - 1): it forms
  // none, and the layout stays inside its own size.
  Model zero;
  zero.nodes = {node(0), node(1), node(2)};
  zero.members = {member(1, 1, 0), member(2, 0, 2)};
  ScissorHinge h = global_hinge();
  h.id = 1;
  h.rotational_release_z = 0.0;
  zero.scissor_hinges = {h};
  zero.member_sets = {scissor_set(1, {2}, 1)};
  ASSERT_EQ(dof_layout::scissor_groups(zero).size(), 1U);
  const DofLayout built = DofLayout::build(zero);
  EXPECT_EQ(built.number_of_dofs(), 14U);
  EXPECT_TRUE(built.end_dofs().empty());
}

// ---- the document's cache ---------------------------------------------------

keld::KELD crossing_document() {
  keld::KELD doc;
  ScissorHinge h = global_hinge();
  h.rotational_release_z = 0.0;
  doc.model = crossing(h);
  return doc;
}

TEST(DofLayoutCache, KeepsTheLayoutWhileTheKeyHolds) {
  keld::KELD doc = crossing_document();
  const auto first = cached_layout(doc.runtime.dof_layout_cache, doc.model);
  EXPECT_EQ(cached_layout(doc.runtime.dof_layout_cache, doc.model), first);
  EXPECT_EQ(*first, DofLayout::build(doc.model));
  EXPECT_EQ(assembly::number_of_dofs(doc), 36U);
  EXPECT_TRUE(assembly::has_scissor_hinges(doc));

  doc.model.nodes[2].y = 4.0;  // coordinates are not part of the key
  EXPECT_EQ(cached_layout(doc.runtime.dof_layout_cache, doc.model), first);

  doc.model.members.push_back(member(5, 1, 5));
  const auto second = cached_layout(doc.runtime.dof_layout_cache, doc.model);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->key().member_count, 5U);
  EXPECT_EQ(first->key().member_count, 4U);  // a held layout never changes
  EXPECT_EQ(cached_layout(doc.runtime.dof_layout_cache, doc.model), second);

  keld::KELD plain;
  plain.model.nodes = {node(1), node(2)};
  EXPECT_FALSE(assembly::has_scissor_hinges(plain));
  EXPECT_EQ(assembly::number_of_dofs(plain), 14U);
}

TEST(DofLayoutCache, CopiesShareTheLayoutAndRebuildOnTheirOwn) {
  keld::KELD doc = crossing_document();
  const auto original = cached_layout(doc.runtime.dof_layout_cache, doc.model);
  keld::KELD copy = doc;
  EXPECT_EQ(cached_layout(copy.runtime.dof_layout_cache, copy.model), original);
  copy.model.members.pop_back();
  const auto rebuilt = cached_layout(copy.runtime.dof_layout_cache, copy.model);
  EXPECT_NE(rebuilt, original);
  EXPECT_EQ(cached_layout(doc.runtime.dof_layout_cache, doc.model), original);
}

TEST(DofLayoutCache, ThreadsAskingAtOnceAllGetTheSameNumbering) {
  keld::KELD doc = crossing_document();
  std::vector<std::shared_ptr<const DofLayout>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&doc, &seen, i] { seen[i] = cached_layout(doc.runtime.dof_layout_cache, doc.model); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& layout : seen) {
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(*layout, *seen[0]);
  }
  // The last store stays; asking again finds a cached layout.
  const auto cached = cached_layout(doc.runtime.dof_layout_cache, doc.model);
  EXPECT_EQ(cached_layout(doc.runtime.dof_layout_cache, doc.model), cached);
}

TEST(DofLayoutCache, ReleasedValuesGoBackOnlyIntoTheSameLayout) {
  keld::KELD doc = crossing_document();
  const auto layout = cached_layout(doc.runtime.dof_layout_cache, doc.model);
  Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(36, 0.0, 35.0);
  const assembly::ReleasedDofValues saved = assembly::released_dofs_of(doc, u);
  EXPECT_EQ(saved.values, (std::vector<double>{35.0}));
  EXPECT_EQ(saved.fingerprint, layout->fingerprint());
  EXPECT_TRUE(assembly::released_dofs_of(doc, u.head(35)).values.empty());

  Results results;
  results.released_dof_values = saved.values;
  results.released_dof_fingerprint = saved.fingerprint;

  Eigen::VectorXd target = Eigen::VectorXd::Zero(36);
  assembly::restore_released_dofs(doc, results, target);
  EXPECT_EQ(target(35), 35.0);
  EXPECT_EQ(target.head(35), Eigen::VectorXd::Zero(35));

  struct Mismatch {
    const char* what;
    Eigen::Index length;
    std::uint64_t fingerprint;
    std::vector<double> values;
  };
  const std::vector<Mismatch> mismatches = {
      {"longer vector", 37, saved.fingerprint, saved.values},
      {"shorter vector", 35, saved.fingerprint, saved.values},
      {"other fingerprint", 36, saved.fingerprint + 1, saved.values},
      {"nothing saved", 36, saved.fingerprint, {}},
  };
  for (const Mismatch& c : mismatches) {
    Results r;
    r.released_dof_values = c.values;
    r.released_dof_fingerprint = c.fingerprint;
    Eigen::VectorXd v = Eigen::VectorXd::Constant(c.length, -1.0);
    assembly::restore_released_dofs(doc, r, v);
    EXPECT_EQ(v, Eigen::VectorXd::Constant(c.length, -1.0)) << c.what;
  }
}

}  // namespace dof_layout_test
}  // namespace keld::dof_layout
