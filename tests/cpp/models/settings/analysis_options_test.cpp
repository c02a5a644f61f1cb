// Analysis options, result requests and selectors: JSON forms, accepted
// spellings, and the two derived operations.
#include "models/settings/analysis_options_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace analysis_options_test {

using test::Case;
using test::Forms;
using test::round_trip;

// The five required keys.
const std::string kRequired =
    R"("solve_loadcases":true,"tolerance":1e-6,"dimensionality":"3D","order":"LINEAR","rigid_strategy":"LinearMpc")";

// extra is one or more key and value pairs without a leading comma; when it is empty no comma is
// added, as a trailing one would be malformed. The brace, the 107 characters of kRequired and the
// comma put the start of extra at column 110. Changing kRequired therefore moves the columns in
// the error messages below: a null axial_slack takes 18 characters and ends at column 127.
std::string options(const std::string& extra) { return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}"; }

// What an object with only the required keys is written as: 20 keys.
const std::string kHead =
    R"({"solve_loadcases":true,"tolerance":1e-6,"max_iterations":null,"dimensionality":"3D","order":"LINEAR",)"
    R"("rigid_strategy":"LinearMpc","axial_slack":0.001,"include_shear_deformation":true,"include_warping":true,)"
    R"("include_shear_center_coupling":true,)";
// Split from kHead because nonlinear_method is written between the two when it is given. Optional
// values are not treated alike: max_iterations and self_weight_load_case_id are written as null
// when none, while nonlinear_method, result_filter and result_requests are left out. That is the
// difference between the 23 elements of the array form and the 20 keys here.
const std::string kTail =
    R"("pdelta_formulation":"CONSISTENT","pdelta_suppress_axes":[],"pdelta_mode":"FULL","enable_self_weight":false,)"
    R"("gravity_direction":[0.0,-1.0,0.0],"gravity_factor":-9.81,"self_weight_load_case_id":null,)"
    R"("include_report_html":false,"render_unity_reports":false,"include_member_deflected_shape":false})";
const std::string kDefaults = kHead + kTail;

using AnalysisOptionsForms = Forms<AnalysisOptions>;
// Successful rows show that reading normalises the input: keys come out in declaration order,
// whole doubles gain .0, and choices take their main spelling. The texts in pdelta_suppress_axes
// are kept as given, so "x" stays lower case.
TEST_P(AnalysisOptionsForms, ReadsAndWritesOrFails) { check(); }

// An empty result_requests is written as [], unlike null, because an empty list and none mean
// different things to emits. max_iterations may be absent from an object, yet the array form needs
// its place filled, so [true,1e-6] fails with length 2. Most refused nulls are reported at the end
// of the null, but a choice such as pdelta_mode fails with "expected value" at its first letter:
// column 124, against 131 for include_warping. The array with 24 values fails at the extra one,
// after the other 23 were read.
INSTANTIATE_TEST_SUITE_P(
    AnalysisOptions, AnalysisOptionsForms,
    ::testing::Values(
        Case{options(""), kDefaults},
        // Absent and null optional values read alike and write alike.
        Case{options(R"("max_iterations":null,"nonlinear_method":null,"self_weight_load_case_id":null)"), kDefaults},
        Case{options(R"("result_filter":null,"result_requests":null)"), kDefaults},
        // Every key given, in reverse order, with second spellings.
        Case{R"({"result_requests":[],"result_filter":["reactions","node_displacements"],)"
             R"("include_member_deflected_shape":true,"render_unity_reports":true,"include_report_html":true,)"
             R"("self_weight_load_case_id":9,"gravity_factor":-10,"gravity_direction":[0,0,-1],)"
             R"("enable_self_weight":true,"pdelta_mode":"commercial","pdelta_suppress_axes":["x","Z","XY"],)"
             R"("pdelta_formulation":"commercial","nonlinear_method":"corot","include_shear_center_coupling":false,)"
             R"("include_warping":false,"include_shear_deformation":false,"axial_slack":0.5,)"
             R"("rigid_strategy":"rigid_member","order":"Nonlinear","dimensionality":"2d","max_iterations":50,)"
             R"("tolerance":0.0001,"solve_loadcases":false})",
             R"({"solve_loadcases":false,"tolerance":0.0001,"max_iterations":50,"dimensionality":"2D",)"
             R"("order":"NONLINEAR","rigid_strategy":"RigidMember","axial_slack":0.5,)"
             R"("include_shear_deformation":false,"include_warping":false,"include_shear_center_coupling":false,)"
             R"("nonlinear_method":"COROTATIONAL","pdelta_formulation":"SIMPLIFIED",)"
             R"("pdelta_suppress_axes":["x","Z","XY"],"pdelta_mode":"IN_PLANE_ONLY","enable_self_weight":true,)"
             R"("gravity_direction":[0.0,0.0,-1.0],"gravity_factor":-10.0,"self_weight_load_case_id":9,)"
             R"("include_report_html":true,"render_unity_reports":true,"include_member_deflected_shape":true,)"
             R"("result_filter":["reactions","node_displacements"],"result_requests":[]})"},
        Case{options(R"("nonlinear_method":"pdelta")"), kHead + R"("nonlinear_method":"P_DELTA",)" + kTail},
        // Array form: the first six values are required, max_iterations too.
        Case{R"([true,1e-6,null,"3D","LINEAR","LinearMpc"])", kDefaults},
        Case{R"([true,1e-6,null,"3d","linear","linear_mpc",0.001,true,true,true,null,"CONSISTENT",[],"FULL",false,)"
             R"([0,-1,0],-9.81,null,false,false,false,null,null])",
             kDefaults},
        Case{R"([true,1e-6,null,"3D","LINEAR"])",
             "invalid length 5, expected struct AnalysisOptions with 23 elements at line 1 column 30"},
        Case{R"([true,1e-6])", "invalid length 2, expected struct AnalysisOptions with 23 elements at line 1 column 11"},
        Case{R"([true,1e-6,null,"3D","LINEAR","LinearMpc",0.001,true,true,true,null,"CONSISTENT",[],"FULL",false,)"
             R"([0,-1,0],-9.81,null,false,false,false,null,null,1])",
             "trailing characters at line 1 column 146"},
        // Required keys, named in declaration order.
        Case{"{}", "missing field `solve_loadcases` at line 1 column 2"},
        Case{R"({"rigid_strategy":"LinearMpc","tolerance":1})", "missing field `solve_loadcases` at line 1 column 44"},
        Case{R"({"solve_loadcases":true,"order":"LINEAR"})", "missing field `tolerance` at line 1 column 41"},
        Case{R"({"solve_loadcases":true,"tolerance":1,"rigid_strategy":"LinearMpc"})",
             "missing field `dimensionality` at line 1 column 67"},
        Case{R"({"solve_loadcases":true,"tolerance":1,"dimensionality":"3D","order":"LINEAR"})",
             "missing field `rigid_strategy` at line 1 column 77"},
        // null is refused where a default exists.
        Case{options(R"("axial_slack":null)"), "invalid type: null, expected f64 at line 1 column 127"},
        Case{options(R"("pdelta_suppress_axes":null)"),
             "invalid type: null, expected a sequence at line 1 column 136"},
        Case{options(R"("pdelta_mode":null)"), "expected value at line 1 column 124"},
        Case{options(R"("include_warping":null)"), "invalid type: null, expected a boolean at line 1 column 131"},
        Case{options(R"("gravity_direction":null)"),
             "invalid type: null, expected a tuple of size 3 at line 1 column 133"},
        Case{options(R"("gravity_direction":[0,-1])"),
             "invalid length 2, expected a tuple of size 3 at line 1 column 135"},
        Case{options(R"("gravity_direction":[0,-1,0,0])"), "trailing characters at line 1 column 138"},
        Case{options(R"("gravity_direction":"down")"),
             R"(invalid type: string "down", expected a tuple of size 3 at line 1 column 135)"},
        Case{options(R"("max_iterations":-1)"), "invalid value: integer `-1`, expected u32 at line 1 column 128"},
        Case{options(R"("result_filter":["Reactions"])"),
             "unknown variant `Reactions`, expected one of `local_envelopes`, `global_envelopes`, "
             "`local_end_forces`, `global_end_forces`, `section_forces`, `internal_force_series`, "
             "`local_displacements`, `node_displacements`, `reactions` at line 1 column 137"},
        Case{options(R"("solve_loadcases":true)"), "duplicate field `solve_loadcases` at line 1 column 126"},
        Case{"null", "invalid type: null, expected struct AnalysisOptions at line 1 column 4"},
        Case{"true", "invalid type: boolean `true`, expected struct AnalysisOptions at line 1 column 4"}));

// Each enumeration: every accepted spelling and what it is written as; then
// a refused spelling and the message naming the accepted ones in order.
struct Spelling {
  // Name of the JSON key under test. It is also used to find the value in the written text, so it
  // must be the exact key.
  const char* key;
  const char* given;
  const char* written;  // null: refused with `message`
  // Compared without a position, since the column would differ with the key. A row with a null
  // written must set it; accepted rows leave it out and get the null default.
  const char* message = nullptr;
};

// Separate from the Forms tables because a row checks one key of the options and not the whole
// written text.
class ChoiceSpellings : public ::testing::TestWithParam<Spelling> {};

// The required keys with `key` given as `given`, or with `key` added.
std::string with_choice(const std::string& key, const std::string& given) {
  // These three are required, so they must be in the text even when another key is under test.
  const std::pair<std::string, std::string> choices[] = {
      {"dimensionality", "3D"}, {"order", "LINEAR"}, {"rigid_strategy", "LinearMpc"}};
  // Left open, without a closing brace or trailing comma; each pair added below brings its own
  // leading comma.
  std::string text = R"({"solve_loadcases":true,"tolerance":1e-6)";
  // Records whether key was one of the three required choices, which decides if it still has to be
  // added at the end.
  bool placed = false;
  for (const auto& [k, v] : choices) {
    // A required choice is replaced in place, because adding it a second time would give a
    // duplicate field error. With key order and given linear, the middle pair becomes
    // "order":"linear" and the other two keep their values. given is inserted without escaping, so
    // it must be plain text.
    text += ",\"" + k + "\":\"" + (k == key ? given : v) + "\"";
    placed = placed || k == key;
  }
  // Reached for the optional choices nonlinear_method, pdelta_formulation and pdelta_mode.
  if (!placed) text += ",\"" + key + "\":\"" + given + "\"";
  return text + "}";
}

TEST_P(ChoiceSpellings, ReadAsTheirVariant) {
  const auto& c = GetParam();
  const std::string text = with_choice(c.key, c.given);
  auto r = json::from_text<AnalysisOptions>(text);
  // A null written marks a spelling that must be refused.
  if (c.written == nullptr) {
    ASSERT_FALSE(r.has_value()) << text;
    // description is the message without the "at line ... column ..." part that to_string and the
    // Forms tables include.
    EXPECT_EQ(r.error().description, c.message) << text;
    // Needed because the rest of the test dereferences the result, which holds an error here.
    return;
  }
  ASSERT_TRUE(r.has_value()) << text << ": " << r.error().to_string();
  const std::string out = json::to_text(*r);
  // The quotes on both sides make the match exact: "order":"LINEAR" is not found in a text that
  // holds "order":"NONLINEAR".
  const std::string want = "\"" + std::string(c.key) + "\":\"" + c.written + "\"";
  // Only this pair is looked for, so a row does not depend on how the other keys are written.
  EXPECT_NE(out.find(want), std::string::npos) << c.given << " -> " << out;
}

// Accepted spellings form a fixed list and matching is case-sensitive: Nonlinear and nonlinear are
// read, NonLinear is not; pdelta is read, PDELTA is not. The same word can belong to two keys with
// different results: commercial gives SIMPLIFIED for pdelta_formulation but IN_PLANE_ONLY for
// pdelta_mode. Adding a spelling changes the refusal message of its key too, because the message
// lists the accepted ones in order.
INSTANTIATE_TEST_SUITE_P(
    AnalysisOptions, ChoiceSpellings,
    ::testing::Values(
        Spelling{"dimensionality", "2D", "2D"}, Spelling{"dimensionality", "2d", "2D"},
        Spelling{"dimensionality", "3D", "3D"}, Spelling{"dimensionality", "3d", "3D"},
        Spelling{"dimensionality", "3", nullptr, "unknown variant `3`, expected one of `2D`, `2d`, `3D`, `3d`"},
        Spelling{"order", "LINEAR", "LINEAR"}, Spelling{"order", "Linear", "LINEAR"},
        Spelling{"order", "linear", "LINEAR"}, Spelling{"order", "NONLINEAR", "NONLINEAR"},
        Spelling{"order", "Nonlinear", "NONLINEAR"}, Spelling{"order", "nonlinear", "NONLINEAR"},
        Spelling{"order", "NonLinear", nullptr,
                 "unknown variant `NonLinear`, expected one of `LINEAR`, `Linear`, `linear`, `NONLINEAR`, "
                 "`Nonlinear`, `nonlinear`"},
        Spelling{"rigid_strategy", "LinearMpc", "LinearMpc"}, Spelling{"rigid_strategy", "Linear_MPC", "LinearMpc"},
        Spelling{"rigid_strategy", "linear_mpc", "LinearMpc"},
        Spelling{"rigid_strategy", "RigidMember", "RigidMember"},
        Spelling{"rigid_strategy", "Rigid_Member", "RigidMember"},
        Spelling{"rigid_strategy", "rigid_member", "RigidMember"},
        Spelling{"rigid_strategy", "LINEAR_MPC", nullptr,
                 "unknown variant `LINEAR_MPC`, expected one of `LinearMpc`, `Linear_MPC`, `linear_mpc`, "
                 "`RigidMember`, `Rigid_Member`, `rigid_member`"},
        Spelling{"nonlinear_method", "PDelta", "P_DELTA"}, Spelling{"nonlinear_method", "P_DELTA", "P_DELTA"},
        Spelling{"nonlinear_method", "P_Delta", "P_DELTA"}, Spelling{"nonlinear_method", "p_delta", "P_DELTA"},
        Spelling{"nonlinear_method", "pdelta", "P_DELTA"}, Spelling{"nonlinear_method", "COROT", "COROTATIONAL"},
        Spelling{"nonlinear_method", "COROTATIONAL", "COROTATIONAL"},
        Spelling{"nonlinear_method", "Corotational", "COROTATIONAL"},
        Spelling{"nonlinear_method", "corot", "COROTATIONAL"},
        Spelling{"nonlinear_method", "corotational", "COROTATIONAL"},
        Spelling{"nonlinear_method", "PDELTA", nullptr,
                 "unknown variant `PDELTA`, expected one of `PDelta`, `P_DELTA`, `P_Delta`, `p_delta`, `pdelta`, "
                 "`COROT`, `COROTATIONAL`, `Corotational`, `corot`, `corotational`"},
        Spelling{"pdelta_formulation", "CONSISTENT", "CONSISTENT"},
        Spelling{"pdelta_formulation", "Consistent", "CONSISTENT"},
        Spelling{"pdelta_formulation", "consistent", "CONSISTENT"},
        Spelling{"pdelta_formulation", "SIMPLIFIED", "SIMPLIFIED"},
        Spelling{"pdelta_formulation", "Simplified", "SIMPLIFIED"},
        Spelling{"pdelta_formulation", "commercial", "SIMPLIFIED"},
        Spelling{"pdelta_formulation", "simplified", "SIMPLIFIED"},
        Spelling{"pdelta_formulation", "Commercial", nullptr,
                 "unknown variant `Commercial`, expected one of `CONSISTENT`, `Consistent`, `consistent`, "
                 "`SIMPLIFIED`, `Simplified`, `commercial`, `simplified`"},
        Spelling{"pdelta_mode", "FULL", "FULL"}, Spelling{"pdelta_mode", "Full", "FULL"},
        Spelling{"pdelta_mode", "full", "FULL"}, Spelling{"pdelta_mode", "IN_PLANE_ONLY", "IN_PLANE_ONLY"},
        Spelling{"pdelta_mode", "InPlaneOnly", "IN_PLANE_ONLY"},
        Spelling{"pdelta_mode", "commercial", "IN_PLANE_ONLY"},
        Spelling{"pdelta_mode", "in_plane_only", "IN_PLANE_ONLY"},
        Spelling{"pdelta_mode", "fULL", nullptr,
                 "unknown variant `fULL`, expected one of `FULL`, `Full`, `full`, `IN_PLANE_ONLY`, `InPlaneOnly`, "
                 "`commercial`, `in_plane_only`"},
        Spelling{"pdelta_mode", "FUll", nullptr,
                 "unknown variant `FUll`, expected one of `FULL`, `Full`, `full`, `IN_PLANE_ONLY`, `InPlaneOnly`, "
                 "`commercial`, `in_plane_only`"}));

// Besides a plain string, a choice may be an object whose single key is the spelling and whose
// value is null.
TEST(AnalysisOptions, ChoiceGivenAsOneKeyObject) {
  // The expected text is kHead, the three pdelta keys with the changed mode, and kTail from
  // enable_self_weight on. If that key moved within kTail, the cut would no longer join up with
  // the part written out here.
  EXPECT_EQ(round_trip<AnalysisOptions>(options(R"("pdelta_mode":{"commercial":null})")),
            kHead + R"("pdelta_formulation":"CONSISTENT","pdelta_suppress_axes":[],"pdelta_mode":"IN_PLANE_ONLY",)" +
                kTail.substr(kTail.find("\"enable_self_weight\"")));
  // The value beside the spelling must be null; the error points to the 1 itself at column 132.
  EXPECT_EQ(round_trip<AnalysisOptions>(options(R"("pdelta_mode":{"FULL":1})")),
            "invalid type: integer `1`, expected unit at line 1 column 132");
  // The spelling is checked as soon as the key is read: column 130 is the closing quote of "Fool",
  // before its value is looked at.
  EXPECT_EQ(round_trip<AnalysisOptions>(options(R"("pdelta_mode":{"Fool":null})")),
            "unknown variant `Fool`, expected one of `FULL`, `Full`, `full`, `IN_PLANE_ONLY`, `InPlaneOnly`, "
            "`commercial`, `in_plane_only` at line 1 column 130");
}

// Tests the free function nonlinear_method, which turns the optional field into a definite method.
// The default is applied there and not while reading, so an options record without the key is
// still written without it.
TEST(AnalysisOptions, NonlinearMethodInForce) {
  auto read = [](const std::string& extra) {
    auto r = json::from_text<AnalysisOptions>(options(extra));
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in
    // a lambda that returns one.
    EXPECT_TRUE(r.has_value()) << extra;
    return nonlinear_method(*r);
  };
  // Corotational applies when no method is given; an explicit null on the next line is no
  // different from an absent key.
  EXPECT_EQ(read(""), NonlinearMethod::Corotational);
  EXPECT_EQ(read(R"("nonlinear_method":null)"), NonlinearMethod::Corotational);
  EXPECT_EQ(read(R"("nonlinear_method":"p_delta")"), NonlinearMethod::PDelta);
  EXPECT_EQ(read(R"("nonlinear_method":"COROT")"), NonlinearMethod::Corotational);
}

// One selection of results and, for three of the result blocks, whether emits should accept them.
struct EmitsCase {
  // Text passed to options(), so it has no leading comma; empty means that neither a filter nor
  // requests are given.
  const char* extra;
  bool reactions;
  bool section_forces;
  bool internal_force_series;
};

// A fixture of its own, since the rows check answers of emits and not written text.
class Emits : public ::testing::TestWithParam<EmitsCase> {};

TEST_P(Emits, FollowsRequestsThenFilter) {
  const auto& c = GetParam();
  auto r = json::from_text<AnalysisOptions>(options(c.extra));
  // Stops the row here when the read fails, as the checks below dereference the result.
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // Each block is checked on its own, so that a filter naming two of them must also turn the third
  // away.
  EXPECT_EQ(r->emits(ResultBlock::Reactions), c.reactions) << c.extra;
  EXPECT_EQ(r->emits(ResultBlock::SectionForces), c.section_forces) << c.extra;
  EXPECT_EQ(r->emits(ResultBlock::InternalForceSeries), c.internal_force_series) << c.extra;
}

// With neither list given, the three blocks are emitted. A filter admits just what it names, so an
// empty filter admits nothing; an empty list is thus the opposite of an absent one. Once
// result_requests is present, even empty, emits answers false for these blocks. The last row shows
// how far this goes: reactions is named by the filter and by a request, and the answer is still
// false.
INSTANTIATE_TEST_SUITE_P(
    AnalysisOptions, Emits,
    ::testing::Values(EmitsCase{"", true, true, true},
                      EmitsCase{R"("result_filter":null,"result_requests":null)", true, true, true},
                      EmitsCase{R"("result_filter":[])", false, false, false},
                      EmitsCase{R"("result_filter":["reactions","section_forces"])", true, true, false},
                      EmitsCase{R"("result_requests":[])", false, false, false},
                      // Requests win over a filter (validation refuses both).
                      EmitsCase{R"("result_filter":["reactions"],"result_requests":[{"block":"reactions"}])", false,
                                false, false}));

// These names differ from the JSON spellings and must not be swapped with them: the order is
// written as LINEAR but named Linear here, and a component is read as fx but named Fx.
TEST(DebugNames, AreTheMessageTexts) {
  EXPECT_EQ(debug_name(AnalysisOrder::Linear), "Linear");
  EXPECT_EQ(debug_name(AnalysisOrder::Nonlinear), "Nonlinear");
  EXPECT_EQ(debug_name(RigidStrategy::LinearMpc), "LinearMpc");
  EXPECT_EQ(debug_name(RigidStrategy::RigidMember), "RigidMember");
  EXPECT_EQ(debug_name(ResultComponent::Fx), "Fx");
  EXPECT_EQ(debug_name(ResultComponent::Bw), "Bw");
  EXPECT_EQ(debug_name(ResultComponent::Dz), "Dz");
  EXPECT_EQ(debug_name(ResultComponent::Warp), "Warp");
  // Limit states keep their capitals, so here the name and the JSON text are the same.
  EXPECT_EQ(debug_name(LimitState::ALS), "ALS");
}

// ---- result requests --------------------------------------------------------

using ResultRequestForms = Forms<ResultRequest>;
// Unlike the options record, a request leaves out what is not set: empty lists and nones vanish
// from the written text, and null is not written for them.
TEST_P(ResultRequestForms, ReadsAndWritesOrFails) { check(); }

// Ending of the unknown field message. It lists the keys in declaration order, which is also the
// order of the array form, so a new key has to be added at its own place.
const std::string kSevenKeys =
    "expected one of `block`, `members`, `nodes`, `limit_state`, `load_combination_ids`, `components`, `end`";
// Lists the accepted component texts in order; they are lower case throughout, so FX and Warp are
// refused with this ending.
const std::string kComponents =
    "expected one of `fx`, `fy`, `fz`, `mx`, `my`, `mz`, `bw`, `dx`, `dy`, `dz`, `rx`, `ry`, `rz`, `warp`";

// Unknown keys are refused in the request itself, at the closing quote of the key, but skipped
// inside its nodes selector: "note" fails in the one and is dropped in the other. Likewise an
// empty members list is left out, while an empty ids inside a selector is kept, since ids is a
// required key there. The lists may be absent but not null. A null or a number in place of a block
// name gives "expected value" at its first character. With two choices the message reads "expected
// `start` or `end`", with more it reads "expected one of".
INSTANTIATE_TEST_SUITE_P(
    ResultRequest, ResultRequestForms,
    ::testing::Values(
        Case{R"({"block":"reactions"})", R"({"block":"reactions"})"},
        Case{R"({"block":"local_end_forces","members":[{"type":"Members","ids":[3,4]}],"components":["fx","mz"],)"
             R"("end":"start"})",
             R"({"block":"local_end_forces","members":[{"type":"Members","ids":[3,4]}],"components":["fx","mz"],)"
             R"("end":"start"})"},
        // Every key, in another order; empty lists and nones are left out.
        Case{R"({"end":"end","components":["warp","bw"],"load_combination_ids":[7,2],"limit_state":"ULS",)"
             R"("nodes":null,"members":[],"block":"global_end_forces"})",
             R"({"block":"global_end_forces","limit_state":"ULS","load_combination_ids":[7,2],)"
             R"("components":["warp","bw"],"end":"end"})"},
        Case{R"({"block":"reactions","members":[],"load_combination_ids":[],"components":[],"limit_state":null,)"
             R"("end":null})",
             R"({"block":"reactions"})"},
        Case{R"({"block":"node_displacements","nodes":{"ids":[1,2],"type":"Nodes"}})",
             R"({"block":"node_displacements","nodes":{"type":"Nodes","ids":[1,2]}})"},
        Case{R"({"block":"reactions","nodes":{"type":"Nodes","note":"x","ids":[]}})",
             R"({"block":"reactions","nodes":{"type":"Nodes","ids":[]}})"},
        Case{R"({"block":"reactions","limit_state":{"SLS":null}})", R"({"block":"reactions","limit_state":"SLS"})"},
        // Array form: only the block is required.
        Case{R"(["global_envelopes"])", R"({"block":"global_envelopes"})"},
        Case{R"(["local_displacements",[{"type":"AllMembers"}],null,"FLS",[1],["dx"],"start"])",
             R"({"block":"local_displacements","members":[{"type":"AllMembers"}],"limit_state":"FLS",)"
             R"("load_combination_ids":[1],"components":["dx"],"end":"start"})"},
        Case{"[]", "invalid length 0, expected struct ResultRequest with 7 elements at line 1 column 2"},
        Case{R"(["reactions",[],null,null,[],[],null,1])", "trailing characters at line 1 column 38"},
        // Unknown keys are refused.
        Case{R"({"Block":"reactions"})", "unknown field `Block`, " + kSevenKeys + " at line 1 column 8"},
        Case{R"({"block":"reactions","note" :"x"})", "unknown field `note`, " + kSevenKeys + " at line 1 column 28"},
        Case{R"({"members":[]})", "missing field `block` at line 1 column 14"},
        Case{R"({"block":"reactions","block":"reactions"})", "duplicate field `block` at line 1 column 28"},
        // Only the lower-case texts.
        Case{R"({"block":"Reactions"})",
             "unknown variant `Reactions`, expected one of `local_envelopes`, `global_envelopes`, "
             "`local_end_forces`, `global_end_forces`, `section_forces`, `internal_force_series`, "
             "`local_displacements`, `node_displacements`, `reactions` at line 1 column 20"},
        Case{R"({"block":"reactions","components":["FX"]})",
             "unknown variant `FX`, " + kComponents + " at line 1 column 39"},
        Case{R"({"block":"reactions","components":["Warp"]})",
             "unknown variant `Warp`, " + kComponents + " at line 1 column 41"},
        Case{R"({"block":"reactions","end":"START"})",
             "unknown variant `START`, expected `start` or `end` at line 1 column 34"},
        Case{R"({"block":"reactions","limit_state":"uls"})",
             "unknown variant `uls`, expected one of `SLS`, `ULS`, `FLS`, `ALS` at line 1 column 40"},
        // null is none only for nodes, limit_state and end.
        Case{R"({"block":null})", "expected value at line 1 column 10"},
        Case{R"({"block":"reactions","components":null})",
             "invalid type: null, expected a sequence at line 1 column 38"},
        Case{R"({"block":"reactions","components":[null]})", "expected value at line 1 column 36"},
        Case{R"({"block":"reactions","members":null})", "invalid type: null, expected a sequence at line 1 column 35"},
        Case{R"({"block":"reactions","load_combination_ids":[1.5]})",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 48"},
        Case{R"({"block":7})", "expected value at line 1 column 10"},
        Case{"false", "invalid type: boolean `false`, expected struct ResultRequest at line 1 column 5"}));

// ---- selectors ----------------------------------------------------------------

using NodeSelectorForms = Forms<NodeSelector>;
// A selector is a tagged object: type names the variant and decides which other key is needed. The
// tag may come after the other keys, so those values have to be held until the whole selector is
// read.
TEST_P(NodeSelectorForms, ReadsAndWritesOrFails) { check(); }

// Holding the values shows in the errors. In {"type":"Nodes","ids":[-1]} the -1 stands at columns
// 24 and 25, but is reported at 27, the closing brace, because ids is interpreted only then. A
// held null is called "unit value", while a null tag, read directly, is called "null". Tag errors
// and malformed JSON are still reported where they stand. In the array form the lengths do not
// count the tag, so ["Nodes"] has length 0 and ["Nodes",[1],[2]] has length 2.
INSTANTIATE_TEST_SUITE_P(
    NodeSelector, NodeSelectorForms,
    ::testing::Values(
        Case{R"({"type":"Nodes","ids":[1,2]})", R"({"type":"Nodes","ids":[1,2]})"},
        Case{R"({"ids":[3],"type":"Nodes","other":{"deep":[1,{"x":null}]}})", R"({"type":"Nodes","ids":[3]})"},
        Case{R"({"type":"NodesOfMembers","members":[]})", R"({"type":"NodesOfMembers","members":[]})"},
        Case{R"({"members":[{"ids":[4],"type":"MemberSets"},["Members",[1]],{"type":"AllMembers","ids":[9]}],)"
             R"("type":"NodesOfMembers","ids":[5]})",
             R"({"type":"NodesOfMembers","members":[{"type":"MemberSets","ids":[4]},{"type":"Members","ids":[1]},)"
             R"({"type":"AllMembers"}]})"},
        // Array form: the tag, then the member's value.
        Case{R"(["Nodes",[1,2]])", R"({"type":"Nodes","ids":[1,2]})"},
        Case{R"(["NodesOfMembers",[{"type":"MemberClassification","value":"column"}]])",
             R"({"type":"NodesOfMembers","members":[{"type":"MemberClassification","value":"column"}]})"},
        Case{R"(["Nodes"])", "invalid length 0, expected struct variant NodeSelector::Nodes with 1 element at line 1 column 9"},
        Case{R"(["NodesOfMembers"])",
             "invalid length 0, expected struct variant NodeSelector::NodesOfMembers with 1 element at line 1 column 18"},
        Case{R"(["Nodes",[1],[2]])", "invalid length 2, expected 1 element in sequence at line 1 column 17"},
        Case{"[]", "missing field `type` at line 1 column 2"},
        Case{R"([1,[2]])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        // The tag.
        Case{R"({"ids":[1]})", "missing field `type` at line 1 column 11"},
        Case{R"({"type":"Nodes","type" :"Nodes","ids":[]})", "duplicate field `type` at line 1 column 23"},
        Case{R"({"ids":[],"type":"nodes"})",
             "unknown variant `nodes`, expected `Nodes` or `NodesOfMembers` at line 1 column 24"},
        Case{R"({"type":0,"ids":[]})", "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
        Case{R"({"type":null,"ids":[]})", "invalid type: null, expected variant identifier at line 1 column 12"},
        // The variant's member, interpreted once the whole selector is read.
        Case{R"({"type":"Nodes"})", "missing field `ids` at line 1 column 16"},
        Case{R"({"type":"NodesOfMembers","ids":[1]})", "missing field `members` at line 1 column 35"},
        Case{R"({"type":"Nodes","ids":[1],"ids":[2]})", "duplicate field `ids` at line 1 column 36"},
        Case{R"({"type":"Nodes","ids":null})", "invalid type: unit value, expected a sequence at line 1 column 27"},
        Case{R"({"type":"Nodes","ids":[-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 27"},
        Case{R"({"type":"Nodes","ids":[4294967296]})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
        Case{R"({"type":"Nodes","ids":["1"]})", R"(invalid type: string "1", expected u32 at line 1 column 28)"},
        // A malformed value beside the tag fails where it stands.
        Case{R"({"type":"Nodes","note":[1,],"ids":[]})", "trailing comma at line 1 column 27"},
        Case{R"({"type":"Nodes","note":1e999,"ids":[]})", "number out of range at line 1 column 28"},
        Case{"7", "invalid type: integer `7`, expected internally tagged enum NodeSelector at line 1 column 1"},
        Case{R"("Nodes")", R"(invalid type: string "Nodes", expected internally tagged enum NodeSelector at line 1 column 7)"}));

using EntitySelectorForms = Forms<EntitySelector>;
// Read here on its own, a selector takes its tag by name only; the test after this table covers
// the same type nested in a node selector, where the rules differ.
TEST_P(EntitySelectorForms, ReadsAndWritesOrFails) { check(); }

// The order matters beyond the message: counted from 0 it gives the index that a nested selector
// accepts as its tag, so AllMembers is 0 and PlateElements is 6.
const std::string kEntityVariants =
    "expected one of `AllMembers`, `Members`, `MemberSets`, `MemberClassification`, `AllPlates`, "
    "`PlateSurfaces`, `PlateElements`";

// The ids are kept as given, without sorting or removing repeats: [3,1,3] comes back unchanged.
// For a variant without a value, the object form drops extra keys, as with ids beside AllMembers,
// but the array form refuses an extra element, as in ["AllPlates",1]. A value of the wrong type is
// reported at the closing brace, since it is interpreted after the selector is complete: the 3 in
// the MemberClassification row stands at column 40 and is reported at 41.
INSTANTIATE_TEST_SUITE_P(
    EntitySelector, EntitySelectorForms,
    ::testing::Values(
        Case{R"({"type":"AllMembers","ids":[1]})", R"({"type":"AllMembers"})"},
        Case{R"({"type":"AllPlates","value":5})", R"({"type":"AllPlates"})"},
        Case{R"({"ids":[3,1,3],"type":"Members"})", R"({"type":"Members","ids":[3,1,3]})"},
        Case{R"({"type":"MemberSets","ids":[]})", R"({"type":"MemberSets","ids":[]})"},
        Case{R"({"type":"PlateSurfaces","ids":[2]})", R"({"type":"PlateSurfaces","ids":[2]})"},
        Case{R"({"type":"MemberClassification","value":""})", R"({"type":"MemberClassification","value":""})"},
        Case{R"({"type":"MemberClassification","value":"a\"b"})", R"({"type":"MemberClassification","value":"a\"b"})"},
        Case{R"(["PlateElements",[5,6]])", R"({"type":"PlateElements","ids":[5,6]})"},
        Case{R"(["AllMembers"])", R"({"type":"AllMembers"})"},
        Case{R"(["AllPlates",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 15"},
        Case{R"(["MemberClassification"])",
             "invalid length 0, expected struct variant EntitySelector::MemberClassification with 1 element "
             "at line 1 column 24"},
        Case{R"({"type":"members"})", "unknown variant `members`, " + kEntityVariants + " at line 1 column 17"},
        // Outside a node selector the tag is a name only.
        Case{R"({"type":1,"ids":[1]})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        Case{R"({"type":"MemberClassification","value":3})",
             "invalid type: integer `3`, expected a string at line 1 column 41"},
        Case{R"({"type":"Members"})", "missing field `ids` at line 1 column 18"},
        Case{R"({"type":"MemberClassification"})", "missing field `value` at line 1 column 31"},
        Case{"{}", "missing field `type` at line 1 column 2"},
        Case{R"("AllMembers")",
             R"(invalid type: string "AllMembers", expected internally tagged enum EntitySelector at line 1 column 12)"},
        Case{"null", "invalid type: null, expected internally tagged enum EntitySelector at line 1 column 4"}));

// Inside a node selector, whose whole value is read before it is
// interpreted, a selector's tag may also be its index.
TEST(EntitySelector, TagByIndexInsideANodeSelector) {
  // The first case uses indexes in both forms: 1 gives Members, 6 in an array gives PlateElements
  // and 3 gives MemberClassification; the output has the names again. Of the refused tags, 7 is an
  // index out of range and so an invalid value, while -1 and 1.0 are not taken as indexes at all
  // and give an invalid type. The errors carry the column of the outer closing brace, such as 48
  // for the tag 7, even for a repeated type, because the members are interpreted after the outer
  // selector was read.
  const std::vector<Case> cases = {
      {R"({"type":"NodesOfMembers","members":[{"type":1,"ids":[3]},[6,[8]],{"type":3,"value":"beam"}]})",
       R"({"type":"NodesOfMembers","members":[{"type":"Members","ids":[3]},{"type":"PlateElements","ids":[8]},)"
       R"({"type":"MemberClassification","value":"beam"}]})"},
      {R"({"type":"NodesOfMembers","members":[{"type":0}]})",
       R"({"type":"NodesOfMembers","members":[{"type":"AllMembers"}]})"},
      {R"({"type":"NodesOfMembers","members":[{"type":7}]})",
       "invalid value: integer `7`, expected variant index 0 <= i < 7 at line 1 column 48"},
      {R"({"type":"NodesOfMembers","members":[{"type":-1}]})",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 49"},
      {R"({"type":"NodesOfMembers","members":[{"type":1.0,"ids":[]}]})",
       "invalid type: floating point `1.0`, expected variant identifier at line 1 column 59"},
      {R"({"type":"NodesOfMembers","members":[{"type":"members"}]})",
       "unknown variant `members`, " + kEntityVariants + " at line 1 column 56"},
      {R"({"type":"NodesOfMembers","members":[{"ids":[1]}]})", "missing field `type` at line 1 column 49"},
      {R"({"type":"NodesOfMembers","members":[[]]})", "missing field `type` at line 1 column 40"},
      {R"({"type":"NodesOfMembers","members":[{"type":"Members","type":"Members","ids":[]}]})",
       "duplicate field `type` at line 1 column 82"},
      {R"({"type":"NodesOfMembers","members":["AllMembers"]})",
       R"(invalid type: string "AllMembers", expected internally tagged enum EntitySelector at line 1 column 50)"},
      {R"({"type":"NodesOfMembers","members":[null]})",
       "invalid type: unit value, expected internally tagged enum EntitySelector at line 1 column 42"},
      {R"({"type":"NodesOfMembers","members":[["AllPlates",1,2]]})",
       "invalid length 2, expected 0 elements in sequence at line 1 column 55"},
      {R"({"type":"NodesOfMembers","members":[{"type":"Members","ids":[1],"ids":[]}]})",
       "duplicate field `ids` at line 1 column 75"},
      {R"({"type":"NodesOfMembers","members":{}})", "invalid type: map, expected a sequence at line 1 column 38"},
  };
  // EXPECT lets the remaining cases run after a failure, and the printed input tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(round_trip<NodeSelector>(c.input), c.expected) << c.input;
}

// The selector's values are read whole before they are interpreted; that
// reading stops at the nesting limit like every other.
TEST(NodeSelector, DeepValuesStopAtTheNestingLimit) {
  // Builds a selector that is valid apart from its depth: the brackets under the skipped key deep
  // are balanced, so the nesting limit is the one thing that can make it fail.
  auto nested = [](std::size_t levels) {
    return R"({"type":"Nodes","ids":[],"deep":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // The selector is level 1: 126 more levels read, 127 more do not.
  EXPECT_EQ(round_trip<NodeSelector>(nested(126)), R"({"type":"Nodes","ids":[]})");
  // The text before the brackets is 32 characters long, so column 159 is the 127th bracket.
  // Together with the selector's own level that would be level 128.
  EXPECT_EQ(round_trip<NodeSelector>(nested(127)), "recursion limit exceeded at line 1 column 159");
  // The same column as with 127 levels shows that reading ends at the limit and does not first
  // descend through the rest. Without that, the depth of the recursion would follow the input and
  // could exhaust the stack.
  EXPECT_EQ(round_trip<NodeSelector>(nested(200000)), "recursion limit exceeded at line 1 column 159");
  // The same inside the entity selectors of a NodesOfMembers selector.
  const std::string deep = R"({"type":"NodesOfMembers","members":[{"type":"AllMembers","x":)" +
                           std::string(200000, '[') + std::string(200000, ']') + "}]}";
  // Here three levels are in use before the brackets start: the node selector, its members list
  // and the entity selector. The text before them is 61 characters long, so column 186 is the
  // 125th bracket, again level 128.
  EXPECT_EQ(round_trip<NodeSelector>(deep), "recursion limit exceeded at line 1 column 186");
}

// Checks that a failure deep in result_requests ends the read of the whole options record and
// keeps its message and position.
TEST(ResultRequest, ErrorsInsideSelectorsEndTheRead) {
  // Column 173 is the closing brace of the nodes selector, where the missing ids is noticed, and
  // not the end of the request or of the options.
  EXPECT_EQ(round_trip<AnalysisOptions>(options(R"("result_requests":[{"block":"reactions","nodes":{"type":"Nodes"}}])")),
            "missing field `ids` at line 1 column 173");
  // The key is refused as soon as it is read: column 155 is the closing quote of "note", 46
  // characters into an extra text that starts at column 110.
  EXPECT_EQ(round_trip<AnalysisOptions>(options(R"("result_requests":[{"block":"reactions","note":1}])")),
            "unknown field `note`, " + kSevenKeys + " at line 1 column 155");
}

}  // namespace analysis_options_test
}  // namespace keld
