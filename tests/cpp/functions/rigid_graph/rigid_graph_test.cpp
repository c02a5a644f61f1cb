#include "functions/rigid_graph/rigid_graph.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::rigid_graph {
namespace rigid_graph_test {

using test::member;
using test::node;

Model model(std::vector<Node> nodes, std::vector<Member> members) {
  Model m;
  m.nodes = std::move(nodes);
  m.members = std::move(members);
  return m;
}

Node supported(Node n, std::uint32_t support = 1) {
  n.nodal_support = support;
  return n;
}

RigidGraph built(const Model& m) {
  auto g = RigidGraph::build(m);
  EXPECT_TRUE(g.has_value()) << g.error();
  return g.value_or(RigidGraph{});
}

std::string error_of(const Model& m) {
  auto g = RigidGraph::build(m);
  return g ? std::string("(no error)") : g.error();
}

TEST(RigidGraph, ModelWithoutRigidMembersHasNoGroups) {
  const RigidGraph g = built(model({node(1), node(2, 3.0)}, {member(1, 1, 2), member(2, 1, 2, MemberType::Truss)}));
  EXPECT_TRUE(g.edges.empty());
  EXPECT_TRUE(g.masters.empty());
  EXPECT_TRUE(g.group_supports.empty());
}

TEST(RigidGraph, ElasticNodeIsMasterBeforeSmallerId) {
  const RigidGraph g = built(model({node(2, 1.0, 2.0, 3.0), node(5, 4.0, 0.5, -1.0), node(9, 8.0)},
                                   {member(7, 5, 2, MemberType::Rigid), member(8, 5, 9)}));
  EXPECT_EQ(g.masters, std::vector<std::uint32_t>{5});
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0], (RigidEdge{{-3.0, 1.5, 4.0}, 5, 2, 4.0}));
  EXPECT_EQ(g.group_supports, std::vector<std::vector<std::uint32_t>>{{}});
}

TEST(RigidGraph, PlateNodeCountsAsElastic) {
  Model m = model({node(1), node(2, 1.0), node(3, 1.0, 1.0), node(4, 0.0, 1.0)},
                  {member(1, 1, 2, MemberType::Rigid)});
  PlateElement p;
  p.id = 1;
  p.node_ids = {2, 3, 4};
  m.plate_elements = {p};
  EXPECT_EQ(built(m).masters, std::vector<std::uint32_t>{2});
}

TEST(RigidGraph, SupportedNodeIsMasterAndChainIsOrientedFromIt) {
  const RigidGraph g = built(model({node(1), node(2, 1.0), supported(node(3, 1.0, 2.0)), node(4, 9.0)},
                                   {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                                    member(3, 1, 4)}));
  EXPECT_EQ(g.masters, std::vector<std::uint32_t>{3});
  const std::vector<RigidEdge> master_first{{{0.0, -2.0, 0.0}, 3, 2, 2.0}, {{-1.0, 0.0, 0.0}, 2, 1, 1.0}};
  EXPECT_EQ(g.edges, master_first);
  EXPECT_EQ(g.edges_sorted_master_first(), master_first);
  const std::vector<RigidEdge> child_first{master_first[1], master_first[0]};
  EXPECT_EQ(g.edges_sorted_child_first(), child_first);
  EXPECT_EQ(g.group_supports, std::vector<std::vector<std::uint32_t>>{{3}});
  EXPECT_TRUE(g.groups_with_several_supports().empty());
}

TEST(RigidGraph, StarIsBreadthFirstByMemberId) {
  // Master 1 (smallest id, nothing else reaches the group); its links are
  // taken by member id, then the next level.
  const RigidGraph g = built(model({node(1), node(2, 1.0), node(3, 0.0, 1.0), node(4, 0.0, 0.0, 1.0), node(5, 2.0)},
                                   {member(30, 1, 2, MemberType::Rigid), member(10, 3, 1, MemberType::Rigid),
                                    member(20, 2, 5, MemberType::Rigid), member(25, 1, 4, MemberType::Rigid)}));
  ASSERT_EQ(g.edges.size(), 4u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  for (const RigidEdge& e : g.edges) order.emplace_back(e.parent, e.child);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {1, 4}, {1, 2}, {2, 5}}));
}

TEST(RigidGraph, GroupsComeBySmallestNodeId) {
  const RigidGraph g = built(model({node(10), node(11, 1.0), supported(node(8, 5.0)), supported(node(3, 6.0), 2)},
                                   {member(1, 10, 11, MemberType::Rigid), member(2, 8, 3, MemberType::Rigid)}));
  EXPECT_EQ(g.masters, (std::vector<std::uint32_t>{3, 10}));
  EXPECT_EQ(g.group_supports, (std::vector<std::vector<std::uint32_t>>{{3, 8}, {}}));
  ASSERT_EQ(g.edges.size(), 2u);
  EXPECT_EQ(g.edges[0], (RigidEdge{{-1.0, 0.0, 0.0}, 3, 8, 6.0}));
  EXPECT_EQ(g.edges[1], (RigidEdge{{1.0, 0.0, 0.0}, 10, 11, 1.0}));
  using Pair = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
  EXPECT_EQ(g.groups_with_several_supports(), (std::vector<Pair>{{3, {3, 8}}}));
}

TEST(RigidGraph, SeveralSupportsInOneGroup) {
  const RigidGraph g = built(model({supported(node(9, 2.0)), node(7, 1.0), supported(node(6))},
                                   {member(1, 6, 7, MemberType::Rigid), member(2, 7, 9, MemberType::Rigid)}));
  using Pair = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
  EXPECT_EQ(g.groups_with_several_supports(), (std::vector<Pair>{{6, {6, 9}}}));
}

// A link whose hinge releases anything is a stand-in, no part of a rigid
// body: the graph of whole links leaves it out, and a node it reaches
// counts as elastic there; the graph of all links, which the balance of
// the links' forces walks, keeps it. A hinge that releases nothing leaves
// a link whole. A hinged link of zero length is reported either way.
TEST(RigidGraph, HingedLinksAreLeftOutOfTheGraphOfWholeLinks) {
  MemberHinge pin;
  pin.id = 1;
  pin.rotational_release_my = 0.0;
  MemberHinge held;
  held.id = 2;
  Member hinged = member(8, 2, 3, MemberType::Rigid);
  hinged.end_hinge = 1;
  Member whole = member(9, 1, 4, MemberType::Rigid);
  whole.start_hinge = 2;
  Model m = model({node(1), node(2, 1.0), node(3, 2.0), node(4, 0.0, 1.0)},
                  {member(7, 1, 2, MemberType::Rigid), hinged, whole});
  m.member_hinges = {pin, held};

  const RigidGraph all = built(m);
  EXPECT_EQ(all.edges.size(), 3u);
  EXPECT_EQ(all.masters, std::vector<std::uint32_t>{1});
  auto whole_only = RigidGraph::build(m, LinkSet::Whole);
  ASSERT_TRUE(whole_only.has_value()) << whole_only.error();
  // Node 2, which the hinged link reaches, is the master of 1–2–4.
  EXPECT_EQ(whole_only->masters, std::vector<std::uint32_t>{2});
  ASSERT_EQ(whole_only->edges.size(), 2u);
  for (const RigidEdge& e : whole_only->edges) EXPECT_NE(e.child, 3u);

  m.nodes[2] = node(3, 1.0);
  EXPECT_EQ(RigidGraph::build(m, LinkSet::Whole).error(), "Rigid member 8 has zero length.");
}

TEST(RigidGraph, ErrorsNameTheFirstProblem) {
  struct Case {
    const char* what;
    Model m;
    std::string error;
  };
  const std::vector<Case> cases{
      {"closed triangle",
       model({node(1), node(2, 1.0), node(3, 0.0, 1.0)},
             {member(10, 1, 2, MemberType::Rigid), member(11, 2, 3, MemberType::Rigid),
              member(12, 1, 3, MemberType::Rigid)}),
       "Rigid cycle detected involving node 3."},
      {"two parallel members",
       model({node(4), node(6, 1.0)}, {member(1, 4, 6, MemberType::Rigid), member(2, 6, 4, MemberType::Rigid)}),
       "Rigid cycle detected involving node 6."},
      {"member from a node to itself", model({node(4)}, {member(5, 4, 4, MemberType::Rigid)}),
       "Rigid member 5 has zero length."},
      {"coincident nodes", model({node(1, 1.0), node(2, 1.0 + 1e-13)}, {member(3, 1, 2, MemberType::Rigid)}),
       "Rigid member 3 has zero length."},
      {"missing start node", model({node(1)}, {member(8, 4, 1, MemberType::Rigid)}),
       "Node 4 not found for rigid member 8"},
      {"missing end node", model({node(1)}, {member(8, 1, 6, MemberType::Rigid)}),
       "Node 6 not found for rigid member 8"},
      {"member checks before the cycle",
       model({node(1), node(2, 1.0)}, {member(1, 1, 2, MemberType::Rigid), member(2, 2, 1, MemberType::Rigid),
                                       member(3, 1, 1, MemberType::Rigid)}),
       "Rigid member 3 has zero length."},
      {"members in list order",
       model({node(1), node(2, 1.0)}, {member(9, 1, 1, MemberType::Rigid), member(2, 1, 7, MemberType::Rigid)}),
       "Rigid member 9 has zero length."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.m), c.error) << c.what;
}

TEST(RigidGraph, LengthJustAboveTheLimitIsAccepted) {
  // 2e-12 m apart: squared length 4e-24, above the 1e-24 limit.
  EXPECT_TRUE(RigidGraph::build(model({node(1), node(2, 2e-12)}, {member(1, 1, 2, MemberType::Rigid)})).has_value());
}

TEST(RigidGraph, RoundOffOfTheCoordinatesIsNoLever) {
  // Node 2 typed at Y = 0.1 + 0.2 lies 5.5e-17 m off node 1's Y = 0.3:
  // across a 2 m link that is round-off, dropped; 1 mm across it is a lever.
  const RigidGraph round_off =
      built(model({node(1, 0.0, 0.3), node(2, 2.0, 0.1 + 0.2)}, {member(1, 1, 2, MemberType::Rigid)}));
  ASSERT_EQ(round_off.edges.size(), 1u);
  EXPECT_EQ(round_off.edges[0].r, (std::array<double, 3>{2.0, 0.0, 0.0}));
  const RigidGraph real =
      built(model({node(1, 0.0, 0.3), node(2, 2.0, 0.301)}, {member(1, 1, 2, MemberType::Rigid)}));
  EXPECT_EQ(real.edges[0].r, (std::array<double, 3>{2.0, 0.301 - 0.3, 0.0}));
}

TEST(RigidGraph, RoundOffFarFromTheOriginIsNoLever) {
  // A 50 mm link along Y at X = 600 km whose end lies one ulp (1.16e-10 m,
  // 2.3e-9 of the link) off line: round-off of the coordinates, dropped;
  // a real 1e-6 m across it stays. A chain there whose levers cancel to an
  // ulp leaves no lever at its end either.
  const double x = 6e5;
  const double ulp = std::nextafter(x, 1e6) - x;
  const RigidGraph round_off =
      built(model({node(1, x), node(2, x + ulp, 0.05)}, {member(1, 1, 2, MemberType::Rigid)}));
  ASSERT_EQ(round_off.edges.size(), 1u);
  EXPECT_EQ(round_off.edges[0], (RigidEdge{{0.0, 0.05, 0.0}, 1, 2, x + ulp}));
  const RigidGraph real = built(model({node(1, x), node(2, x + 1e-6, 0.05)}, {member(1, 1, 2, MemberType::Rigid)}));
  EXPECT_EQ(real.edges[0].r, (std::array<double, 3>{(x + 1e-6) - x, 0.05, 0.0}));

  const RigidGraph chain = built(model({node(1, x), node(2, x + 0.03, 0.05), node(3, x + ulp, 0.1)},
                                       {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid)}));
  ASSERT_NE(chain.edges[0].r[0] + chain.edges[1].r[0], 0.0);
  EXPECT_EQ(chain.master_levers().at(3), (MasterLever{1, {0.0, 0.1, 0.0}}));
}

TEST(RigidGraph, MasterLeversDropWhatCancelsAlongAChain) {
  // 1 -> 2 -> 3: up by 0.3 and back down to Y = 0.1 + 0.2. Each link's own
  // lever is real; their sum, 5.5e-17 m across Y, is round-off of the
  // 2.09 m path. Node 4 hangs 1 mm off node 1 by a second link.
  const Model m = model({node(1, 0.0, 0.3), node(2, 1.0, 0.6), node(3, 2.0, 0.1 + 0.2), node(4, 0.0, 0.3, 0.001)},
                        {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                         member(3, 1, 4, MemberType::Rigid)});
  const RigidGraph g = built(m);
  ASSERT_EQ(g.masters, std::vector<std::uint32_t>{1});
  ASSERT_NE(g.edges[2].r[1] + g.edges[0].r[1], 0.0);  // the chain does not cancel exactly
  const auto levers = g.master_levers();
  ASSERT_EQ(levers.size(), 4u);
  EXPECT_EQ(levers.at(1), (MasterLever{1, {0.0, 0.0, 0.0}}));
  EXPECT_EQ(levers.at(2), (MasterLever{1, {1.0, 0.6 - 0.3, 0.0}}));
  EXPECT_EQ(levers.at(3), (MasterLever{1, {2.0, 0.0, 0.0}}));
  EXPECT_EQ(levers.at(4), (MasterLever{1, {0.0, 0.0, 0.001}}));
}

}  // namespace rigid_graph_test
}  // namespace keld::rigid_graph
