/*
 * Checks that results computed for the pieces of a cut member come back as the results of the
 * member itself. The helpers derive the numbers of a piece from one base, so an expected value
 * tells which piece and which block it came from, and the split map says which pieces make up
 * parent 7 and where they lie on it. The merge works on the result map in place: the pieces go,
 * the parent appears, other members stay. Later tests cover the envelope rule, incomplete input,
 * whole bundles and the buckling lists, which name members in vectors instead of a map.
 */
#include "functions/results/split_merge.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace keld::results {
namespace split_merge_test {

// Needed for positions alone, which are scaled onto the parent; forces are copied or negated and
// compared exactly.
constexpr double kTol = 1e-12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seven consecutive values, so one comparison with forces(n) also catches swapped components.
NodeForces forces(double base) { return {base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6}; }

// A piece result with every block filled: its forces are told apart by
// `base`, its section forces sit at 0.25, 0.5 and 0.75 of the piece, and its
// deflected shape has 11 samples from 0 to 1.
MemberResult piece_result(double base) {
  MemberResult r;
  r.set_start_node_forces_block(forces(base));
  r.set_end_node_forces_block(forces(base + 10));
  r.set_maximums_block(forces(base + 20));
  r.set_minimums_block(forces(base - 20));
  r.set_local_start_forces_block(forces(base + 30));
  r.set_local_end_forces_block(forces(base + 40));
  r.set_local_maximums_block(forces(base + 50));
  r.set_local_minimums_block(forces(base - 50));
  // Only dx is set, one apart between the ends: 1000 in the merged result is the start of piece
  // 21, 2001 the end of piece 22.
  r.set_local_displacement_start_node_block(NodeDisplacement{base, 0, 0, 0, 0, 0, 0});
  r.set_local_displacement_end_node_block(NodeDisplacement{base + 1, 0, 0, 0, 0, 0, 0});
  // Quarters are exact in binary, so the bases come out as whole numbers (1025, 1050, 1075 for
  // base 1000) and can be compared with ==.
  for (const double x : {0.25, 0.5, 0.75}) r.edit_section_forces().push_back({x, forces(base + 100 * x)});
  r.set_internal_force_series({{0.0, forces(0)}, {1.0, forces(0)}});  // replaced by the merge
  // The first component holds `base` and so names the piece a merged sample came from.
  for (int k = 0; k <= 10; ++k) r.edit_member_displacements().push_back({k / 10.0, {base, k * 1.0, 0.0}});
  // The same peak in each piece, so the merge meets a tie unless a test replaces one.
  r.set_member_displacement_peak(MemberDisplacementSample{0.4, {0.0, 3.0, 0.0}});
  return r;
}

// A position x on piece 21 lands at 0.5·x of parent 7, one on piece 22 at 0.5 + 0.5·x.
SplitMap cut_at_half() {
  SplitMap split;
  split[7] = {{21, 0.0, 0.5}, {22, 0.5, 1.0}};
  return split;
}

// Member 3 is not in the split map and must pass through. Its base of -1000 would pull the merged
// minimums far below 980 if it leaked into the parent.
std::map<std::uint32_t, MemberResult> two_pieces_and_another() {
  return {{3, piece_result(-1000)}, {21, piece_result(1000)}, {22, piece_result(2000)}};
}

TEST(SplitMerge, PiecesMergeIntoTheirParent) {
  auto results = two_pieces_and_another();
  // A copy, not a reference, because the merge changes the map it came from.
  const MemberResult untouched = results.at(3);
  merge_member_results_map(results, cut_at_half(), true);

  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results.at(3), untouched);
  const MemberResult& m = results.at(7);

  // Start blocks of the first piece, end blocks of the last.
  EXPECT_EQ(m.start_node_forces(), forces(1000));
  EXPECT_EQ(m.local_start_forces(), forces(1030));
  EXPECT_EQ(m.local_displacement_start_node().dx, 1000.0);
  EXPECT_EQ(m.end_node_forces(), forces(2010));
  EXPECT_EQ(m.local_end_forces(), forces(2040));
  EXPECT_EQ(m.local_displacement_end_node().dx, 2001.0);
  // Envelopes over both pieces.
  EXPECT_EQ(m.maximums(), forces(2020));
  // The minimum is 1000 - 20 from the first piece, the maximum above 2000 + 20 from the second, so
  // neither piece alone gives both.
  EXPECT_EQ(m.minimums(), forces(980));
  EXPECT_EQ(m.local_maximums(), forces(2050));
  EXPECT_EQ(m.local_minimums(), forces(950));

  // Section forces on the parent, with both sides of the cut.
  const std::vector<double> x{0.125, 0.25, 0.375, 0.5, 0.5, 0.625, 0.75, 0.875};
  ASSERT_EQ(m.section_forces().size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(m.section_forces()[i].x_frac, x[i], kTol) << i;
  EXPECT_EQ(m.section_forces()[0].forces, forces(1025));
  // An end block has to be negated to read as a section force. At the cut the first piece
  // therefore gives 1040 with its sign turned, and the second its start block 2030 as it stands.
  EXPECT_EQ(m.section_forces()[3].forces, forces(1040).negated());
  EXPECT_EQ(m.section_forces()[4].forces, forces(2030));
  EXPECT_EQ(m.section_forces()[7].forces, forces(2075));

  // The series: parent start, the section forces, parent end negated.
  ASSERT_EQ(m.internal_force_series().size(), 10U);
  // Eight section forces and the parent's two ends make the ten entries.
  EXPECT_EQ(m.internal_force_series().front().x_frac, 0.0);
  EXPECT_EQ(m.internal_force_series().front().forces, forces(1030));
  EXPECT_EQ(m.internal_force_series().back().x_frac, 1.0);
  EXPECT_EQ(m.internal_force_series().back().forces, forces(2040).negated());

  // 11 + 11 samples share the one at the cut.
  ASSERT_EQ(m.member_displacements().size(), 21U);
  for (std::size_t k = 0; k < 21; ++k) EXPECT_NEAR(m.member_displacements()[k].x_frac, k * 0.05, kTol) << k;
  // Sample 10 lies on the cut, where the first piece's copy is kept. The second piece first shows
  // at sample 11, its own sample at 0.1, which is 0.55 of the parent.
  EXPECT_EQ(m.member_displacements()[10].displacement.x, 1000.0);
  EXPECT_EQ(m.member_displacements()[11].displacement.x, 2000.0);

  // Equal peaks: the first piece's stays, at its place on the parent.
  ASSERT_TRUE(m.member_displacement_peak().has_value());
  // 0.4 of the first half is 0.2 of the parent; the second piece's equal peak would sit at 0.7.
  EXPECT_NEAR(m.member_displacement_peak()->x_frac, 0.2, kTol);
}

// The flag governs the series alone: the section forces are still merged, and the series the
// pieces brought along are not handed on.
TEST(SplitMerge, WithoutTheSeriesFlagTheSeriesIsEmpty) {
  auto results = two_pieces_and_another();
  merge_member_results_map(results, cut_at_half(), false);
  EXPECT_TRUE(results.at(7).internal_force_series().empty());
  EXPECT_EQ(results.at(7).section_forces().size(), 8U);
}

TEST(SplitMerge, LargerPeakOfALaterPieceWins) {
  auto results = two_pieces_and_another();
  results.at(22).set_member_displacement_peak(MemberDisplacementSample{0.5, {0.0, 0.0, -3.5}});
  merge_member_results_map(results, cut_at_half(), true);
  ASSERT_TRUE(results.at(7).member_displacement_peak().has_value());
  EXPECT_NEAR(results.at(7).member_displacement_peak()->x_frac, 0.75, kTol);
  EXPECT_EQ(results.at(7).member_displacement_peak()->displacement.z, -3.5);
}

// A NaN on either side gives way to the number on the other, so fz becomes 7 in both directions,
// and mx stays 0 against a NaN in the second argument. A plain comparison with NaN is false and
// would make the outcome depend on the argument order.
TEST(SplitMerge, EnvelopeComponentsThatAreNotNumbersTakeTheOtherPiece) {
  NodeForces a{1, 5, kNaN, 0, 0, 0, 0};
  merge_force_maximums(a, NodeForces{4, 2, 7, kNaN, 0, 0, 0});
  EXPECT_EQ(a.fx, 4.0);
  EXPECT_EQ(a.fy, 5.0);
  EXPECT_EQ(a.fz, 7.0);
  EXPECT_EQ(a.mx, 0.0);
  NodeForces b{1, 5, kNaN, 0, 0, 0, 0};
  merge_force_minimums(b, NodeForces{4, 2, 7, 0, 0, 0, 0});
  EXPECT_EQ(b.fx, 1.0);
  EXPECT_EQ(b.fy, 2.0);
  EXPECT_EQ(b.fz, 7.0);
}

// With piece 22 gone the merge does nothing at all for parent 7: piece 21 stays under its own id
// and no partial parent is written.
TEST(SplitMerge, AParentWithAMissingPieceKeepsThePieces) {
  auto results = two_pieces_and_another();
  results.erase(22);
  const auto before = results;
  merge_member_results_map(results, cut_at_half(), true);
  EXPECT_EQ(results, before);
  EXPECT_FALSE(results.contains(7));
}

// One envelope block and one end block are tried. The map is rebuilt between them so that the
// second throw can only come from the block cleared last.
TEST(SplitMerge, MergingAfterBlocksWereStrippedIsAnInternalError) {
  auto results = two_pieces_and_another();
  results.at(21).set_maximums_block(std::nullopt);
  EXPECT_THROW(merge_member_results_map(results, cut_at_half(), true), std::logic_error);
  results = two_pieces_and_another();
  results.at(21).set_local_end_forces_block(std::nullopt);
  EXPECT_THROW(merge_member_results_map(results, cut_at_half(), true), std::logic_error);
}

TEST(SplitMerge, BundleMergeCoversCasesAndCombinations) {
  ResultsBundle bundle;
  bundle.loadcases["LC1"].member_results = two_pieces_and_another();
  bundle.loadcombinations["CO1"].member_results = two_pieces_and_another();
  merge_split_member_results(bundle, cut_at_half(), true);
  for (const auto* map : {&bundle.loadcases["LC1"].member_results, &bundle.loadcombinations["CO1"].member_results}) {
    EXPECT_TRUE(map->contains(7));
    EXPECT_FALSE(map->contains(21));
    EXPECT_FALSE(map->contains(22));
  }
}

EffectiveLengthValue length_of(double l) { return {l, 1, 2.5, 1000.0}; }

// The two kinds of list merge differently. Effective lengths of pieces 21 and 22 become one entry
// at the place of the first, with 6.0 out of 4.0 and 6.0 about y, and about z the 3.0 that only
// piece 22 has. Hinge rows stay separate and in order, with only their member id changed, since
// they describe different ends.
TEST(SplitMerge, BucklingListsNameTheParent) {
  BucklingResults b;
  b.member_effective_lengths = std::vector<MemberEffectiveLengths>{
      {5, length_of(2.0), std::nullopt},
      {21, length_of(4.0), std::nullopt},
      {22, length_of(6.0), length_of(3.0)},
      {9, std::nullopt, length_of(1.0)},
  };
  b.linearized_hinge_stiffness = std::vector<LinearizedHingeStiffness>{
      {21, MemberEndLabel::Start, HingeDofLabel::My, 10.0}, {22, MemberEndLabel::End, HingeDofLabel::My, 20.0},
      {5, MemberEndLabel::End, HingeDofLabel::Mz, 30.0}};
  remap_split_ids_in_buckling(b, cut_at_half());

  const auto& lengths = *b.member_effective_lengths;
  ASSERT_EQ(lengths.size(), 3U);
  EXPECT_EQ(lengths[0].member_id, 5U);
  EXPECT_EQ(lengths[1].member_id, 7U);
  EXPECT_EQ(lengths[1].about_y, length_of(6.0));
  EXPECT_EQ(lengths[1].about_z, length_of(3.0));
  EXPECT_EQ(lengths[2].member_id, 9U);

  const auto& hinges = *b.linearized_hinge_stiffness;
  ASSERT_EQ(hinges.size(), 3U);
  EXPECT_EQ(hinges[0].member_id, 7U);
  EXPECT_EQ(hinges[1].member_id, 7U);
  EXPECT_EQ(hinges[2].member_id, 5U);
}

}  // namespace split_merge_test
}  // namespace keld::results
