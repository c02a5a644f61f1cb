// The residual row text and the model measures behind it: median member
// length, short-member threshold, element family and model extent.
#include "analysis/second_order/residual_diagnostics.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "support/builders.h"

namespace keld::second_order {
namespace residual_diagnostics_test {

using test::member;
using test::node;

// Members 1..n along x, each starting at the origin node 1.
KELD lengths_document(const std::vector<double>& lengths) {
  std::vector<Node> nodes{node(1)};
  std::vector<Member> members;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 2);
    nodes.push_back(node(id, lengths[i], 0.0, 0.0));
    members.push_back(member(static_cast<std::uint32_t>(i + 1), 1, id));
  }
  return test::document(std::move(nodes), std::move(members));
}

TEST(MedianMemberLength, IsTheUpperMedianOfMeasurableMembers) {
  struct Case {
    std::vector<double> lengths;
    double median;
  };
  const std::vector<Case> cases{
      {{}, 0.0},
      {{7.5}, 7.5},
      {{3.0, 1.0, 2.0}, 2.0},
      {{4.0, 1.0, 3.0, 2.0}, 3.0},  // even count: the upper one
  };
  for (const Case& c : cases) {
    const KELD doc = lengths_document(c.lengths);
    EXPECT_DOUBLE_EQ(median_member_length(doc), c.median) << c.lengths.size() << " members";
    EXPECT_DOUBLE_EQ(short_member_threshold(doc), c.median / 50.0);
  }
  EXPECT_DOUBLE_EQ(short_member_threshold(lengths_document({1.0, 2.0, 3.0})), 0.04);
}

TEST(MedianMemberLength, SkipsMembersWithAMissingNodeAndCountsEveryType) {
  KELD doc = lengths_document({1.0, 2.0, 3.0});
  doc.model.members.push_back(member(10, 1, 99));                   // missing end node
  doc.model.members.push_back(member(11, 98, 2));                   // missing start node
  doc.model.members.push_back(member(12, 1, 4, MemberType::Rigid));  // length 3, counts
  doc.model.members.push_back(member(13, 1, 4, MemberType::Truss));  // length 3, counts
  // Lengths 1, 2, 3, 3, 3: the element at index 2.
  EXPECT_DOUBLE_EQ(median_member_length(doc), 3.0);

  KELD only_missing = test::document({node(1)}, {member(1, 1, 5)});
  EXPECT_EQ(median_member_length(only_missing), 0.0);
  EXPECT_EQ(short_member_threshold(only_missing), 0.0);
}

TEST(ElementFamily, RigidThenShortThenOther) {
  // Threshold 0.04 from the lengths 1, 2, 3; nodes 10/11 are 0.001 apart.
  KELD doc = lengths_document({1.0, 2.0, 3.0});
  doc.model.nodes.push_back(node(10, 0.0, 0.0, 0.0));
  doc.model.nodes.push_back(node(11, 0.001, 0.0, 0.0));
  doc.model.nodes.push_back(node(12, 0.04, 0.0, 0.0));
  doc.model.nodes.push_back(node(13, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0));
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const double threshold = short_member_threshold(doc);
  ASSERT_DOUBLE_EQ(threshold, 0.04);

  struct Case {
    Member m;
    std::uint8_t family;
    const char* what;
  };
  const std::vector<Case> cases{
      {member(20, 10, 11, MemberType::Rigid), 0, "rigid, however short"},
      {member(21, 10, 11), 1, "0.001 below the threshold"},
      {member(22, 10, 11, MemberType::Truss), 1, "any non-rigid type can be short"},
      {member(23, 10, 12), 2, "exactly at the threshold"},
      {member(24, 1, 4), 2, "length 3"},
      {member(25, 10, 77), 2, "a missing node measures as infinite"},
      {member(26, 10, 13), 2, "a length that is not a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(element_family(c.m, context, threshold), c.family) << c.what;

  // Without any measurable member the threshold is 0: nothing is short.
  const KELD empty = test::document({node(1), node(2, 1e-6, 0.0, 0.0)}, {});
  EXPECT_EQ(element_family(member(1, 1, 2), assembly::assembly_context(empty), short_member_threshold(empty)), 2);
}

TEST(DescribeResidualRows, NamesNodeComponentMagnitudeAndMeetingMembers) {
  // Node 3 (DOFs 14..20) is where a rigid link (1-3, length 1), a short
  // member (3-4, length 0.01) and an ordinary member (2-3) meet.
  KELD doc = test::document({node(1), node(2, 0, 1, 0), node(3, 1, 0, 0), node(4, 1.01, 0, 0), node(5, 5, 0, 0)},
                            {member(1, 1, 3, MemberType::Rigid), member(2, 3, 4), member(3, 2, 3), member(4, 4, 5),
                             member(5, 1, 5), member(6, 2, 5)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  ASSERT_EQ(context.layout->number_of_dofs(), 35U);

  Eigen::VectorXd r = Eigen::VectorXd::Zero(35);
  r[15] = -1234.56;  // node 3 UY
  r[6] = 2.5e-7;     // node 1 WARP
  r[0] = 1.0;
  EXPECT_EQ(describe_residual_rows(doc, r, context),
            "node 3 UY |r|=1.235e3 (rigid 1, short 1, other 1); node 1 UX |r|=1.000e0 (rigid 1, short 0, other 1); "
            "node 1 WARP |r|=2.500e-7 (rigid 1, short 0, other 1); node 1 UY |r|=0.000e0 (rigid 1, short 0, other 1); "
            "node 1 UZ |r|=0.000e0 (rigid 1, short 0, other 1); node 1 RX |r|=0.000e0 (rigid 1, short 0, other 1); "
            "node 1 RY |r|=0.000e0 (rigid 1, short 0, other 1); node 1 RZ |r|=0.000e0 (rigid 1, short 0, other 1); "
            "node 2 UX |r|=0.000e0 (rigid 0, short 0, other 2); node 2 UY |r|=0.000e0 (rigid 0, short 0, other 2)");

  // Non-finite magnitudes print as NaN and inf; a NaN row leads.
  Eigen::VectorXd bad = Eigen::VectorXd::Zero(3);
  bad[1] = -std::numeric_limits<double>::infinity();
  bad[2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(describe_residual_rows(doc, bad, context),
            "node 1 UZ |r|=NaN (rigid 1, short 0, other 1); node 1 UY |r|=inf (rigid 1, short 0, other 1); "
            "node 1 UX |r|=0.000e0 (rigid 1, short 0, other 1)");

  EXPECT_EQ(describe_residual_rows(doc, Eigen::VectorXd(), context), "");
}

TEST(DescribeResidualRows, KeepsTheFirstTenOfEqualRowsInIndexOrder) {
  const KELD doc = test::document({node(1), node(2, 1, 0, 0), node(3, 2, 0, 0), node(4, 3, 0, 0)},
                                  {member(1, 1, 2), member(2, 2, 3), member(3, 3, 4)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const std::string text = describe_residual_rows(doc, Eigen::VectorXd::Ones(25), context);
  std::string expected;
  const char* labels[] = {"UX", "UY", "UZ", "RX", "RY", "RZ", "WARP"};
  for (int i = 0; i < 10; ++i) {
    const int node_id = i / 7 + 1;
    const int others = node_id == 1 ? 1 : 2;
    if (i > 0) expected += "; ";
    expected += "node " + std::to_string(node_id) + " " + labels[i % 7] + " |r|=1.000e0 (rigid 0, short 0, other " +
                std::to_string(others) + ")";
  }
  EXPECT_EQ(text, expected);
}

// Extra DOFs (here of a scissor hinge releasing RZ where members 3 and 4
// cross the beam 1–3–2 at node 3) are named by their global index.
TEST(DescribeResidualRows, NamesExtraDofsByIndex) {
  KELD doc = test::document({node(1, 1, 0, 0), node(2, 2, 0, 0), node(3, 3, 0, 0), node(4, 4, 0, 0),
                             node(5, 5, 0, 0)},
                            {member(1, 1, 3), member(2, 3, 2), member(3, 4, 3), member(4, 3, 5)});
  ScissorHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_z = 0.0;
  doc.model.scissor_hinges = {hinge};
  MemberSet set;
  set.id = 1;
  set.member_ids = {3, 4};
  set.scissor_hinge = 1;
  doc.model.member_sets = {set};
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  ASSERT_EQ(context.layout->node_dofs(), 35U);
  ASSERT_EQ(context.layout->number_of_dofs(), 36U);

  Eigen::VectorXd r = Eigen::VectorXd::Zero(36);
  r[35] = 3.0;
  r[20] = -2.0;  // node 3 WARP
  r[7] = 1.0;    // node 2 UX
  const std::string lead =
      "released dof 35 |r|=3.000e0; node 3 WARP |r|=2.000e0 (rigid 0, short 0, other 4); node 2 UX |r|=1.000e0 "
      "(rigid 0, short 0, other 1); node 1 UX |r|=0.000e0";
  const std::string text = describe_residual_rows(doc, r, context);
  EXPECT_EQ(text.substr(0, lead.size()), lead);
  // Three rows: three entries and two separators.
  EXPECT_EQ(describe_residual_rows(doc, r.head(3), context),
            "node 1 UX |r|=0.000e0 (rigid 0, short 0, other 1); node 1 UY |r|=0.000e0 (rigid 0, short 0, other 1); "
            "node 1 UZ |r|=0.000e0 (rigid 0, short 0, other 1)");
}

TEST(ModelExtent, IsTheDiagonalOfTheBoundingBox) {
  EXPECT_EQ(model_extent(std::vector<Node>{}), 0.0);
  EXPECT_EQ(model_extent(std::vector<Node>{node(1, 3, 4, 12)}), 0.0);
  EXPECT_DOUBLE_EQ(model_extent(std::vector<Node>{node(1), node(2, 3, 4, 12)}), 13.0);
  // A coordinate that is not a number is left out of its axis; an axis
  // with no number at all spans nothing rather than an infinite range.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(model_extent(std::vector<Node>{node(1), node(2, 3, 4, 12), node(3, nan, 100, 0)}),
                   std::hypot(3.0, 100.0, 12.0));
  EXPECT_DOUBLE_EQ(model_extent(std::vector<Node>{node(1, nan, 0, 0), node(2, nan, 3, 4)}), 5.0);
}

}  // namespace residual_diagnostics_test
}  // namespace keld::second_order
