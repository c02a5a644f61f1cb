/*
 * Checks how split_members_for_point_loads cuts a model's members at the positions of their point
 * loads and moments, and turns those into loads on nodes. Each test builds a small document, puts
 * load cases into it and makes the call, which edits that document in place. On success the call
 * returns a map from the id of a cut member to its pieces, and on failure an error text. The tests
 * then read both the map and the edited document, so expected ids depend on the largest node and
 * member ids of the starting model. Where something must stay untouched, a copy taken before the
 * call serves as the reference.
 */
#include "analysis/results/member_splitting.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::results {
namespace member_splitting_test {

// Absolute tolerance for values that come out of arithmetic, such as coordinates, fractions and
// rotated directions. Ids and values that are merely carried over are compared exactly instead.
constexpr double kTol = 1e-12;

LoadCase load_case(std::uint32_t id) {
  LoadCase c;
  c.id = id;
  c.name = "LC" + std::to_string(id);
  return c;
}

// The position is a fraction of the member's length, 0 at its start and 1 at its end. By default
// the load points along global -Y, across the members that lie along X, with a magnitude of 1000
// that the expected nodal loads repeat.
MemberPointLoad point_load(std::uint32_t id, std::uint32_t member, double position,
                           std::array<double, 3> direction = {0.0, -1.0, 0.0}, LoadAxes axes = LoadAxes::Global) {
  MemberPointLoad p;
  p.id = id;
  p.member = member;
  p.position = position;
  p.direction = direction;
  p.magnitude = 1000.0;
  p.axes = axes;
  return p;
}

// The magnitude of 50 differs from the 1000 of point_load, so a moment mixed up with a force shows
// in the expected values.
MemberPointMoment point_moment(std::uint32_t id, std::uint32_t member, double position) {
  MemberPointMoment p;
  p.id = id;
  p.member = member;
  p.position = position;
  p.direction = {0.0, 0.0, 1.0};
  p.magnitude = 50.0;
  return p;
}

// Looks a node up by id, because its index in the list says nothing about its id. An absent id
// throws, which fails the running test with the id in the message. The reference points into the
// document's node list and must not be used after that list changes.
const Node& node_by_id(const KELD& doc, std::uint32_t id) {
  for (const Node& n : doc.model.nodes) {
    if (n.id == id) return n;
  }
  throw std::logic_error("no node " + std::to_string(id));
}

// Member 7 from node 3 at the origin to node 4 at (6, 0, 0); the largest node
// id is 12 and the largest member id 20.
KELD beam_among_others() {
  // Ids have gaps on purpose: with three nodes and two members, new ids taken from the counts
  // would differ from those taken from the maxima, 13 for the first node and 21 for the first
  // piece. Member 7 stands before member 20, so the tests can also see where its pieces land in
  // the list.
  KELD doc = test::document({test::node(3, 0, 0, 0), test::node(4, 6, 0, 0), test::node(12, 0, 5, 0)},
                            {test::member(7, 3, 4), test::member(20, 3, 12)});
  return doc;
}

TEST(MemberSplitting, MidSpanPointLoadCutsTheMemberInTwo) {
  KELD doc = beam_among_others();
  LoadCase lc = load_case(1);
  lc.member_point_loads = {point_load(9, 7, 0.5)};
  doc.analysis.load_cases = {lc};

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();

  ASSERT_EQ(split->size(), 1U);
  // The map is keyed by the id of the member that was cut. Each piece holds its new member id and
  // the start and end of its stretch as fractions of the parent, so consecutive pieces share a
  // boundary and together cover 0 to 1.
  EXPECT_EQ(split->at(7), (std::vector<SplitPiece>{{21, 0.0, 0.5}, {22, 0.5, 1.0}}));

  ASSERT_EQ(doc.model.nodes.size(), 4U);
  const Node& mid = doc.model.nodes.back();
  EXPECT_EQ(mid.id, 13U);
  EXPECT_NEAR(mid.x, 3.0, kTol);
  EXPECT_NEAR(mid.y, 0.0, kTol);
  // A support on the new node would hold the beam up right where the load acts.
  EXPECT_FALSE(mid.nodal_support.has_value());
  // Remembered as generated, so nothing counts it as a node the user wrote.
  EXPECT_EQ(doc.runtime.generated_split_node_ids, (decltype(doc.runtime.generated_split_node_ids){13}));

  ASSERT_EQ(doc.model.members.size(), 3U);
  // The pieces take the parent's place in the list, in order from start to end, and member 20
  // moves back to index 2. Id 7 is not reused for a piece.
  EXPECT_EQ(doc.model.members[0].id, 21U);
  EXPECT_EQ(doc.model.members[0].start_node_id, 3U);
  EXPECT_EQ(doc.model.members[0].end_node_id, 13U);
  EXPECT_EQ(doc.model.members[1].id, 22U);
  EXPECT_EQ(doc.model.members[1].start_node_id, 13U);
  EXPECT_EQ(doc.model.members[1].end_node_id, 4U);
  EXPECT_EQ(doc.model.members[2].id, 20U);

  const LoadCase& out = doc.analysis.load_cases[0];
  EXPECT_TRUE(out.member_point_loads.empty());
  ASSERT_EQ(out.nodal_loads.size(), 1U);
  // The nodal load made from a point load carries id 0, not the 9 of its source, while magnitude
  // and direction pass through unchanged.
  EXPECT_EQ(out.nodal_loads[0], (NodalLoad{0, 13, 1000.0, {0.0, -1.0, 0.0}, LoadType::Force}));
}

// All load cases share one model, so the cuts are the union over cases and over loads and moments.
// Position 0.25 occurs in both cases yet gives a single node, leaving two cuts and three pieces.
TEST(MemberSplitting, CutsAreSharedAcrossCasesAndLoadKinds) {
  KELD doc = beam_among_others();
  LoadCase a = load_case(1);
  a.member_point_loads = {point_load(1, 7, 0.75), point_load(2, 7, 0.25)};
  LoadCase b = load_case(2);
  b.member_point_moments = {point_moment(3, 7, 0.25)};
  b.nodal_loads = {NodalLoad{44, 3, 1.0, {1.0, 0.0, 0.0}, LoadType::Force}};
  doc.analysis.load_cases = {a, b};

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  EXPECT_EQ(split->at(7), (std::vector<SplitPiece>{{21, 0.0, 0.25}, {22, 0.25, 0.75}, {23, 0.75, 1.0}}));
  // Nodes in ascending position.
  EXPECT_NEAR(node_by_id(doc, 13).x, 1.5, kTol);
  // 0.75 of the 6 long member is x = 4.5. The load at 0.75 is listed first, but node ids follow
  // position, so it gets the second id, 14.
  EXPECT_NEAR(node_by_id(doc, 14).x, 4.5, kTol);

  const LoadCase& out_a = doc.analysis.load_cases[0];
  ASSERT_EQ(out_a.nodal_loads.size(), 2U);
  // Nodal loads keep the order of the point loads they come from, 0.75 before 0.25, even though
  // the nodes are numbered by position.
  EXPECT_EQ(out_a.nodal_loads[0].node, 14U);
  EXPECT_EQ(out_a.nodal_loads[1].node, 13U);
  const LoadCase& out_b = doc.analysis.load_cases[1];
  EXPECT_TRUE(out_b.member_point_moments.empty());
  ASSERT_EQ(out_b.nodal_moments.size(), 1U);
  EXPECT_EQ(out_b.nodal_moments[0], (NodalMoment{0, 13, 50.0, {0.0, 0.0, 1.0}, LoadType::Moment}));
  // Existing nodal loads come first.
  ASSERT_EQ(out_b.nodal_loads.size(), 1U);
  EXPECT_EQ(out_b.nodal_loads[0].id, 44U);
}

TEST(MemberSplitting, LoadsAtTheEndsCutNothingAndStillBecomeNodalLoads) {
  KELD doc = beam_among_others();
  LoadCase lc = load_case(1);
  // 1e-9 and 0.999999999 are close enough to an end to count as that end. Cutting there would
  // leave a piece of almost no length.
  lc.member_point_loads = {point_load(1, 7, 0.0), point_load(2, 7, 1e-9), point_load(3, 7, 0.999999999),
                           point_load(4, 7, 1.0)};
  lc.distributed_loads = {DistributedLoad{6, 7, 2.0, {0.0, -1.0, 0.0}, 0.0, 1.0, 2.0}};
  doc.analysis.load_cases = {lc};
  const KELD before = doc;

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  // An empty map means that no member was cut. The loads have still been moved to nodes, so it
  // does not mean that the document is unchanged.
  EXPECT_TRUE(split->empty());
  EXPECT_EQ(doc.model, before.model);
  const LoadCase& out = doc.analysis.load_cases[0];
  EXPECT_EQ(out.distributed_loads, before.analysis.load_cases[0].distributed_loads);
  ASSERT_EQ(out.nodal_loads.size(), 4U);
  // Positions 0 and 1e-9 go to start node 3, the other two to end node 4. Loads that land on the
  // same node stay separate entries and are not summed.
  EXPECT_EQ(out.nodal_loads[0].node, 3U);
  EXPECT_EQ(out.nodal_loads[1].node, 3U);
  EXPECT_EQ(out.nodal_loads[2].node, 4U);
  EXPECT_EQ(out.nodal_loads[3].node, 4U);
}

// Offsets and hinges stay at the member's ends; the new nodes lie between the
// work points, and the whole member's unstressed length is shared out.
TEST(MemberSplitting, EndPropertiesStayAtTheEndsAndLengthIsSharedOut) {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 10, 0, 0)}, {test::member(1, 1, 2)});
  Member& m = doc.model.members[0];
  // The offsets shift the work points to x = 1 and x = 9, leaving a length of 8. The cuts then
  // fall at 1 + 0.25 * 8 = 3 and 1 + 0.75 * 8 = 7; measured between the nodes they would be at 2.5
  // and 7.5.
  m.start_offset = MemberEndOffset{1.0, 0.0, 0.0};
  m.end_offset = MemberEndOffset{-1.0, 0.0, 0.0};
  m.start_hinge = 5;
  m.end_hinge = 6;
  m.member_type = MemberType::Cable;
  m.unstretched_length = 7.9;
  // Pretension and weight are copied whole to each piece, unlike the unstretched length, which is
  // divided by the piece's share: 1.975, 3.95 and 1.975 out of 7.9.
  m.pretension = 1200.0;
  m.weight = 3.0;
  LoadCase lc = load_case(1);
  lc.member_point_loads = {point_load(1, 1, 0.25), point_load(2, 1, 0.75)};
  doc.analysis.load_cases = {lc};

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  // Work points at x = 1 and x = 9.
  EXPECT_NEAR(node_by_id(doc, 3).x, 3.0, kTol);
  EXPECT_NEAR(node_by_id(doc, 4).x, 7.0, kTol);

  ASSERT_EQ(doc.model.members.size(), 3U);
  const Member& first = doc.model.members[0];
  const Member& middle = doc.model.members[1];
  const Member& last = doc.model.members[2];
  // `m` went with the old member list: compare with the value it was given.
  EXPECT_EQ(first.start_offset, (MemberEndOffset{1.0, 0.0, 0.0}));
  EXPECT_EQ(first.start_hinge, std::optional<std::uint32_t>{5});
  EXPECT_FALSE(first.end_offset.has_value());
  EXPECT_FALSE(first.end_hinge.has_value());
  // The middle piece touches neither end of the parent. A hinge or offset repeated here would add
  // a release or a shift inside the member that the model never had.
  EXPECT_FALSE(middle.start_offset || middle.end_offset || middle.start_hinge || middle.end_hinge);
  EXPECT_FALSE(last.start_offset.has_value());
  EXPECT_FALSE(last.start_hinge.has_value());
  EXPECT_EQ(last.end_offset, (MemberEndOffset{-1.0, 0.0, 0.0}));
  EXPECT_EQ(last.end_hinge, std::optional<std::uint32_t>{6});

  double unstretched_total = 0.0;
  for (const Member& piece : doc.model.members) {
    EXPECT_EQ(piece.member_type, MemberType::Cable);
    EXPECT_EQ(piece.pretension, std::optional<double>{1200.0});
    EXPECT_EQ(piece.weight, 3.0);
    unstretched_total += *piece.unstretched_length;
  }
  EXPECT_NEAR(*first.unstretched_length, 7.9 * 0.25, kTol);
  EXPECT_NEAR(*middle.unstretched_length, 7.9 * 0.5, kTol);
  EXPECT_NEAR(*last.unstretched_length, 7.9 * 0.25, kTol);
  EXPECT_NEAR(unstretched_total, 7.9, kTol);
}

TEST(MemberSplitting, MemberSetsAndLineLoadsFollowThePieces) {
  KELD doc = beam_among_others();
  MemberSet set;
  set.id = 1;
  // Member 7 comes second here, so its pieces must replace it at that spot, after 20, rather than
  // be appended or sorted in.
  set.member_ids = {20, 7};
  doc.model.member_sets = {set};
  LoadCase lc = load_case(1);
  lc.member_point_loads = {point_load(1, 7, 0.5)};
  // The load covers 0.2 to 0.8 of the parent and the cut is at 0.5. Fractions are rescaled to each
  // piece: it starts at 0.2 / 0.5 = 0.4 of the first and ends at (0.8 - 0.5) / 0.5 = 0.6 of the
  // second.
  lc.distributed_loads = {DistributedLoad{6, 7, 10.0, {0.0, -1.0, 0.0}, 0.2, 0.8, 10.0}};
  // This load grows linearly from 0 to 12 along the member, so at the cut it is 6. The first piece
  // must run from 0 to 6 and the second from 6 to 12, or the load would jump at the new node. The
  // entry on member 20 is passed through behind them.
  lc.expanded_distributed_loads = {DistributedLoad{0, 7, 0.0, {0.0, -1.0, 0.0}, 0.0, 1.0, 12.0},
                                   DistributedLoad{0, 20, 1.0, {0.0, -1.0, 0.0}, 0.0, 1.0, 1.0}};
  doc.analysis.load_cases = {lc};

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  EXPECT_EQ(doc.model.member_sets[0].member_ids, (std::vector<std::uint32_t>{20, 21, 22}));
  const LoadCase& out = doc.analysis.load_cases[0];
  ASSERT_EQ(out.distributed_loads.size(), 2U);
  EXPECT_EQ(out.distributed_loads[0].member, 21U);
  EXPECT_NEAR(out.distributed_loads[0].start_frac, 0.4, kTol);
  EXPECT_EQ(out.distributed_loads[1].member, 22U);
  EXPECT_NEAR(out.distributed_loads[1].end_frac, 0.6, kTol);
  ASSERT_EQ(out.expanded_distributed_loads.size(), 3U);
  EXPECT_EQ(out.expanded_distributed_loads[0].member, 21U);
  EXPECT_NEAR(out.expanded_distributed_loads[0].end_magnitude, 6.0, kTol);
  EXPECT_EQ(out.expanded_distributed_loads[1].member, 22U);
  EXPECT_NEAR(out.expanded_distributed_loads[1].magnitude, 6.0, kTol);
  EXPECT_EQ(out.expanded_distributed_loads[2].member, 20U);
}

// A load in local axes is turned by the parent member's axes: member 7 runs
// along global X, and rolled by 90° its local y is global Z.
TEST(MemberSplitting, LocalPointLoadTurnsIntoGlobalAxes) {
  KELD doc = beam_among_others();
  doc.model.members[0].rotation_angle = M_PI / 2.0;  // local y → global Z
  LoadCase lc = load_case(1);
  // Both loads have the same vector and position and differ just in their axes, so any difference
  // between the resulting nodal loads comes from the rotation.
  lc.member_point_loads = {point_load(1, 7, 0.5, {0.0, -1.0, 0.0}, LoadAxes::Local),
                           point_load(2, 7, 0.5, {0.0, -1.0, 0.0}, LoadAxes::Global)};
  doc.analysis.load_cases = {lc};

  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value()) << split.error();
  const auto& loads = doc.analysis.load_cases[0].nodal_loads;
  ASSERT_EQ(loads.size(), 2U);
  // Local -y becomes global -Z. The tolerance is needed because the cosine of a rounded pi / 2 is
  // not exactly zero; the global load below is not rotated and must match exactly.
  EXPECT_NEAR(loads[0].direction[0], 0.0, kTol);
  EXPECT_NEAR(loads[0].direction[1], 0.0, kTol);
  EXPECT_NEAR(loads[0].direction[2], -1.0, kTol);
  EXPECT_EQ(loads[1].direction, (std::array<double, 3>{0.0, -1.0, 0.0}));
}

TEST(MemberSplitting, BrokenReferencesAreReportedAndLeaveTheModelAlone) {
  struct Case {
    const char* what;
    std::vector<MemberPointLoad> loads;
    std::vector<MemberPointMoment> moments;
    std::string error;
  };
  // NaN compares false with every position, so it can neither be taken for an end nor be matched
  // to a cut, and has to end in an error of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first row puts a valid load ahead of the broken one. It shows that a failure found later
  // in the list leaves no cut and no nodal load behind from the earlier entry.
  const std::vector<Case> cases{
      {"load on a missing member", {point_load(4, 7, 0.5), point_load(5, 99, 0.5)}, {},
       "MemberPointLoad 5 references missing member 99"},
      {"moment on a missing member", {}, {point_moment(6, 98, 0.5)},
       "MemberPointMoment 6 references missing member 98"},
      {"load at no number", {point_load(8, 7, nan)}, {},
       "No split node available for MemberPointLoad 8 on member 7 at position NaN"},
      {"moment at no number", {}, {point_moment(9, 7, nan)},
       "No split node available for MemberPointMoment 9 on member 7 at position NaN"},
  };
  for (const Case& c : cases) {
    KELD doc = beam_among_others();
    LoadCase lc = load_case(1);
    lc.member_point_loads = c.loads;
    lc.member_point_moments = c.moments;
    doc.analysis.load_cases = {lc};
    const KELD before = doc;
    const auto split = split_members_for_point_loads(doc);
    // A failed ASSERT leaves the whole test, so later rows would not run; the row's label tells
    // which one stopped it.
    ASSERT_FALSE(split.has_value()) << c.what;
    EXPECT_EQ(split.error(), c.error) << c.what;
    EXPECT_EQ(doc.model, before.model) << c.what;
    // (NaN positions compare unequal, so the loads are counted.)
    const LoadCase& out = doc.analysis.load_cases[0];
    EXPECT_EQ(out.member_point_loads.size(), c.loads.size()) << c.what;
    EXPECT_EQ(out.member_point_moments.size(), c.moments.size()) << c.what;
    EXPECT_TRUE(out.nodal_loads.empty() && out.nodal_moments.empty()) << c.what;
  }
}

// A load in local axes on a member that has none (its offsets bring its
// ends together) is refused naming both; the model is left as it was.
TEST(MemberSplitting, ALoadInTheLocalAxesOfAMemberWithoutAxesIsRefused) {
  KELD doc = beam_among_others();
  doc.model.members[0].member_type = MemberType::Truss;
  // The offset of -6 moves the end work point from x = 6 back to x = 0, onto the start, although
  // nodes 3 and 4 themselves stay 6 apart.
  doc.model.members[0].end_offset = MemberEndOffset{-6.0, 0.0, 0.0};
  LoadCase lc = load_case(1);
  // Load 2 is in global axes and needs no member axes, so the refusal must name load 3 even though
  // load 2 comes first.
  lc.member_point_loads = {point_load(2, 7, 0.5), point_load(3, 7, 0.25, {0.0, -1.0, 0.0}, LoadAxes::Local)};
  doc.analysis.load_cases = {lc};
  const KELD before = doc;
  const auto split = split_members_for_point_loads(doc);
  ASSERT_FALSE(split.has_value());
  EXPECT_EQ(split.error(),
            "MemberPointLoad 3 is given in the local axes of member 7, which has none. Member 7 (Truss) from node 3 "
            "to node 4: Start and end nodes are the same or too close to define a direction. Its work points, its "
            "nodes moved by its end offsets, lie within 1e-12 m of each other: a member needs two distinct ends.");
  EXPECT_EQ(doc.model, before.model);
  EXPECT_TRUE(doc.analysis.load_cases[0].nodal_loads.empty());
}

// New ids must not wrap past the 32-bit range onto existing nodes and members.
TEST(MemberSplitting, NewIdsBeyondTheIdRangeAreRefused) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  {
    // The largest node id is already the last 32-bit value. The next one would wrap to 0, so not
    // even the single node needed here can be numbered.
    KELD doc = test::document({test::node(1, 0, 0, 0), test::node(kMax, 6, 0, 0)}, {test::member(7, 1, kMax)});
    LoadCase lc = load_case(1);
    lc.member_point_loads = {point_load(1, 7, 0.5)};
    doc.analysis.load_cases = {lc};
    const auto split = split_members_for_point_loads(doc);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error(),
              "Cannot split members at point loads: 1 new node(s) would need ids above the largest node id "
              "4294967295");
    EXPECT_EQ(doc.model.nodes.size(), 2U);
  }
  {
    // Two pieces need two ids above kMax - 1, and just kMax is left. The parent's own id does not
    // count as free, although the parent would disappear.
    KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 6, 0, 0)}, {test::member(kMax - 1, 1, 2)});
    LoadCase lc = load_case(1);
    lc.member_point_loads = {point_load(1, kMax - 1, 0.5)};
    doc.analysis.load_cases = {lc};
    EXPECT_FALSE(split_members_for_point_loads(doc).has_value());
    // One piece fewer fits exactly.
    doc.model.members[0].id = kMax - 2;
    // The load has to follow the member's new id, or the call would fail for a missing member
    // instead. The same document can be used again because the refused call left its point load in
    // place.
    doc.analysis.load_cases[0].member_point_loads[0].member = kMax - 2;
    const auto split = split_members_for_point_loads(doc);
    ASSERT_TRUE(split.has_value()) << split.error();
    EXPECT_EQ(split->at(kMax - 2), (std::vector<SplitPiece>{{kMax - 1, 0.0, 0.5}, {kMax, 0.5, 1.0}}));
  }
}

// Without members the call succeeds and does nothing: the load naming absent member 7 stays a
// point load and raises no error, unlike a missing member in a model that has others.
TEST(MemberSplitting, ModelWithoutMembersIsLeftAlone) {
  KELD doc = test::document({test::node(1)}, {});
  LoadCase lc = load_case(1);
  lc.member_point_loads = {point_load(1, 7, 0.5)};
  doc.analysis.load_cases = {lc};
  const KELD before = doc;
  const auto split = split_members_for_point_loads(doc);
  ASSERT_TRUE(split.has_value());
  EXPECT_TRUE(split->empty());
  EXPECT_EQ(doc.analysis.load_cases, before.analysis.load_cases);
}

}  // namespace member_splitting_test
}  // namespace keld::results
