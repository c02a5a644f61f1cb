// Member results: JSON forms of the record, its samples and section forces,
// the block accessors and the internal-force series.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/maps.h"
#include "models/results/member_result_json.h"
#include "models/results/section_forces_json.h"
#include "support/record_forms.h"

namespace keld {
namespace member_result_test {

using test::Case;
using test::Forms;

// Written forms of NodeForces / NodeDisplacement used below.
const std::string kF1 = R"({"fx":1.0,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,"bw":7.0})";
const std::string kF0 = R"({"fx":0.0,"fy":0.0,"fz":0.0,"mx":0.0,"my":0.0,"mz":0.0,"bw":0.0})";
const std::string kD1 = R"({"dx":0.001,"dy":-0.002,"dz":0.0,"rx":0.1,"ry":0.0,"rz":0.0,"warp":0.0})";

// ---- SectionForce -------------------------------------------------------------

using SectionForceForms = Forms<SectionForce>;
TEST_P(SectionForceForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    SectionForce, SectionForceForms,
    ::testing::Values(
        Case{R"({"forces":{"fx":1,"fy":2,"fz":3,"mx":4,"my":5,"mz":6,"bw":7},"x_frac":0.25})",
             R"({"x_frac":0.25,"forces":)" + kF1 + "}"},
        // Array form, with the forces themselves as an array lacking `bw`.
        Case{R"([0.5,[0,0,0,0,0,0]])", R"({"x_frac":0.5,"forces":)" + kF0 + "}"},
        // A position the engine wrote as null reads back as NaN and is
        // written as null again.
        Case{R"({"x_frac":null,"forces":[0,0,0,0,0,0]})", R"({"x_frac":null,"forces":)" + kF0 + "}"},
        Case{R"({"x_frac":0.5})", "missing field `forces` at line 1 column 14"},
        Case{R"({"forces":[0,0,0,0,0,0]})", "missing field `x_frac` at line 1 column 24"},
        Case{R"([0.5])", "invalid length 1, expected struct SectionForce with 2 elements at line 1 column 5"},
        Case{R"([0.5,[0,0,0,0,0,0],1])", "trailing characters at line 1 column 20"},
        Case{R"({"x_frac":0.5,"x_frac":0.5,"forces":[0,0,0,0,0,0]})",
             "duplicate field `x_frac` at line 1 column 22"},
        Case{R"({"x_frac":"0.5","forces":[0,0,0,0,0,0]})",
             R"(invalid type: string "0.5", expected f64 at line 1 column 15)"},
        Case{"0.5", "invalid type: floating point `0.5`, expected struct SectionForce at line 1 column 3"}));

// ---- MemberDisplacementSample ---------------------------------------------------

using MemberDisplacementSampleForms = Forms<MemberDisplacementSample>;
TEST_P(MemberDisplacementSampleForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    MemberDisplacementSample, MemberDisplacementSampleForms,
    ::testing::Values(
        Case{R"({"displacement":[1,-2,3e-3],"x_frac":0.1})", R"({"x_frac":0.1,"displacement":[1.0,-2.0,0.003]})"},
        Case{R"([1,[0,0,-0.5]])", R"({"x_frac":1.0,"displacement":[0.0,0.0,-0.5]})"},
        // Non-finite components are written as null and read back as NaN.
        Case{R"([0.5,[1,null,3]])", R"({"x_frac":0.5,"displacement":[1.0,null,3.0]})"},
        Case{R"({"x_frac":0.5})", "missing field `displacement` at line 1 column 14"},
        Case{R"({"displacement":[0,0,0]})", "missing field `x_frac` at line 1 column 24"},
        Case{R"([0.5])",
             "invalid length 1, expected struct MemberDisplacementSample with 2 elements at line 1 column 5"},
        // The displacement has only its array form.
        Case{R"({"x_frac":0.5,"displacement":{"x":0,"y":0,"z":0}})",
             "invalid type: map, expected tuple struct Vector3 at line 1 column 29"},
        Case{R"({"x_frac":0.5,"displacement":[0,0]})",
             "invalid length 2, expected tuple struct Vector3 with 3 elements at line 1 column 34"},
        Case{R"({"x_frac":0.5,"displacement":[0,0,0,0]})", "trailing characters at line 1 column 37"},
        Case{R"({"x_frac":0.5,"displacement":null})",
             "invalid type: null, expected tuple struct Vector3 at line 1 column 33"}));

// ---- MemberResult --------------------------------------------------------------

using MemberResultForms = Forms<MemberResult>;
TEST_P(MemberResultForms, ReadsAndWritesOrFails) { check(); }

// Every block present, keys given in reverse order: all fourteen keys are
// written in declaration order.
const std::string kFullReversed =
    R"({"member_displacement_peak":[0.5,[0,0,-0.01]],"member_displacements":[[0,[0,0,0]],[1,[0,0,0]]],)"
    R"("internal_force_series":[[0,[1,2,3,4,5,6,7]]],"section_forces":[[0.5,[0,0,0,0,0,0]]],)"
    R"("local_displacement_end_node":[0.001,-0.002,0,0.1,0,0],"local_displacement_start_node":[0.001,-0.002,0,0.1,0,0],)"
    R"("local_minimums":[1,2,3,4,5,6,7],"local_maximums":[1,2,3,4,5,6,7],"local_end_forces":[1,2,3,4,5,6,7],)"
    R"("local_start_forces":[1,2,3,4,5,6,7],"minimums":[1,2,3,4,5,6,7],"maximums":[1,2,3,4,5,6,7],)"
    R"("end_node_forces":[1,2,3,4,5,6,7],"start_node_forces":[1,2,3,4,5,6,7]})";
const std::string kFullWritten =
    R"({"start_node_forces":)" + kF1 + R"(,"end_node_forces":)" + kF1 + R"(,"maximums":)" + kF1 +
    R"(,"minimums":)" + kF1 + R"(,"local_start_forces":)" + kF1 + R"(,"local_end_forces":)" + kF1 +
    R"(,"local_maximums":)" + kF1 + R"(,"local_minimums":)" + kF1 + R"(,"local_displacement_start_node":)" +
    kD1 + R"(,"local_displacement_end_node":)" + kD1 + R"(,"section_forces":[{"x_frac":0.5,"forces":)" + kF0 +
    R"(}],"internal_force_series":[{"x_frac":0.0,"forces":)" + kF1 +
    R"(}],"member_displacements":[{"x_frac":0.0,"displacement":[0.0,0.0,0.0]},{"x_frac":1.0,"displacement":[0.0,0.0,0.0]}])"
    R"(,"member_displacement_peak":{"x_frac":0.5,"displacement":[0.0,0.0,-0.01]}})";
// Without a deflected shape: twelve keys.
const std::string kTwelveWritten =
    R"({"start_node_forces":)" + kF1 + R"(,"end_node_forces":)" + kF1 + R"(,"maximums":)" + kF1 +
    R"(,"minimums":)" + kF1 + R"(,"local_start_forces":)" + kF1 + R"(,"local_end_forces":)" + kF1 +
    R"(,"local_maximums":)" + kF1 + R"(,"local_minimums":)" + kF1 + R"(,"local_displacement_start_node":)" +
    kD1 + R"(,"local_displacement_end_node":)" + kD1 + R"(,"section_forces":[],"internal_force_series":[]})";
const std::string kF1Array = "[1,2,3,4,5,6,7]";
const std::string kD1Array = "[0.001,-0.002,0,0.1,0,0]";
const std::string kTenBlocks = kF1Array + "," + kF1Array + "," + kF1Array + "," + kF1Array + "," + kF1Array +
                               "," + kF1Array + "," + kF1Array + "," + kF1Array + "," + kD1Array + "," + kD1Array;

INSTANTIATE_TEST_SUITE_P(
    MemberResult, MemberResultForms,
    ::testing::Values(
        Case{kFullReversed, kFullWritten},
        // Array form with all fourteen values.
        Case{"[" + kTenBlocks + R"(,[[0.5,[0,0,0,0,0,0]]],[[0,[1,2,3,4,5,6,7]]],[[0,[0,0,0]],[1,[0,0,0]]],[0.5,[0,0,-0.01]]])",
             kFullWritten},
        // Array form stopping after section_forces, and an explicitly empty
        // deflected shape: neither is written.
        Case{"[" + kTenBlocks + ",[]]", kTwelveWritten},
        Case{"[" + kTenBlocks + ",[],[],[],null]", kTwelveWritten},
        // No block: exactly the two section-force lists.
        Case{R"({"section_forces":[]})", R"({"section_forces":[],"internal_force_series":[]})"},
        Case{R"({"internal_force_series":[],"section_forces":[],"member_displacements":[],"member_displacement_peak":null})",
             R"({"section_forces":[],"internal_force_series":[]})"},
        Case{R"([null,null,null,null,null,null,null,null,null,null,[]])",
             R"({"section_forces":[],"internal_force_series":[]})"},
        // A null block reads as none and is left out; undeclared keys skipped.
        Case{R"({"start_node_forces":null,"section_forces":[],"Start_node_forces":[1,2,3,4,5,6],"x":{"a":[]}})",
             R"({"section_forces":[],"internal_force_series":[]})"},
        Case{R"({"end_node_forces":[1,2,3,4,5,6,7],"section_forces":[]})",
             R"({"end_node_forces":)" + kF1 + R"(,"section_forces":[],"internal_force_series":[]})"},
        // NaN forces written as null read back.
        Case{R"({"section_forces":[[null,[null,0,0,0,0,0,null]]]})",
             R"({"section_forces":[{"x_frac":null,"forces":{"fx":null,"fy":0.0,"fz":0.0,"mx":0.0,"my":0.0,"mz":0.0,"bw":null}}],"internal_force_series":[]})"},
        // section_forces is the only required key.
        Case{"{}", "missing field `section_forces` at line 1 column 2"},
        Case{R"({"internal_force_series":[]})", "missing field `section_forces` at line 1 column 28"},
        Case{"[]", "invalid length 10, expected struct MemberResult with 14 elements at line 1 column 2"},
        Case{R"([null,null,null])", "invalid length 10, expected struct MemberResult with 14 elements at line 1 column 16"},
        Case{R"([null,null,null,null,null,null,null,null,null,null])",
             "invalid length 10, expected struct MemberResult with 14 elements at line 1 column 51"},
        Case{R"([null,null,null,null,null,null,null,null,null,null,[],[],[],null,1])",
             "trailing characters at line 1 column 66"},
        // Null is no list.
        Case{R"({"section_forces":null})", "invalid type: null, expected a sequence at line 1 column 22"},
        Case{R"({"section_forces":[],"internal_force_series":null})",
             "invalid type: null, expected a sequence at line 1 column 49"},
        Case{R"({"section_forces":[],"member_displacements":null})",
             "invalid type: null, expected a sequence at line 1 column 48"},
        Case{R"({"section_forces":[],"section_forces":[]})", "duplicate field `section_forces` at line 1 column 37"},
        Case{R"({"maximums":null,"section_forces":[],"maximums":[1,2,3,4,5,6]})",
             "duplicate field `maximums` at line 1 column 47"},
        // A block is read by its own record's reader.
        Case{R"({"start_node_forces":[1,2,3,4],"section_forces":[]})",
             "invalid length 4, expected struct NodeForces with 7 elements at line 1 column 30"},
        Case{R"({"local_displacement_end_node":{"dx":0},"section_forces":[]})",
             "missing field `dy` at line 1 column 39"},
        Case{"true", "invalid type: boolean `true`, expected struct MemberResult at line 1 column 4"}));

TEST(MemberResultMap, LaterRecordOfARepeatedMemberIdWins) {
  using Map = std::map<std::uint32_t, MemberResult>;
  const auto r = json::from_text<Map>(
      R"({"10":{"section_forces":[]},"9":{"section_forces":[],"maximums":[1,2,3,4,5,6,7]},)"
      R"("10":{"section_forces":[[0.5,[0,0,0,0,0,0]]]}})");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  ASSERT_EQ(r->size(), 2U);
  EXPECT_EQ(r->at(10).section_forces().size(), 1U);
  EXPECT_EQ(json::to_text(*r),
            R"({"9":{"maximums":)" + kF1 + R"(,"section_forces":[],"internal_force_series":[]},)"
            R"("10":{"section_forces":[{"x_frac":0.5,"forces":)" + kF0 + R"(}],"internal_force_series":[]}})");
}

// ---- accessors ------------------------------------------------------------------

// Each accessor returns its own block, and throws naming that block when it
// is absent.
TEST(MemberResultAccessors, EachReturnsItsOwnBlockOrThrows) {
  struct ForceBlock {
    const char* key;
    MemberBlock block;
    const NodeForces& (MemberResult::*get)() const;
    const NodeForces* (MemberResult::*find)() const;
  };
  const ForceBlock force_blocks[] = {
      {"start_node_forces", MemberBlock::StartNodeForces, &MemberResult::start_node_forces,
       &MemberResult::start_node_forces_block},
      {"end_node_forces", MemberBlock::EndNodeForces, &MemberResult::end_node_forces,
       &MemberResult::end_node_forces_block},
      {"maximums", MemberBlock::Maximums, &MemberResult::maximums, &MemberResult::maximums_block},
      {"minimums", MemberBlock::Minimums, &MemberResult::minimums, &MemberResult::minimums_block},
      {"local_start_forces", MemberBlock::LocalStartForces, &MemberResult::local_start_forces,
       &MemberResult::local_start_forces_block},
      {"local_end_forces", MemberBlock::LocalEndForces, &MemberResult::local_end_forces,
       &MemberResult::local_end_forces_block},
      {"local_maximums", MemberBlock::LocalMaximums, &MemberResult::local_maximums,
       &MemberResult::local_maximums_block},
      {"local_minimums", MemberBlock::LocalMinimums, &MemberResult::local_minimums,
       &MemberResult::local_minimums_block},
  };
  struct DisplacementBlock {
    const char* key;
    MemberBlock block;
    const NodeDisplacement& (MemberResult::*get)() const;
    const NodeDisplacement* (MemberResult::*find)() const;
  };
  const DisplacementBlock displacement_blocks[] = {
      {"local_displacement_start_node", MemberBlock::LocalDisplacementStartNode,
       &MemberResult::local_displacement_start_node, &MemberResult::local_displacement_start_node_block},
      {"local_displacement_end_node", MemberBlock::LocalDisplacementEndNode,
       &MemberResult::local_displacement_end_node, &MemberResult::local_displacement_end_node_block},
  };

  // A record with every block present and each holding a distinct value.
  MemberResult full;
  double tag = 1.0;
  for (const auto& b : force_blocks) full.blocks.set_forces(b.block, NodeForces{tag++, 0, 0, 0, 0, 0, 0});
  for (const auto& b : displacement_blocks) {
    full.blocks.set_displacement(b.block, NodeDisplacement{tag++, 0, 0, 0, 0, 0, 0});
  }

  const MemberResult empty;
  tag = 1.0;
  for (const auto& b : force_blocks) {
    EXPECT_EQ((full.*b.get)().fx, tag++) << b.key;
    EXPECT_EQ(&(full.*b.get)(), (full.*b.find)()) << b.key;
    EXPECT_EQ((empty.*b.find)(), nullptr) << b.key;
    try {
      (void)(empty.*b.get)();
      ADD_FAILURE() << b.key << ": no exception for an absent block";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("member result has no `") + b.key + "` block");
    }
  }
  for (const auto& b : displacement_blocks) {
    EXPECT_EQ((full.*b.get)().dx, tag++) << b.key;
    EXPECT_EQ(&(full.*b.get)(), (full.*b.find)()) << b.key;
    EXPECT_EQ((empty.*b.find)(), nullptr) << b.key;
    try {
      (void)(empty.*b.get)();
      ADD_FAILURE() << b.key << ": no exception for an absent block";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("member result has no `") + b.key + "` block");
    }
  }
}

// The packed blocks against ten plain optionals under the same sequence of
// sets, overwrites and removals in no particular block order: every block
// reads back its own latest value after each step, through copies, moves and
// shrinking as well. A slot shifted the wrong way on an insert or a removal
// shows as a neighbour's value.
TEST(PackedMemberBlocks, FollowPlainOptionalsThroughSetsAndRemovals) {
  constexpr std::size_t n = kMemberBlockCount;
  std::array<std::optional<NodeForces>, n> plain;
  PackedMemberBlocks packed;
  const auto value = [](std::size_t step) {
    const auto v = static_cast<double>(step);
    return NodeForces{v, -v, 2 * v, 0.5, 0.0, -0.0, v + 0.25};
  };
  const auto displacement_of = [](const NodeForces& f) {
    return NodeDisplacement{f.fx, f.fy, f.fz, f.mx, f.my, f.mz, f.bw};
  };
  const auto same = [&](const PackedMemberBlocks& p) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<MemberBlock>(i);
      if (p.has(b) != plain[i].has_value()) return false;
      if (!plain[i]) {
        if (p.forces(b) != nullptr || p.displacement(b) != nullptr) return false;
        continue;
      }
      ++count;
      const bool displacement = i >= 8;
      if (displacement ? (p.forces(b) != nullptr || !(*p.displacement(b) == displacement_of(*plain[i])))
                       : (p.displacement(b) != nullptr || !(*p.forces(b) == *plain[i]))) {
        return false;
      }
    }
    return p.size() == count && p.empty() == (count == 0);
  };
  // (block, set or remove): fills from the middle outwards, overwrites,
  // removes the first, the last and middle ones, empties and refills.
  const std::pair<std::size_t, bool> steps[] = {
      {5, true}, {2, true}, {9, true}, {0, true}, {7, true}, {5, true}, {3, true}, {8, true}, {1, true},
      {4, true}, {6, true}, {0, false}, {9, false}, {4, false}, {4, false}, {2, true}, {6, false},
      {1, false}, {3, false}, {5, false}, {7, false}, {8, false}, {2, false}, {9, true}, {0, true}};
  std::size_t step = 0;
  for (const auto& [i, set] : steps) {
    ++step;
    const auto b = static_cast<MemberBlock>(i);
    if (set) {
      plain[i] = value(step);
      if (i >= 8) {
        packed.set_displacement(b, displacement_of(*plain[i]));
      } else {
        packed.set_forces(b, *plain[i]);
      }
    } else {
      plain[i].reset();
      packed.erase(b);
    }
    ASSERT_TRUE(same(packed)) << "after step " << step;
    const PackedMemberBlocks copy = packed;
    ASSERT_TRUE(same(copy)) << "copy after step " << step;
    EXPECT_EQ(copy, packed);
    PackedMemberBlocks shrunk = copy;
    shrunk.shrink_to_fit();
    PackedMemberBlocks moved = std::move(shrunk);
    ASSERT_TRUE(same(moved)) << "shrunk and moved after step " << step;
  }
  PackedMemberBlocks other = packed;
  other.set_forces(MemberBlock::StartNodeForces, value(99));
  EXPECT_FALSE(other == packed);
  EXPECT_THROW(packed.set_forces(MemberBlock::LocalDisplacementEndNode, NodeForces{}), std::logic_error);
  EXPECT_THROW(packed.set_displacement(MemberBlock::Maximums, NodeDisplacement{}), std::logic_error);
}

// ---- lists ---------------------------------------------------------------------

// The lists live behind one pointer that exists only while one of them is
// not empty: a result read without lists, or whose lists were all set
// empty, holds none; a copy is deep; held-but-empty equals absent.
TEST(MemberResultLists, HeldOnlyWhileOneIsNotEmptyAndCopiedDeeply) {
  MemberResult r;
  EXPECT_FALSE(r.holds_lists());
  EXPECT_TRUE(r.section_forces().empty() && r.internal_force_series().empty() && r.member_displacements().empty());
  EXPECT_FALSE(r.member_displacement_peak().has_value());
  r.set_section_forces({});
  r.set_member_displacement_peak(std::nullopt);
  EXPECT_FALSE(r.holds_lists()) << "setting empty lists allocates nothing";

  r.set_section_forces({{0.5, NodeForces{1, 2, 3, 4, 5, 6, 7}}});
  r.set_member_displacement_peak(MemberDisplacementSample{0.5, {0.0, 0.0, -0.01}});
  ASSERT_TRUE(r.holds_lists());
  MemberResult copy = r;
  copy.edit_section_forces().front().forces.fx = 9.0;
  EXPECT_EQ(r.section_forces().front().forces.fx, 1.0) << "a copy owns its lists";
  EXPECT_NE(copy, r);

  r.set_section_forces({});
  EXPECT_TRUE(r.holds_lists()) << "the peak is still there";
  r.set_member_displacement_peak(std::nullopt);
  EXPECT_FALSE(r.holds_lists()) << "all four empty: the storage goes";

  MemberResult held_empty;
  (void)held_empty.edit_member_displacements();
  EXPECT_TRUE(held_empty.holds_lists());
  EXPECT_EQ(held_empty, MemberResult{});

  // Read from text without lists: none held.
  const auto read = json::from_text<MemberResult>(R"({"section_forces":[],"internal_force_series":[]})");
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->holds_lists());
}

// ---- make_internal_force_series ---------------------------------------------------

bool same_bits(const NodeForces& a, const NodeForces& b) {
  const double av[] = {a.fx, a.fy, a.fz, a.mx, a.my, a.mz, a.bw};
  const double bv[] = {b.fx, b.fy, b.fz, b.mx, b.my, b.mz, b.bw};
  for (int i = 0; i < 7; ++i) {
    if (av[i] != bv[i] || std::signbit(av[i]) != std::signbit(bv[i])) return false;
  }
  return true;
}

TEST(InternalForceSeries, WithoutSamplesHoldsStartAndNegatedEnd) {
  const NodeForces start{1, -2, 3, -4, 5, -6, 7};
  const NodeForces end{5, 0, 0, 0, -2, 0, 0};
  const auto series = MemberResult::make_internal_force_series(start, {}, end);
  ASSERT_EQ(series.size(), 2U);
  EXPECT_EQ(series[0].x_frac, 0.0);
  EXPECT_TRUE(same_bits(series[0].forces, start));
  EXPECT_EQ(series[1].x_frac, 1.0);
  // Every component changes sign, zeros included.
  EXPECT_TRUE(same_bits(series[1].forces, NodeForces{-5, -0.0, -0.0, -0.0, 2, -0.0, -0.0}));
  EXPECT_EQ(json::to_text(series[1]),
            R"({"x_frac":1.0,"forces":{"fx":-5.0,"fy":-0.0,"fz":-0.0,"mx":-0.0,"my":2.0,"mz":-0.0,"bw":-0.0}})");
}

TEST(InternalForceSeries, SamplesStandUnchangedAndInTheirOrderBetweenTheEnds) {
  const NodeForces start{1, 0, 0, 0, 0, 0, 0};
  const NodeForces end{2, 0, 0, 0, 0, 0, 0};
  // Out of order on purpose: the series neither sorts nor checks them.
  const std::vector<SectionForce> samples = {
      {0.75, {3, 0, 0, 0, 0, 0, 0}}, {0.25, {4, 0, 0, 0, 0, 0, 0}}, {0.5, {5, 0, 0, 0, 0, 0, 0}}};
  const auto series = MemberResult::make_internal_force_series(start, samples, end);
  ASSERT_EQ(series.size(), 5U);
  const double x[] = {0.0, 0.75, 0.25, 0.5, 1.0};
  const double fx[] = {1, 3, 4, 5, -2};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(series[i].x_frac, x[i]) << i;
    EXPECT_EQ(series[i].forces.fx, fx[i]) << i;
  }
  EXPECT_EQ(samples.size(), 3U);
  EXPECT_EQ(samples[0].x_frac, 0.75);
}

// A fixed-fixed beam of length L under a uniform load w in local -z. With
// internal forces at x taken as what the part [0, x] passes on to the rest,
// equilibrium of [0, x] gives
//   V(x) = w L / 2 - w x,   M(x) = My_start + x V(0) - w x² / 2,
// and the end forces (those the nodes exert on the member) are
//   start: fz = w L / 2, my = -w L² / 12;   end: fz = w L / 2, my = +w L² / 12.
// The series built from the end forces and the three interior samples must
// follow V and M at all five entries, in particular at x = L where the end
// forces enter negated.
TEST(InternalForceSeries, FollowsTheClosedFormOfAFixedFixedBeamUnderUniformLoad) {
  const double w = 12.0e3;  // N/m
  const double L = 6.0;     // m
  const double my_start = -w * L * L / 12.0;
  auto shear = [&](double x) { return w * L / 2.0 - w * x; };
  auto moment = [&](double x) { return my_start + x * (w * L / 2.0) - w * x * x / 2.0; };

  const NodeForces start{0, 0, w * L / 2.0, 0, my_start, 0, 0};
  const NodeForces end{0, 0, w * L / 2.0, 0, w * L * L / 12.0, 0, 0};
  std::vector<SectionForce> samples;
  for (double xf : {0.25, 0.5, 0.75}) {
    samples.push_back({xf, {0, 0, shear(xf * L), 0, moment(xf * L), 0, 0}});
  }
  const auto series = MemberResult::make_internal_force_series(start, samples, end);

  ASSERT_EQ(series.size(), 5U);
  const double tol_v = 1e-12 * w * L;      // N
  const double tol_m = 1e-12 * w * L * L;  // N·m
  const double expected_x[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double x = series[i].x_frac * L;
    EXPECT_EQ(series[i].x_frac, expected_x[i]);
    EXPECT_NEAR(series[i].forces.fz, shear(x), tol_v) << "x = " << x;
    EXPECT_NEAR(series[i].forces.my, moment(x), tol_m) << "x = " << x;
  }
  // Hogging of w L² / 12 at both fixed ends, sagging of w L² / 24 at midspan.
  EXPECT_NEAR(series.back().forces.my, -w * L * L / 12.0, tol_m);
  EXPECT_NEAR(series[2].forces.my, w * L * L / 24.0, tol_m);
  EXPECT_NEAR(series.back().forces.fz, -w * L / 2.0, tol_v);
}

}  // namespace member_result_test
}  // namespace keld
