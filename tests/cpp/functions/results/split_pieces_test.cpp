/*
 * Checks the steps that cut members into pieces and carry loads over to them. Cut positions are
 * first filtered to the inside of a member and collected without duplicates, then looked up again
 * as nodes by the bit pattern of the position. Distributed loads are replaced by one load for each
 * piece they overlap, with positions rescaled to the piece and magnitudes interpolated at the cut.
 * The last test turns a direction in member axes into global axes.
 */
#include "functions/results/split_pieces.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::results {
namespace split_pieces_test {

constexpr double kTol = 1e-12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Id and direction are fixed so that the recut tests can check that each piece inherits them.
DistributedLoad line_load(std::uint32_t member, double a, double b, double qa, double qb) {
  DistributedLoad l;
  l.id = 5;
  l.member = member;
  l.start_frac = a;
  l.end_frac = b;
  l.magnitude = qa;
  l.end_magnitude = qb;
  l.direction = {0.0, -1.0, 0.0};
  return l;
}

// The ends carry a margin of about 1e-9: 1e-9 itself still counts as the end, 2e-9 is already
// inside. NaN must be refused explicitly or by the form of the comparison.
TEST(SplitPieces, InteriorPositionsExcludeTheEndsAndNaN) {
  const std::vector<std::pair<double, bool>> cases{
      {0.0, false}, {1e-9, false},        {0.999999999, false}, {1.0, false}, {-0.5, false},
      {1.5, false}, {kNaN, false},        {2e-9, true},         {0.5, true},  {0.99999999, true}};
  for (const auto& [position, interior] : cases) EXPECT_EQ(is_interior_position(position), interior) << position;
}

// Positions stay in the order they were pushed, 0.5 before 0.25, so a caller that needs them along
// the member has to sort them. Duplicates are judged per member, which is why member 4 gets its
// own 0.5.
TEST(SplitPieces, CutPositionsAreUniqueByBitPattern) {
  CutPositions positions;
  SeenPositions seen;
  push_unique_position(positions, seen, 3, 0.5);
  push_unique_position(positions, seen, 3, 0.25);
  push_unique_position(positions, seen, 3, 0.5);
  push_unique_position(positions, seen, 3, std::nextafter(0.5, 1.0));  // one bit apart: a cut of its own
  push_unique_position(positions, seen, 4, 0.5);                       // another member
  EXPECT_EQ(positions[3], (std::vector<double>{0.5, 0.25, std::nextafter(0.5, 1.0)}));
  EXPECT_EQ(positions[4], (std::vector<double>{0.5}));
}

// Positions within the end margin or beyond an end give the member's own node there. An inside
// position gives a node only if one was registered, so 0.5 yields nothing, and neither does NaN.
TEST(SplitPieces, TargetNodeByPosition) {
  const Member m = test::member(7, 1, 2);
  SplitNodes nodes;
  // The key is the exact bit pattern, so a lookup must use the very double that was stored.
  nodes[7][position_bits(0.25)] = 13;
  const std::vector<std::pair<double, std::optional<std::uint32_t>>> cases{
      {0.0, 1U},   {1e-9, 1U},         {-0.5, 1U},         {0.999999999, 2U}, {1.0, 2U},
      {1.5, 2U},   {0.25, 13U},        {0.5, std::nullopt}, {kNaN, std::nullopt}};
  for (const auto& [position, node] : cases) EXPECT_EQ(target_node_for_position(m, position, nodes), node) << position;
}

// A member cut at 0.5 (pieces 21, 22) and one cut at 0.25 (pieces 31, 32).
SplitMap two_cut_members() {
  SplitMap split;
  split[7] = {{21, 0.0, 0.5}, {22, 0.5, 1.0}};
  split[8] = {{31, 0.0, 0.25}, {32, 0.25, 1.0}};
  return split;
}

TEST(SplitPieces, LineLoadsAreRecutOntoThePiecesTheyOverlap) {
  // Here a and b are fractions of the piece, not of the parent, and qa and qb the magnitudes at
  // those two points.
  struct Expected {
    std::uint32_t member;
    double a, b, qa, qb;
  };
  struct Case {
    const char* what;
    DistributedLoad load;
    std::vector<Expected> pieces;
  };
  // In the first case 0.2 of the parent is 0.2 / 0.5 = 0.4 of piece 21, and 0.8 is (0.8 - 0.5) /
  // 0.5 = 0.6 of piece 22. In the linear case the load reaches 12 · 0.25 = 3 at the cut, which
  // ends one piece and starts the next. A load that only touches the cut leaves no zero-length
  // load on piece 22.
  const std::vector<Case> cases{
      {"partial uniform load across the cut", line_load(7, 0.2, 0.8, 10.0, 10.0),
       {{21, 0.4, 1.0, 10.0, 10.0}, {22, 0.0, 0.6, 10.0, 10.0}}},
      {"load on the first half only", line_load(7, 0.0, 0.4, 10.0, 10.0), {{21, 0.0, 0.8, 10.0, 10.0}}},
      {"linear load over the whole member", line_load(8, 0.0, 1.0, 0.0, 12.0),
       {{31, 0.0, 1.0, 0.0, 3.0}, {32, 0.0, 1.0, 3.0, 12.0}}},
      {"load ending exactly at the cut", line_load(7, 0.1, 0.5, 2.0, 6.0), {{21, 0.2, 1.0, 2.0, 6.0}}},
      {"load of no length", line_load(7, 0.3, 0.3, 1.0, 1.0), {}},
      {"load on a member that was not cut", line_load(9, 0.2, 0.7, 1.0, 2.0), {{9, 0.2, 0.7, 1.0, 2.0}}},
  };
  const SplitMap split = two_cut_members();
  for (const Case& c : cases) {
    std::vector<DistributedLoad> loads{c.load};
    split_distributed_loads(loads, split);
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(loads.size(), c.pieces.size()) << c.what;
    for (std::size_t i = 0; i < loads.size(); ++i) {
      EXPECT_EQ(loads[i].member, c.pieces[i].member) << c.what;
      EXPECT_NEAR(loads[i].start_frac, c.pieces[i].a, kTol) << c.what;
      EXPECT_NEAR(loads[i].end_frac, c.pieces[i].b, kTol) << c.what;
      EXPECT_NEAR(loads[i].magnitude, c.pieces[i].qa, kTol) << c.what;
      EXPECT_NEAR(loads[i].end_magnitude, c.pieces[i].qb, kTol) << c.what;
      EXPECT_EQ(loads[i].id, 5U) << c.what;
      EXPECT_EQ(loads[i].direction, c.load.direction) << c.what;
    }
  }
}

// The total load is kept, and the pieces replace their load at its place.
TEST(SplitPieces, RecutLoadsKeepTheirTotalAndTheirPlaceInTheList) {
  // The middle load falls from 4 to -2 over 0.8, so at the cut it is 4 - 7.5 · 0.15 = 2.875. The
  // sign change lies in the second piece.
  std::vector<DistributedLoad> loads{line_load(9, 0.0, 1.0, 1.0, 1.0), line_load(8, 0.1, 0.9, 4.0, -2.0),
                                     line_load(9, 0.0, 0.5, 3.0, 3.0)};
  split_distributed_loads(loads, two_cut_members());
  ASSERT_EQ(loads.size(), 4U);
  EXPECT_EQ(loads[0].member, 9U);
  EXPECT_EQ(loads[1].member, 31U);
  EXPECT_EQ(loads[2].member, 32U);
  EXPECT_EQ(loads[3].member, 9U);
  // Resultant as a fraction of the parent length: ∫ q dξ over each piece.
  const double whole = 0.5 * (4.0 - 2.0) * 0.8;
  // The factors 0.25 and 0.75 turn piece fractions back into parent fractions: 0.515625 + 0.284375
  // = 0.8.
  const double first = 0.5 * (loads[1].magnitude + loads[1].end_magnitude) *
                       (loads[1].end_frac - loads[1].start_frac) * 0.25;
  const double second = 0.5 * (loads[2].magnitude + loads[2].end_magnitude) *
                        (loads[2].end_frac - loads[2].start_frac) * 0.75;
  EXPECT_NEAR(first + second, whole, kTol);
}

// A member along global X rolled by 90°: local y is global Z, local z is −Y.
TEST(SplitPieces, LocalDirectionTurnsIntoGlobalAxes) {
  std::map<std::uint32_t, Node> nodes{{1, test::node(1, 0, 0, 0)}, {2, test::node(2, 4, 0, 0)}};
  Member m = test::member(7, 1, 2);
  auto d = local_direction_to_global(m, {0.0, -1.0, 0.0}, nodes);
  EXPECT_NEAR(d[0], 0.0, kTol);
  EXPECT_NEAR(d[1], -1.0, kTol);
  EXPECT_NEAR(d[2], 0.0, kTol);
  // The angle is in radians. The cosine of this value is not exactly zero, hence the tolerance on
  // the components.
  m.rotation_angle = M_PI / 2.0;
  d = local_direction_to_global(m, {0.0, -2.0, 0.0}, nodes);  // not normalised
  EXPECT_NEAR(d[0], 0.0, kTol);
  EXPECT_NEAR(d[1], 0.0, kTol);
  EXPECT_NEAR(d[2], -2.0, kTol);
  // The roll turns about the member's own axis, so a direction along it keeps its 3.0.
  d = local_direction_to_global(m, {3.0, 0.0, 0.0}, nodes);
  EXPECT_NEAR(d[0], 3.0, kTol);
}

}  // namespace split_pieces_test
}  // namespace keld::results
