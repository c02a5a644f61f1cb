// Displacement, force, location and reaction records of results.
#include "models/results/node_results_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace node_results_test {

using test::Case;
using test::Forms;

const std::string kZeroDisplacement = R"({"dx":0.0,"dy":0.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0})";

using NodeDisplacementForms = Forms<NodeDisplacement>;
// As a parameterized test, this runs once for each case in the list below, and a failing case does
// not stop the others.
TEST_P(NodeDisplacementForms, ReadsAndWritesOrFails) { check(); }

// Six members are required and warp, the last, is optional, so an array may hold six or seven
// numbers. Five numbers fail with length 5, although the message speaks of 7 elements, and an
// eighth is refused where it starts, at column 16. An absent warp reads as 0.0 but a null warp
// reads as NaN and is written as null again, so the two must stay distinct. Key names are
// case-sensitive: "Warp" is skipped as undeclared, whatever its value.
INSTANTIATE_TEST_SUITE_P(
    NodeDisplacement, NodeDisplacementForms,
    ::testing::Values(
        Case{R"({"dx":1,"dy":2,"dz":3,"rx":4,"ry":5,"rz":6,"warp":7})",
             R"({"dx":1.0,"dy":2.0,"dz":3.0,"rx":4.0,"ry":5.0,"rz":6.0,"warp":7.0})"},
        // warp absent: 0.0; keys in any order; undeclared keys skipped.
        Case{R"({"rz":0,"ry":0,"rx":0,"dz":-0.002,"dy":0,"dx":0,"Warp":{"a":[1]}})",
             R"({"dx":0.0,"dy":0.0,"dz":-0.002,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0})"},
        Case{"[0,0,-0.002,0,0,0]", R"({"dx":0.0,"dy":0.0,"dz":-0.002,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0})"},
        Case{"[0,0,0,0,0,0,1e-7]", R"({"dx":0.0,"dy":0.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":0.0,"warp":1e-7})"},
        // What the engine writes for a value it computed as NaN reads back.
        Case{R"({"dx":null,"dy":0,"dz":0,"rx":0,"ry":0,"rz":0,"warp":null})",
             R"({"dx":null,"dy":0.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":0.0,"warp":null})"},
        Case{R"({"dx":0,"dy":0,"dz":0,"rx":0,"ry":0})", "missing field `rz` at line 1 column 36"},
        Case{R"({"dy":0,"dz":0,"rx":0,"ry":0})", "missing field `dx` at line 1 column 29"},
        Case{R"({"dx":0,"dx":0})", "duplicate field `dx` at line 1 column 12"},
        Case{R"({"dx":0,"dy":0,"dz":0,"rx":0,"ry":0,"rz":0,"warp":0,"warp":0})",
             "duplicate field `warp` at line 1 column 58"},
        Case{R"({"dx":"0","dy":0,"dz":0,"rx":0,"ry":0,"rz":0})",
             R"(invalid type: string "0", expected f64 at line 1 column 9)"},
        Case{"[0,0,0,0,0]", "invalid length 5, expected struct NodeDisplacement with 7 elements at line 1 column 11"},
        Case{"[0,0,0,0,0,0,0,0]", "trailing characters at line 1 column 16"},
        Case{"null", "invalid type: null, expected struct NodeDisplacement at line 1 column 4"},
        Case{"0", "invalid type: integer `0`, expected struct NodeDisplacement at line 1 column 1"}));

using NodeForcesForms = Forms<NodeForces>;
TEST_P(NodeForcesForms, ReadsAndWritesOrFails) { check(); }

// Here bw is the optional last member, and it cannot stand in for another: six keys with bw but
// without mz still fail on mz. The array case with -0.0 and 1e16 pins down number output, where
// the sign of a zero is kept and the large value is written as 1e+16.
INSTANTIATE_TEST_SUITE_P(
    NodeForces, NodeForcesForms,
    ::testing::Values(
        Case{R"({"fx":1,"fy":2,"fz":3,"mx":4,"my":5,"mz":6})",
             R"({"fx":1.0,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,"bw":0.0})"},
        Case{"[1.5,0,0,0,0,-0.0,1e16]", R"({"fx":1.5,"fy":0.0,"fz":0.0,"mx":0.0,"my":0.0,"mz":-0.0,"bw":1e+16})"},
        Case{"[1,2,3,4,5,6]", R"({"fx":1.0,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,"bw":0.0})"},
        Case{R"({"fx":null,"fy":2,"fz":3,"mx":4,"my":5,"mz":6,"bw":null})",
             R"({"fx":null,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,"bw":null})"},
        Case{R"({"fx":1,"fy":2,"fz":3,"mx":4,"my":5,"bw":6})", "missing field `mz` at line 1 column 43"},
        Case{"[1,2,3,4]", "invalid length 4, expected struct NodeForces with 7 elements at line 1 column 9"},
        Case{R"({"fx":1,"fy":2,"fz":3,"mx":4,"my":5,"mz":true})",
             "invalid type: boolean `true`, expected f64 at line 1 column 45"},
        Case{"\"fx\"", R"(invalid type: string "fx", expected struct NodeForces at line 1 column 4)"}));

// Zeros need care here, because negating 0.0 gives -0.0, which compares equal to 0.0 yet is
// written differently.
TEST(NodeForces, NegatedReversesEverySignAndTurnsZerosNegative) {
  // The values follow the member order fx, fy, fz, mx, my, mz, bw, so the two nonzero ones are fx
  // and my.
  const NodeForces f{5.0, 0.0, 0.0, 0.0, -2.0, 0.0, 0.0};
  const NodeForces n = f.negated();
  EXPECT_EQ(n.fx, -5.0);
  EXPECT_EQ(n.my, 2.0);
  // Equality alone would pass for either sign of zero, so signbit is what proves that the zeros
  // were negated too.
  for (const double zero : {n.fy, n.fz, n.mx, n.mz, n.bw}) {
    EXPECT_EQ(zero, 0.0);
    EXPECT_TRUE(std::signbit(zero));
  }
  EXPECT_EQ(json::to_text(n), R"({"fx":-5.0,"fy":-0.0,"fz":-0.0,"mx":-0.0,"my":2.0,"mz":-0.0,"bw":-0.0})");
  // Seven different magnitudes with alternating signs make a skipped or swapped member visible in
  // the comparison below.
  const NodeForces all{1.0, -2.0, 3.0, -4.0, 5.0, -6.0, 7.0};
  EXPECT_EQ(all.negated(), (NodeForces{-1.0, 2.0, -3.0, 4.0, -5.0, 6.0, -7.0}));
  EXPECT_EQ(all.negated().negated(), all);
}

// A value the engine computed as NaN or infinite is written as null and reads
// back as NaN, so that a solved document always reads again.
TEST(ReactionNodeResult, NonFiniteValuesReadBackAsNaN) {
  // Members not set below must default to zero, because the expected text lists them as 0.0.
  ReactionNodeResult r;
  // Between them, the three assignments cover NaN, negative infinity and positive infinity, in
  // both nested records. All three are written as the same null.
  r.nodal_forces.fz = std::nan("");
  r.nodal_forces.bw = -HUGE_VAL;
  r.location.y = HUGE_VAL;
  r.support_id = 3;
  const std::string text = json::to_text(r);
  EXPECT_EQ(text,
            R"({"nodal_forces":{"fx":0.0,"fy":0.0,"fz":null,"mx":0.0,"my":0.0,"mz":0.0,"bw":null},)"
            R"("location":{"X":0.0,"Y":null,"Z":0.0},"support_id":3})");
  // The null values must be accepted inside the nested objects too, not just in a record read on
  // its own.
  const auto back = json::from_text<ReactionNodeResult>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_TRUE(std::isnan(back->nodal_forces.fz));
  EXPECT_TRUE(std::isnan(back->nodal_forces.bw));
  EXPECT_TRUE(std::isnan(back->location.y));
  EXPECT_EQ(back->nodal_forces.fx, 0.0);
  // Once NaN has replaced the infinities the text no longer changes, so a document can be read and
  // written repeatedly with the same result.
  EXPECT_EQ(json::to_text(*back), text);
}

using NodeLocationForms = Forms<NodeLocation>;
TEST_P(NodeLocationForms, ReadsAndWritesOrFails) { check(); }

// All three coordinates are required, and arrays give them in the order X, Y, Z. A missing key is
// reported at the closing brace, column 19 in the lower-case example, since keys may come in any
// order and the reader cannot know sooner.
INSTANTIATE_TEST_SUITE_P(
    NodeLocation, NodeLocationForms,
    ::testing::Values(
        Case{R"({"Z":3,"Y":2,"X":1})", R"({"X":1.0,"Y":2.0,"Z":3.0})"},
        Case{"[1,2,3]", R"({"X":1.0,"Y":2.0,"Z":3.0})"},
        // Lower-case keys are other keys: skipped, and X is missing.
        Case{R"({"x":1,"y":2,"z":3})", "missing field `X` at line 1 column 19"},
        Case{R"({"X":1,"Z":3})", "missing field `Y` at line 1 column 13"},
        Case{"[1,2]", "invalid length 2, expected struct NodeLocation with 3 elements at line 1 column 5"}));

using ReactionNodeResultForms = Forms<ReactionNodeResult>;
TEST_P(ReactionNodeResultForms, ReadsAndWritesOrFails) { check(); }

// Leaves out bw and uses integers, so the expected text differs from it in both respects: bw
// appears as 0.0 and 1 becomes 1.0.
const std::string kForces = R"({"fx":1,"fy":2,"fz":3,"mx":4,"my":5,"mz":6})";
const std::string kReaction =
    R"({"nodal_forces":{"fx":1.0,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,"bw":0.0},)"
    R"("location":{"X":0.0,"Y":1.5,"Z":0.0},"support_id":4})";

// Object and array forms may be mixed freely between levels: an array can hold the forces as an
// object and the location as an array. Unlike the force and coordinate numbers, support_id does
// not accept null, since an unsigned integer has no NaN to stand for it. It also refuses -1.
INSTANTIATE_TEST_SUITE_P(
    ReactionNodeResult, ReactionNodeResultForms,
    ::testing::Values(
        Case{R"({"support_id":4,"location":{"X":0,"Y":1.5,"Z":0},"nodal_forces":)" + kForces + "}", kReaction},
        Case{"[" + kForces + R"(,[0,1.5,0],4])", kReaction},
        Case{"[[1,2,3,4,5,6],[0,1.5,0],4]", kReaction},
        Case{R"({"nodal_forces":)" + kForces + R"(,"support_id":4})", "missing field `location` at line 1 column 75"},
        Case{R"({"location":[0,0,0],"support_id":4})", "missing field `nodal_forces` at line 1 column 35"},
        Case{"[" + kForces + R"(,[0,1.5,0]])",
             "invalid length 2, expected struct ReactionNodeResult with 3 elements at line 1 column 55"},
        Case{R"({"nodal_forces":[1,2,3,4,5,6],"location":[0,0,0],"support_id":-1})",
             "invalid value: integer `-1`, expected u32 at line 1 column 64"},
        Case{R"({"nodal_forces":[1,2,3,4,5,6],"location":{"X":0,"Y":0,"Z":0},"support_id":null})",
             "invalid type: null, expected u32 at line 1 column 78"}));

}  // namespace node_results_test
}  // namespace keld
