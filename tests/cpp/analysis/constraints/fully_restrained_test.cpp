// The warning for a model held in every direction at every structural node.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/constraints/fully_restrained.h"
#include "support/builders.h"

namespace keld::constraints {
namespace fully_restrained_test {

using test::member;
using test::node;
using Type = SupportConditionType;

// Two members sharing node 2; all three nodes on support 1, which fixes
// X..RZ.
KELD three_fixed_nodes() {
  KELD doc = test::document({node(1), node(2, 1.0), node(3, 2.0)}, {member(1, 1, 2), member(2, 2, 3)});
  NodalSupport s;
  s.id = 1;
  // Warping is left unset here; the last test sets it to show that it plays no part.
  for (auto* c : {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz}) *c = SupportCondition{Type::Fixed, {}, {}};
  doc.model.nodal_supports = {s};
  // With one support shared by all three nodes, a single edit to nodal_supports[0] changes every
  // node at once.
  for (Node& n : doc.model.nodes) n.nodal_support = 1;
  return doc;
}

TEST(FullyRestrained, WarnsWithTheNodeCount) {
  const auto w = fully_restrained_warning(three_fixed_nodes());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->code, "fully_restrained_model");
  // The count is of distinct nodes: the two members have four ends, but node 2 is shared, so 3.
  EXPECT_EQ(w->message,
            "Every structural degree of freedom is rigidly fixed: all 3 node(s) carrying a member or plate fix X, Y, "
            "Z, RX, RY and RZ. Displacements are therefore zero by construction and only the reactions are "
            "meaningful. If that was not intended, check whether one shared support has been applied to every node.");
}

// Each block starts from a fresh model that does warn and changes one thing, so a failure points
// to one condition.
TEST(FullyRestrained, CasesThatDoNotWarn) {
  {
    KELD doc = three_fixed_nodes();
    // The nodes stay fully fixed, but with no structural node left there is nothing to warn about.
    doc.model.members.clear();
    EXPECT_FALSE(fully_restrained_warning(doc)) << "no members, no plates";
  }
  {
    KELD doc = three_fixed_nodes();
    doc.model.nodal_supports[0].ry = SupportCondition{Type::Spring, 1e6, {}};
    EXPECT_FALSE(fully_restrained_warning(doc)) << "a spring";
  }
  {
    KELD doc = three_fixed_nodes();
    // The type stays Fixed; the mere presence of a curve, even a default one, rules out the
    // warning.
    doc.model.nodal_supports[0].x->stiffness_curve = SupportStiffnessCurve{};
    EXPECT_FALSE(fully_restrained_warning(doc)) << "a fixed component with a curve";
  }
  {
    KELD doc = three_fixed_nodes();
    doc.model.members.push_back(member(3, 3, 9));
    EXPECT_FALSE(fully_restrained_warning(doc)) << "a member's node that does not exist";
  }
  {
    KELD doc = three_fixed_nodes();
    doc.model.nodes[1].nodal_support.reset();
    EXPECT_FALSE(fully_restrained_warning(doc)) << "a node without support";
  }
  {
    KELD doc = three_fixed_nodes();
    // Only support 1 is defined, so the id is set but resolves to nothing.
    doc.model.nodes[1].nodal_support = 5;
    EXPECT_FALSE(fully_restrained_warning(doc)) << "a support id that no support has";
  }
}

TEST(FullyRestrained, AbsentComponentsAndWarpingDoNotMatter) {
  KELD doc = three_fixed_nodes();
  // An absent component counts as fixed, unlike the spring above.
  doc.model.nodal_supports[0].rx.reset();
  doc.model.nodal_supports[0].warping_condition = SupportCondition{Type::Free, {}, {}};
  // A plate adds its nodes to the structural set.
  doc.model.nodes.push_back(node(4, 0.0, 1.0));
  // Without this, node 4 would be an unsupported structural node and suppress the warning.
  doc.model.nodes.back().nodal_support = 1;
  PlateElement p;
  p.id = 1;
  // Nodes 1 and 2 already belong to members, so the union is {1, 2, 3, 4}, hence the 4 below.
  p.node_ids = {1, 2, 4};
  doc.model.plate_elements = {p};
  const auto w = fully_restrained_warning(doc);
  ASSERT_TRUE(w.has_value());
  EXPECT_NE(w->message.find("all 4 node(s)"), std::string::npos);
}

}  // namespace fully_restrained_test
}  // namespace keld::constraints
