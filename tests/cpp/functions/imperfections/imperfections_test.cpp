// Imperfect geometry: the lean of the whole structure, the bow of member
// sets, and their sum on the unmoved positions for the combinations that
// imperfection cases name.
#include "functions/imperfections/imperfections.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::imperfections {
namespace imperfections_test {

using test::member;
using test::node;

constexpr double kTol = 1e-14;

MemberSet member_set(std::uint32_t id, std::vector<std::uint32_t> members) {
  MemberSet s;
  s.id = id;
  s.member_ids = std::move(members);
  return s;
}

// A column of two members along Y, (0, 0, 0) – (0, 3, 0) – (0, 6, 0), in
// member set 1, and a node 4 at (0, −2, 0) outside it.
KELD column() {
  KELD doc = test::document({node(1, 0, 0, 0), node(2, 0, 3, 0), node(3, 0, 6, 0), node(4, 0, -2, 0)},
                            {member(1, 1, 2), member(2, 2, 3)});
  doc.model.member_sets = {member_set(1, {1, 2})};
  return doc;
}

ImperfectionCase imperfection(std::uint32_t id, std::vector<std::uint32_t> combinations) {
  ImperfectionCase c;
  c.imperfection_case_id = id;
  c.load_combinations = std::move(combinations);
  return c;
}

const SwayImperfection kLean{0.005, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}};

std::array<double, 3> position(const KELD& doc, std::size_t index) {
  const Node& n = doc.model.nodes[index];
  return {n.x, n.y, n.z};
}

void expect_at(const KELD& doc, std::size_t index, std::array<double, 3> expected) {
  const auto p = position(doc, index);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[k], kTol) << "node " << index + 1 << " axis " << k;
}

TEST(ApplyImperfections, SwayLeansEveryNodeByItsHeight) {
  KELD doc = column();
  ImperfectionCase c = imperfection(1, {7});
  c.sway_imperfections = {kLean};
  doc.analysis.imperfection_cases = {c};

  apply_imperfections_for_combination(doc.analysis.imperfection_cases, doc.model, 7);

  // (0, 0, 1) × (0, 1, 0) = (−1, 0, 0): 0.005 × height towards −X.
  expect_at(doc, 0, {0.0, 0.0, 0.0});
  expect_at(doc, 1, {-0.015, 3.0, 0.0});
  expect_at(doc, 2, {-0.03, 6.0, 0.0});
  expect_at(doc, 3, {0.01, -2.0, 0.0});
}

TEST(ApplyImperfections, TranslationBowsTheSetLinearlyFromItsStart) {
  KELD doc = column();
  ImperfectionCase c = imperfection(1, {7});
  c.translation_imperfections = {TranslationImperfection{{1}, 0.02, {2.0, 0.0, 0.0}}};
  doc.analysis.imperfection_cases = {c};

  apply_imperfections_for_combination(doc.analysis.imperfection_cases, doc.model, 7);

  expect_at(doc, 0, {0.0, 0.0, 0.0});
  expect_at(doc, 1, {0.01, 3.0, 0.0});
  expect_at(doc, 2, {0.02, 6.0, 0.0});
  expect_at(doc, 3, {0.0, -2.0, 0.0});  // not in the set
}

// Two cases naming the combination add up, each computed on the geometry as
// read: the bow along the height direction must not raise the heights the
// lean is measured from. A third case names another combination only.
TEST(ApplyImperfections, CasesNamingTheCombinationSuperposeOnTheUnmovedGeometry) {
  KELD doc = column();
  ImperfectionCase bow = imperfection(1, {3, 7});
  bow.translation_imperfections = {TranslationImperfection{{1}, 0.02, {0.0, 1.0, 0.0}}};
  ImperfectionCase lean = imperfection(2, {7});
  lean.sway_imperfections = {kLean};
  ImperfectionCase other = imperfection(3, {3});
  other.sway_imperfections = {SwayImperfection{0.1, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}};
  doc.analysis.imperfection_cases = {bow, lean, other};

  apply_imperfections_for_combination(doc.analysis.imperfection_cases, doc.model, 7);

  expect_at(doc, 1, {-0.015, 3.01, 0.0});
  expect_at(doc, 2, {-0.03, 6.02, 0.0});
  expect_at(doc, 3, {0.01, -2.0, 0.0});
}

TEST(ApplyImperfections, NothingMovesForDegenerateOrMissingInput) {
  const auto moved = [](KELD doc, ImperfectionCase c, std::uint32_t combination) {
    const std::vector<Node> before = doc.model.nodes;
    doc.analysis.imperfection_cases = {std::move(c)};
    apply_imperfections_for_combination(doc.analysis.imperfection_cases, doc.model, combination);
    return doc.model.nodes != before;
  };
  ImperfectionCase lean = imperfection(1, {7});
  lean.sway_imperfections = {kLean};
  EXPECT_FALSE(moved(column(), lean, 8)) << "a combination no case names";

  ImperfectionCase zero_axis = imperfection(1, {7});
  zero_axis.translation_imperfections = {TranslationImperfection{{1}, 0.02, {0.0, 0.0, 0.0}}};
  EXPECT_FALSE(moved(column(), zero_axis, 7)) << "translation axis of length 0";

  ImperfectionCase parallel = imperfection(1, {7});
  parallel.sway_imperfections = {SwayImperfection{0.005, {0.0, 3.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}};
  EXPECT_FALSE(moved(column(), parallel, 7)) << "sway axis along the height direction";

  ImperfectionCase missing = imperfection(1, {7});
  missing.translation_imperfections = {TranslationImperfection{{1, 9}, 0.02, {1.0, 0.0, 0.0}}};
  KELD first_missing = column();
  first_missing.model.member_sets = {member_set(1, {5, 1, 2})};
  EXPECT_FALSE(moved(first_missing, missing, 7)) << "first member of the set missing; set 9 missing";

  KELD point = test::document({node(1, 1, 1, 1), node(2, 1, 1, 1)}, {member(1, 1, 2)});
  point.model.member_sets = {member_set(1, {1})};
  ImperfectionCase bow = imperfection(1, {7});
  bow.translation_imperfections = {TranslationImperfection{{1}, 0.02, {1.0, 0.0, 0.0}}};
  EXPECT_FALSE(moved(point, bow, 7)) << "a set of one member of length 0";
}

TEST(OrderedSetNodes, TakesEachNodeOnceByDistanceFromTheFirstMembersStart) {
  // Members listed out of order along a line: 2 (3–4), 1 (2–3), 9 (absent), 3 (1–2)
  // from x = 6 down to x = 0; the base is node 3, the start of member 2.
  KELD doc = test::document({node(1, 0, 0, 0), node(2, 2, 0, 0), node(3, 6, 0, 0), node(4, 9, 0, 0)},
                            {member(1, 2, 3), member(2, 3, 4), member(3, 1, 2)});
  const MemberSet set = member_set(1, {2, 1, 9, 3});
  MemberMap members;
  for (const Member& m : doc.model.members) members.emplace(m.id, &m);
  PositionMap positions;
  for (const Node& n : doc.model.nodes) positions.emplace(n.id, Position{n.x, n.y, n.z});

  const std::vector<SetNode> nodes = ordered_set_nodes(set, members, positions);
  ASSERT_EQ(nodes.size(), 4U);
  EXPECT_EQ(nodes[0], (SetNode{3, 0.0}));
  EXPECT_EQ(nodes[1], (SetNode{4, 3.0}));
  EXPECT_EQ(nodes[2], (SetNode{2, 4.0}));
  EXPECT_EQ(nodes[3], (SetNode{1, 6.0}));

  // Equal distances keep the order of first appearance; a node without a
  // position is dropped.
  positions.erase(4);
  positions[2] = Position{6, 0, 3};
  positions[1] = Position{6, 3, 0};
  const std::vector<SetNode> ties = ordered_set_nodes(set, members, positions);
  ASSERT_EQ(ties.size(), 3U);
  EXPECT_EQ(ties[0].first, 3U);
  EXPECT_EQ(ties[1].first, 2U);
  EXPECT_EQ(ties[2].first, 1U);
}

}  // namespace imperfections_test
}  // namespace keld::imperfections
