// The two containers of the document: the model's thirteen lists and the
// analysis record's options, lists and optional settings.
#include <gtest/gtest.h>

#include <string>

#include "models/keld/analysis_json.h"
#include "models/keld/model_json.h"
#include "support/record_forms.h"

namespace keld {
namespace model_analysis_test {

using test::Case;
using test::Forms;
using test::round_trip;

// The lists a model cannot do without, kept free of braces so that cases can put other keys before
// and after them.
constexpr const char* kSixEmpty =
    R"("nodes":[],"members":[],"member_sets":[],"materials":[],"sections":[],"nodal_supports":[])";
// The six required lists followed by the seven optional members, which are written even when
// absent from the input; the workspace appears as an object with its own three empty lists.
const std::string kEmptyModel =
    std::string("{") + kSixEmpty +
    R"(,"nodal_masses":[],"member_hinges":[],"scissor_hinges":[],"shape_paths":[],"plate_surfaces":[],)"
    R"("plate_elements":[],"workspace":{"work_axes":[],"work_planes":[],"entity_groups":[]}})";

using ModelForms = Forms<Model>;
TEST_P(ModelForms, ReadsAndWritesOrFails) { check(); }

// An array may stop after the sixth list but not after the fifth. Keys are case-sensitive: `NODES`
// beside `nodes` is an unknown key and not a duplicate, while `Nodes` alone leaves `nodes`
// missing. An empty workspace object is accepted, null is not. A fourteenth element is reported
// where it starts, after 12 lists with commas and `{},`, at column 41.
INSTANTIATE_TEST_SUITE_P(
    Model, ModelForms,
    ::testing::Values(
        Case{std::string("{") + kSixEmpty + "}", kEmptyModel},
        Case{std::string(R"({"workspace":{},"NODES":[],)") + kSixEmpty + R"(,"x":{"a":[1,[2]]}})", kEmptyModel},
        Case{"[[],[],[],[],[],[]]", kEmptyModel},
        Case{"[[],[],[],[],[],[],[],[],[],[],[],[],{}]", kEmptyModel},
        Case{"{}", "missing field `nodes` at line 1 column 2"},
        Case{R"({"nodes":[],"members":[],"member_sets":[],"materials":[],"sections":[]})",
             "missing field `nodal_supports` at line 1 column 71"},
        Case{R"({"Nodes":[],"members":[],"member_sets":[],"materials":[],"sections":[],"nodal_supports":[]})",
             "missing field `nodes` at line 1 column 91"},
        Case{std::string("{") + kSixEmpty + R"(,"nodal_masses":null})",
             "invalid type: null, expected a sequence at line 1 column 110"},
        Case{std::string("{") + kSixEmpty + R"(,"workspace":null})",
             "invalid type: null, expected struct Workspace at line 1 column 107"},
        Case{std::string("{") + kSixEmpty + R"(,"plate_elements":[],"plate_elements":[]})",
             "duplicate field `plate_elements` at line 1 column 127"},
        Case{"[[],[],[],[],[]]", "invalid length 5, expected struct Model with 13 elements at line 1 column 16"},
        Case{"[[],[],[],[],[],[],[],[],[],[],[],[],{},[]]", "trailing characters at line 1 column 41"},
        Case{"[[],[],[],[],[],null]", "invalid type: null, expected a sequence at line 1 column 20"},
        Case{"5", "invalid type: integer `5`, expected struct Model at line 1 column 1"}));

// 110 characters long, which the columns 139 and 140 expected further down include.
constexpr const char* kOptions =
    R"({"solve_loadcases":true,"tolerance":0.001,"dimensionality":"3D","order":"LINEAR","rigid_strategy":"LinearMpc"})";

// The options' written form is taken from their own round trip, so the analysis cases check where
// the options are placed, not how they are spelled.
std::string written_options() { return round_trip<AnalysisOptions>(kOptions); }

// A fixture of its own, because the placeholder has to be expanded before the texts are compared,
// which is done in the test body.
class AnalysisForms : public ::testing::TestWithParam<Case> {};

TEST_P(AnalysisForms, ReadsAndWritesOrFails) {
  std::string input = GetParam().input;
  std::string expected = GetParam().expected;
  // "OPT" stands for the options object in the inputs, and for its written
  // form in the expected texts.
  for (auto pos = input.find("OPT"); pos != std::string::npos; pos = input.find("OPT")) input.replace(pos, 3, kOptions);
  // The search restarts at the beginning after each replacement, so it ends only because the
  // inserted text does not itself contain the placeholder.
  for (auto pos = expected.find("OPT"); pos != std::string::npos; pos = expected.find("OPT"))
    expected.replace(pos, 3, written_options());
  EXPECT_EQ(round_trip<Analysis>(input), expected) << input;
}

// Holds the placeholder unexpanded. The four lists are written even when empty, but the three
// optional settings that close the array form are left out when null, unlike the root document,
// which writes its null results.
const std::string kOnlyOptions =
    R"({"options":OPT,"load_cases":[],"load_combinations":[],"imperfection_cases":[],"unity_checks":[]})";

// Only the options are required. A duplicate key is reported as soon as it is met, so the input
// with `modal` twice fails at column 21 and never gets as far as the missing options. In the last
// array, 1 + 110 characters, four `,[]` and three `,null` make 138, so after a comma the ninth
// element starts at column 140.
INSTANTIATE_TEST_SUITE_P(
    Analysis, AnalysisForms,
    ::testing::Values(
        Case{R"({"options":OPT})", kOnlyOptions},
        Case{R"({"modal":null,"x":{"y":[1]},"options":OPT})", kOnlyOptions},
        Case{"[OPT]", kOnlyOptions},
        Case{"[OPT,[],[],[],[],null,null,null]", kOnlyOptions},
        Case{"{}", "missing field `options` at line 1 column 2"},
        Case{R"({"load_cases":[]})", "missing field `options` at line 1 column 17"},
        Case{"[]", "invalid length 0, expected struct Analysis with 8 elements at line 1 column 2"},
        Case{R"({"options":OPT,"load_cases":null})",
             "invalid type: null, expected a sequence at line 1 column 139"},
        Case{R"({"modal":null,"modal":{}})", "duplicate field `modal` at line 1 column 21"},
        Case{"[OPT,[],[],[],[],null,null,null,null]", "trailing characters at line 1 column 140"},
        Case{"true", "invalid type: boolean `true`, expected struct Analysis at line 1 column 4"}));

TEST(Analysis, CopyIsIndependent) {
  auto a = json::from_text<Analysis>(std::string(R"({"options":)") + kOptions + "}");
  ASSERT_TRUE(a.has_value());
  Analysis copy = *a;
  // Changes a value nested inside the copy; the source must keep the strategy it read from
  // kOptions.
  copy.options.rigid_strategy = RigidStrategy::RigidMember;
  EXPECT_EQ(a->options.rigid_strategy, RigidStrategy::LinearMpc);
}

}  // namespace model_analysis_test
}  // namespace keld
