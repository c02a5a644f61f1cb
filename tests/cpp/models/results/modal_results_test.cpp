// Modal results: JSON form of the mode shapes and of the record that holds
// them.
#include "models/results/modal_results_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace modal_results_test {

using test::Case;
using test::Forms;

// Written exactly as the writer prints it: each number has a decimal point and warp is present.
// The same text can therefore stand inside both an input and an expected output.
const std::string kDisp = R"({"dx":1.0,"dy":-0.5,"dz":0.0,"rx":0.25,"ry":0.0,"rz":0.0,"warp":0.0})";
// Expected form of node 10. The reordered case below supplies that node with integers and no warp,
// so matching this text shows that 0 is written as 0.0 and that an absent warp is filled in.
const std::string kZero = R"({"dx":0.0,"dy":0.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0})";

// Mode 1 as written: every key in declaration order.
const std::string kMode =
    R"({"mode":1,"eigenvalue":157.91367041742973,"angular_frequency":12.566370614359172,)"
    R"("natural_frequency":2.0,"period":0.5,"modal_mass":3.5,)"
    R"("participation_factors":[1.0,0.0,-2.0,0.0,0.0,0.5],"effective_mass":[0.2857142857142857,0.0,)"
    R"(1.1428571428571428,0.0,0.0,0.07142857142857142],"displacements":{"2":)" +
    kDisp + R"(,"10":)" + kZero + "}}";

using ModeShapeForms = Forms<ModeShape>;
// Each case holds an input text and then either the text written back after reading it or the
// error message that reading must give.
TEST_P(ModeShapeForms, ReadsAndWritesOrFails) { check(); }

// Mode 1's numbers agree with each other, so keep them in step when editing: 12.566 squared is
// 157.91, 12.566 over 2 pi is 2.0, and the period is 1 / 2.0. Each effective mass is the squared
// participation factor over the modal mass, for example (-2)^2 / 3.5 = 1.142857. In the array
// [1,2,3,4] the absent fifth element, period, is taken as none, so the error arises at modal_mass
// and reports length 5, not 4. Duplicate keys are refused at the closing quote of the second key,
// before its value is read.
INSTANTIATE_TEST_SUITE_P(
    ModeShape, ModeShapeForms,
    ::testing::Values(
        Case{kMode, kMode},
        // Keys in another order, node ids given out of numeric order, an
        // undeclared key, a repeated node id keeping the later value.
        Case{R"({"displacements":{"10":{"dx":9,"dy":9,"dz":9,"rx":9,"ry":9,"rz":9},"2":)" + kDisp +
                 R"(,"10":{"dx":0,"dy":0,"dz":0,"rx":0,"ry":0,"rz":0}},"x":[{}],)"
                 R"("effective_mass":[0.2857142857142857,0,1.1428571428571428,0,0,0.07142857142857142],)"
                 R"("participation_factors":[1,0,-2,0,0,0.5],"modal_mass":3.5,"period":0.5,)"
                 R"("natural_frequency":2,"angular_frequency":12.566370614359172,)"
                 R"("eigenvalue":157.91367041742973,"mode":1})",
             kMode},
        // A negative eigenvalue came out as 0: period none, written null,
        // whether the key was absent or null.
        Case{R"({"mode":3,"eigenvalue":0,"angular_frequency":0,"natural_frequency":0,"modal_mass":0,)"
             R"("participation_factors":[0,0,0,0,0,0],"effective_mass":[0,0,0,0,0,0],"displacements":{}})",
             R"({"mode":3,"eigenvalue":0.0,"angular_frequency":0.0,"natural_frequency":0.0,"period":null,)"
             R"("modal_mass":0.0,"participation_factors":[0.0,0.0,0.0,0.0,0.0,0.0],)"
             R"("effective_mass":[0.0,0.0,0.0,0.0,0.0,0.0],"displacements":{}})"},
        Case{R"([3,0,0,0,null,0,[0,0,0,0,0,0],[0,0,0,0,0,0],{}])",
             R"({"mode":3,"eigenvalue":0.0,"angular_frequency":0.0,"natural_frequency":0.0,"period":null,)"
             R"("modal_mass":0.0,"participation_factors":[0.0,0.0,0.0,0.0,0.0,0.0],)"
             R"("effective_mass":[0.0,0.0,0.0,0.0,0.0,0.0],"displacements":{}})"},
        // The engine's null for a non-finite number reads back (as NaN).
        Case{R"([3,null,null,null,null,null,[null,0,0,0,0,0],[0,0,0,0,0,null],{}])",
             R"({"mode":3,"eigenvalue":null,"angular_frequency":null,"natural_frequency":null,"period":null,)"
             R"("modal_mass":null,"participation_factors":[null,0.0,0.0,0.0,0.0,0.0],)"
             R"("effective_mass":[0.0,0.0,0.0,0.0,0.0,null],"displacements":{}})"},
        // Six numbers exactly.
        Case{R"({"participation_factors":[1,2,3,4,5]})",
             "invalid length 5, expected an array of length 6 at line 1 column 36"},
        Case{R"({"participation_factors":[1,2,3,4,5,6,7]})", "trailing characters at line 1 column 39"},
        Case{R"({"effective_mass":{}})", "invalid type: map, expected an array of length 6 at line 1 column 18"},
        // Short arrays: a missing period reads as none first.
        Case{"[1,2,3]", "invalid length 3, expected struct ModeShape with 9 elements at line 1 column 7"},
        Case{"[1,2,3,4]", "invalid length 5, expected struct ModeShape with 9 elements at line 1 column 9"},
        Case{"[1,2,3,4,5,6,[0,0,0,0,0,0],[0,0,0,0,0,0]]",
             "invalid length 8, expected struct ModeShape with 9 elements at line 1 column 41"},
        // Missing keys, in declaration order; period is never missing.
        Case{R"({"mode":1})", "missing field `eigenvalue` at line 1 column 10"},
        Case{R"({"mode":1,"eigenvalue":1,"angular_frequency":1,"natural_frequency":1,"period":1})",
             "missing field `modal_mass` at line 1 column 80"},
        Case{R"({"mode":1,"eigenvalue":1,"angular_frequency":1,"natural_frequency":1,"modal_mass":1,)"
             R"("participation_factors":[0,0,0,0,0,0],"effective_mass":[0,0,0,0,0,0]})",
             "missing field `displacements` at line 1 column 153"},
        Case{R"({"mode":1,"mode":1})", "duplicate field `mode` at line 1 column 16"},
        Case{R"({"period":null,"period":1})", "duplicate field `period` at line 1 column 23"},
        Case{R"({"displacements":{"x":{}}})",
             "invalid value: expected key to be a number in quotes at line 1 column 19"},
        Case{"true", "invalid type: boolean `true`, expected struct ModeShape at line 1 column 4"}));

using ModalResultsForms = Forms<ModalResults>;
// These cases nest the mode text from above inside the outer record, so a change to how a mode is
// written shows up here as well.
TEST_P(ModalResultsForms, ReadsAndWritesOrFails) { check(); }

// The modes list is required while warnings may be left out: [[]] reads as no modes and no
// warnings, but [] fails with length 0. Leaving warnings out is not the same as giving null, which
// is refused for both lists. A warning may come as an object in any key order or as a [code,
// message] pair, and it is written as an object with code first.
INSTANTIATE_TEST_SUITE_P(
    ModalResults, ModalResultsForms,
    ::testing::Values(
        Case{R"({"modes":[]})", R"({"modes":[],"warnings":[]})"},
        Case{"[[]]", R"({"modes":[],"warnings":[]})"},
        Case{R"({"warnings":[{"message":"m","code":"eigen_rigid_links_as_members"}],"modes":[)" + kMode + "]}",
             R"({"modes":[)" + kMode + R"(],"warnings":[{"code":"eigen_rigid_links_as_members","message":"m"}]})"},
        Case{R"([[],[["preload_plates_ignored","p"]]])",
             R"({"modes":[],"warnings":[{"code":"preload_plates_ignored","message":"p"}]})"},
        Case{R"({"warnings":[]})", "missing field `modes` at line 1 column 15"},
        Case{"[]", "invalid length 0, expected struct ModalResults with 2 elements at line 1 column 2"},
        Case{R"({"modes":[],"warnings":null})", "invalid type: null, expected a sequence at line 1 column 27"},
        Case{R"({"modes":null})", "invalid type: null, expected a sequence at line 1 column 13"},
        Case{R"({"modes":[],"modes":[]})", "duplicate field `modes` at line 1 column 19"}));

// Covers the two ways a non-finite number can come back. A plain number returns as NaN, while the
// optional period returns as none, because null is also how an absent period is written.
TEST(ModeShape, NonFiniteValuesAreWrittenAsNullAndReadBack) {
  // The fields left alone here must start at zero, and displacements must start empty, since the
  // expected text below spells out each of them.
  ModeShape m;
  m.mode = 1;
  m.natural_frequency = std::numeric_limits<double>::infinity();
  // This period does hold a value, namely NaN, so the writer has to turn a present but non-finite
  // number into null, not just an empty period.
  m.period = std::numeric_limits<double>::quiet_NaN();
  // Index 5 is the last of the six entries, so the null must appear at the end of the array with
  // the five zeros before it unchanged.
  m.effective_mass[5] = -std::numeric_limits<double>::infinity();
  const std::string text = json::to_text(m);
  EXPECT_EQ(text,
            R"({"mode":1,"eigenvalue":0.0,"angular_frequency":0.0,"natural_frequency":null,"period":null,)"
            R"("modal_mass":0.0,"participation_factors":[0.0,0.0,0.0,0.0,0.0,0.0],)"
            R"("effective_mass":[0.0,0.0,0.0,0.0,0.0,null],"displacements":{}})");
  // Reading yields either a record or an error, so the assertion that follows must pass before the
  // record is used. On failure it prints the reader's message.
  const auto back = json::from_text<ModeShape>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // Infinity does not survive the trip: null carries neither the sign nor the kind of the value,
  // so what went out as infinity is checked as NaN.
  EXPECT_TRUE(std::isnan(back->natural_frequency));
  EXPECT_FALSE(back->period.has_value());
  EXPECT_TRUE(std::isnan(back->effective_mass[5]));
  // Texts are compared, not records, because NaN is unequal to itself. The second writing must
  // match the first even though the period changed from NaN to none in between.
  EXPECT_EQ(json::to_text(*back), text);
}

}  // namespace modal_results_test
}  // namespace keld
