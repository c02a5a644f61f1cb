/*
 * Checks rigid_rings on small models whose rings can be read off the link list. The helpers number
 * nodes from 1 and build rigid links between them; a table of cases then compares the rings found
 * with the expected ones and cross-checks RigidGraph::build on the same model.
 */
#include "functions/rigid_graph/rigid_rings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/rigid_graph/rigid_graph.h"
#include "support/builders.h"

namespace keld::rigid_graph {
namespace rigid_rings_test {

using test::member;
using test::node;

Member link(std::uint32_t id, std::uint32_t start, std::uint32_t end) {
  return member(id, start, end, MemberType::Rigid, std::nullopt);
}

Model model(std::uint32_t node_count, std::vector<Member> members) {
  Model m;
  // Nodes lie on the curve y = 0.1 x², so no two coincide and no link between different nodes has
  // zero length; in the table below, build can then fail only on a cycle.
  for (std::uint32_t i = 1; i <= node_count; ++i) m.nodes.push_back(node(i, i, 0.1 * i * i, 0.0));
  m.members = std::move(members);
  return m;
}

// The graph the solvers build fails exactly where rings are found: the
// validation that names rings leaves no cycle for the graph to meet.
TEST(RigidRings, EveryRingNamedByItsLinksInRingOrder) {
  struct Case {
    const char* what;
    Model m;
    // Links start at the ring's smallest id, and nodes[i] is where links[i] is entered: {3, 4, 8,
    // 9} with {6, 7, 4, 5} reads 6–7, 7–4, 4–5, 5–6. The order of the rings counts too.
    std::vector<RigidRing> rings;
  };
  const std::vector<Case> cases{
      {"triangle", model(3, {link(10, 1, 2), link(11, 2, 3), link(12, 1, 3)}), {{{10, 11, 12}, {1, 2, 3}}}},
      {"triangle listed the other way round", model(3, {link(12, 3, 1), link(11, 3, 2), link(10, 2, 1)}),
       {{{10, 11, 12}, {1, 2, 3}}}},
      {"two parallel links", model(6, {link(2, 6, 4), link(1, 4, 6)}), {{{1, 2}, {4, 6}}}},
      {"a ring inside a larger tree, beside beams that close no ring of links",
       model(8, {link(20, 1, 2), link(21, 2, 3), link(22, 3, 4), link(23, 4, 5), link(24, 5, 3), link(25, 2, 6),
                 link(26, 6, 7), member(1, 1, 7), member(2, 5, 8), member(3, 8, 1)}),
       {{{22, 23, 24}, {3, 4, 5}}}},
      {"two separate rings, each named",
       model(7, {link(5, 1, 2), link(6, 2, 3), link(7, 3, 1), link(8, 4, 5), link(9, 5, 6), link(3, 6, 7),
                 link(4, 7, 4)}),
       {{{5, 6, 7}, {1, 2, 3}}, {{3, 4, 8, 9}, {6, 7, 4, 5}}}},
      {"a square with a diagonal: two rings, as many as links to remove",
       model(4, {link(1, 1, 2), link(2, 2, 3), link(3, 3, 4), link(4, 4, 1), link(5, 1, 3)}),
       {{{1, 2, 5}, {1, 2, 3}}, {{3, 4, 5}, {3, 4, 1}}}},
      {"a chain and a star close no ring",
       model(8, {link(1, 1, 2), link(2, 2, 3), link(3, 3, 4), link(4, 5, 6), link(5, 5, 7), link(6, 5, 8)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rigid_rings(c.m), c.rings);
    EXPECT_EQ(RigidGraph::build(c.m).has_value(), c.rings.empty());
  }
}

// Members that validation refuses on their own make no ring here, so that
// one fault is not reported twice.
TEST(RigidRings, MembersRefusedOnTheirOwnCloseNoRing) {
  EXPECT_EQ(rigid_rings(model(2, {link(1, 1, 2), link(2, 2, 2)})), std::vector<RigidRing>{})
      << "a member from a node to itself";
  // Only nodes 1 and 2 exist; with a node 9 the three links would close a triangle.
  EXPECT_EQ(rigid_rings(model(2, {link(1, 1, 2), link(2, 2, 9), link(3, 9, 1)})), std::vector<RigidRing>{})
      << "a ring through a missing node";
}

}  // namespace rigid_rings_test
}  // namespace keld::rigid_graph
