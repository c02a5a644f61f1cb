// Imperfection cases with their sway and translation imperfections: JSON
// forms and the displacement of a node by a sway imperfection.
#include "models/imperfections/imperfection_case_json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace imperfection_case_test {

using test::Case;
using test::Forms;

// Written form with height direction (0,1,0) and reference point at the origin, the values filled
// in when they are absent. The imperfection case suite splices it into its expected texts, so
// changing a default affects both suites. It is a std::string because joining raw literals with
// `+` needs one string operand.
const std::string kSway =
    R"({"magnitude":0.005,"axis":[0.0,0.0,1.0],"height_direction":[0.0,1.0,0.0],"reference_point":[0.0,0.0,0.0]})";

using SwayImperfectionForms = Forms<SwayImperfection>;
TEST_P(SwayImperfectionForms, ReadsAndWritesOrFails) { check(); }

// Magnitude and axis have no default, so `[0.005]` stops at length 1, while `[0.005,[0,0,1]]` is
// complete. Leaving a defaulted key out is fine, but giving it null is an error. Vectors are kept
// as given: the height direction (0,0,2) is written with its length of 2, not scaled to one.
INSTANTIATE_TEST_SUITE_P(
    SwayImperfection, SwayImperfectionForms,
    ::testing::Values(
        // Defaults filled in and written.
        Case{R"({"magnitude":0.005,"axis":[0,0,1]})", kSway},
        Case{R"([0.005,[0,0,1]])", kSway},
        Case{R"({"reference_point":[1,2,3],"height_direction":[0,0,2],"axis":[1,0,0],"magnitude":-0.01,"extra":1})",
             R"({"magnitude":-0.01,"axis":[1.0,0.0,0.0],"height_direction":[0.0,0.0,2.0],"reference_point":[1.0,2.0,3.0]})"},
        Case{R"([0.005,[0,0,1],[1,0,0]])",
             R"({"magnitude":0.005,"axis":[0.0,0.0,1.0],"height_direction":[1.0,0.0,0.0],"reference_point":[0.0,0.0,0.0]})"},
        Case{R"([0.005])", "invalid length 1, expected struct SwayImperfection with 4 elements at line 1 column 7"},
        Case{R"([0.005,[0,0,1],[0,1,0],[0,0,0],1])", "trailing characters at line 1 column 32"},
        Case{R"({"axis":[0,0,1]})", "missing field `magnitude` at line 1 column 16"},
        Case{R"({"magnitude":0.005})", "missing field `axis` at line 1 column 19"},
        Case{R"({"magnitude":0.005,"axis":[0,0,1],"height_direction":null})",
             "invalid type: null, expected a tuple of size 3 at line 1 column 57"},
        Case{R"({"magnitude":0.005,"axis":[0,0,1],"reference_point":[0,0]})",
             "invalid length 2, expected a tuple of size 3 at line 1 column 57"}));

// Expected for both the object input, whose keys come in reverse order with an unknown one added,
// and the bare array input.
const std::string kTranslation = R"({"memberset_ids":[1,2],"magnitude":0.02,"axis":[1.0,0.0,0.0]})";

using ImperfectionCaseForms = Forms<ImperfectionCase>;
TEST_P(ImperfectionCaseForms, ReadsAndWritesOrFails) { check(); }

// An absent list is an error even though an empty one is accepted. Errors inside a nested record
// carry the position in the whole text: in `[1,[],[],[[[1],0.02]]]` the inner record closes at
// column 20, and that is where its length of 2 is reported. The nested sway entries give only
// magnitude and axis, so matching kSway also shows that defaults are filled in at depth.
INSTANTIATE_TEST_SUITE_P(
    ImperfectionCase, ImperfectionCaseForms,
    ::testing::Values(
        Case{R"({"imperfection_case_id":1,"load_combinations":[],"sway_imperfections":[],"translation_imperfections":[]})",
             R"({"imperfection_case_id":1,"load_combinations":[],"sway_imperfections":[],"translation_imperfections":[]})"},
        Case{R"({"translation_imperfections":[{"axis":[1,0,0],"magnitude":0.02,"memberset_ids":[1,2],"x":0}],)"
             R"("sway_imperfections":[{"magnitude":0.005,"axis":[0,0,1],"y":0}],"load_combinations":[3,4],)"
             R"("imperfection_case_id":7,"z":0})",
             R"({"imperfection_case_id":7,"load_combinations":[3,4],"sway_imperfections":[)" + kSway +
                 R"(],"translation_imperfections":[)" + kTranslation + "]}"},
        Case{R"([7,[3,4],[[0.005,[0,0,1]]],[[[1,2],0.02,[1,0,0]]]])",
             R"({"imperfection_case_id":7,"load_combinations":[3,4],"sway_imperfections":[)" + kSway +
                 R"(],"translation_imperfections":[)" + kTranslation + "]}"},
        // Every list is required, in both forms.
        Case{R"({"imperfection_case_id":1,"load_combinations":[1],"sway_imperfections":[]})",
             "missing field `translation_imperfections` at line 1 column 74"},
        Case{R"({"load_combinations":[1]})", "missing field `imperfection_case_id` at line 1 column 25"},
        Case{R"([1,[1],[]])", "invalid length 3, expected struct ImperfectionCase with 4 elements at line 1 column 10"},
        Case{R"({"imperfection_case_id":1,"load_combinations":null,"sway_imperfections":[],"translation_imperfections":[]})",
             "invalid type: null, expected a sequence at line 1 column 50"},
        Case{R"([1,[-1],[],[]])", "invalid value: integer `-1`, expected u32 at line 1 column 6"},
        Case{R"([1,[],[],[[[1],0.02]]])",
             "invalid length 2, expected struct TranslationImperfection with 3 elements at line 1 column 20"},
        Case{R"([1,[],[],[{"memberset_ids":[1],"axis":[0,0,1]}]])",
             "missing field `magnitude` at line 1 column 46"},
        Case{R"({"imperfection_case_id":1,"imperfection_case_id":2})",
             "duplicate field `imperfection_case_id` at line 1 column 48"}));

// ---- sway displacement -------------------------------------------------------

struct SwayCase {
  // Printed with the component index on failure, since gtest numbers the cases rather than naming
  // them.
  const char* what;
  SwayImperfection sway;
  std::array<double, 3> node;
  // The displacement itself, not the displaced position: the node (2,10,0) in the first case
  // expects (-0.05,0,0).
  std::array<double, 3> expected;
};

// The default arguments repeat what the reader fills in, as seen in kSway, and have to be kept in
// step with it by hand. Axis, up and ref share one type, so swapping them would still compile.
SwayImperfection sway(double magnitude, std::array<double, 3> axis, std::array<double, 3> up = {0.0, 1.0, 0.0},
                      std::array<double, 3> ref = {0.0, 0.0, 0.0}) {
  return SwayImperfection{magnitude, axis, up, ref};
}

class SwayDisplacement : public ::testing::TestWithParam<SwayCase> {};

TEST_P(SwayDisplacement, IsTheLeanAngleTimesTheHeight) {
  const SwayCase& c = GetParam();
  const auto d = c.sway.displacement_at(c.node);
  // The tolerance is absolute, so it also works for components expected to be zero.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-14) << c.what << " component " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sway, SwayDisplacement,
    ::testing::Values(
        // (0,0,1) × (0,1,0) = (−1,0,0); h = 10: 0.005 · 10 = 0.05 towards −X.
        SwayCase{"lean about Z", sway(0.005, {0, 0, 1}), {2, 10, 0}, {-0.05, 0, 0}},
        // Neither the axis nor the height direction needs to be a unit vector.
        SwayCase{"scaled vectors", sway(0.005, {0, 0, 3}, {0, 4, 0}), {2, 10, 0}, {-0.05, 0, 0}},
        // Heights from the reference point: below it the node leans the other way.
        SwayCase{"reference point", sway(0.01, {1, 0, 0}, {0, 0, 1}, {5, 5, 2}), {0, 0, -1}, {0, 0.03, 0}},
        // An axis not normal to the height direction: only its normal part leans.
        SwayCase{"oblique axis", sway(0.002, {1, 1, 0}, {0, 1, 0}), {0, 5, 0}, {0, 0, 0.01}},
        // A node at the reference height does not move.
        SwayCase{"zero height", sway(0.005, {0, 0, 1}), {7, 0, 3}, {0, 0, 0}},
        // Nothing moves for an axis along the height, a negligible lean or a
        // null height direction.
        SwayCase{"axis along height", sway(0.005, {0, 2, 0}), {2, 10, 0}, {0, 0, 0}},
        SwayCase{"negligible lean", sway(5e-13, {0, 0, 1}), {2, 1e6, 0}, {0, 0, 0}},
        SwayCase{"null height direction", sway(0.005, {0, 0, 1}, {0, 0, 0}), {2, 10, 0}, {0, 0, 0}}));

}  // namespace imperfection_case_test
}  // namespace keld
