// Reading a reaction vector per supported node.
#include "analysis/reactions/reaction_nodes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/builders.h"

namespace keld::reactions {
namespace reaction_nodes_test {

using test::document;
using test::member;
using test::node;

Eigen::VectorXd ramp(Eigen::Index n) { return Eigen::VectorXd::LinSpaced(n, 0.0, static_cast<double>(n - 1)); }

// Every node of the list that names a support gets an entry, defined
// support or not; the location is the first node's with that id; a later
// node with the same id replaces the entry.
TEST(ReactionNodes, EntriesPerSupportedNode) {
  KELD doc = document({node(1, 1.0, 2.0, 3.0), node(2), node(3, 5.0), node(3, 9.0)}, {});
  NodalSupport s;
  s.id = 4;
  doc.model.nodal_supports = {s};
  doc.model.nodes[0].nodal_support = 4;
  doc.model.nodes[2].nodal_support = 4;
  doc.model.nodes[3].nodal_support = 8;  // undefined, and a repeated id
  const Eigen::VectorXd r = ramp(21);

  const auto out = extract_reaction_nodes(doc, r);
  ASSERT_EQ(out.size(), 2U);
  const ReactionNodeResult& first = out.at(1);
  EXPECT_EQ(first.nodal_forces, (NodeForces{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(first.location, (NodeLocation{1.0, 2.0, 3.0}));
  EXPECT_EQ(first.support_id, 4U);
  const ReactionNodeResult& third = out.at(3);
  EXPECT_EQ(third.nodal_forces, (NodeForces{14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(third.location.x, 5.0);
  EXPECT_EQ(third.support_id, 8U);

  EXPECT_TRUE(extract_reaction_nodes(document({}, {}), r).empty());
  // Entries outside the vector are a broken invariant, not a silent read.
  EXPECT_THROW((void)extract_reaction_nodes(doc, r.head(20)), std::out_of_range);
  doc.model.nodes[0].id = 0;
  EXPECT_THROW((void)extract_reaction_nodes(doc, r), std::out_of_range);
}

// Member end nodes in member order, each once, with a defined support and
// six entries inside the vector.
TEST(ReactionNodes, SupportForcesOfMemberNodes) {
  KELD doc = document({node(1), node(2, 1.0), node(3, 2.0), node(4, 3.0), node(5, 4.0)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 3, 6)});
  NodalSupport s;
  s.id = 1;
  doc.model.nodal_supports = {s};
  doc.model.nodes[1].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 1;
  doc.model.nodes[0].nodal_support = 9;  // undefined
  doc.model.nodes[4].nodal_support = 1;  // plate-only or free: not a member node
  const Eigen::VectorXd r = ramp(35);

  const auto out = extract_support_node_forces(doc, r);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out.at(2), (support_utils::SupportReactions{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(out.at(3), (support_utils::SupportReactions{14, 15, 16, 17, 18, 19}));

  // Node 3's sixth entry lies past a short vector: skipped, not read.
  const auto short_r = extract_support_node_forces(doc, r.head(19));
  EXPECT_EQ(short_r.size(), 1U);
  EXPECT_TRUE(short_r.contains(2));
}

}  // namespace reaction_nodes_test
}  // namespace keld::reactions
