// The results section: its keys, defaults and omissions, the failure records
// and the warm-start trimming.
#include "models/results/results_bundle_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace results_bundle_test {

using test::Case;
using test::Forms;

// Checks how a whole results bundle and its failure records are read from and written to JSON, and
// what remains after a bundle is trimmed for a warm start. Table cases cover defaults, omitted
// parts, array forms and exact error texts, using small helpers that build matching input and
// output. The other tests share one fully filled bundle: one writes it, checks the key order and
// reads it back, another trims a copy and compares the remaining text. The constant below is what
// a bundle with nothing in it writes, and many cases expect it.
const std::string kEmptyOut =
    R"({"engine_version":"0.2.70","loadcases":{},"loadcombinations":{},"solve_failures":[],)"
    R"("load_case_failures":[],"unity_check_results":[]})";

// A minimal result named `name` of load case `id`, as read and as written.
std::string result_in(const std::string& name, int id) {
  // The name is pasted in without escaping, so it must not contain quotes or backslashes. The
  // summary uses the short array form with three counts, and the parts with defaults are left out
  // on purpose.
  return R"({"name":")" + name + R"(","result_type":{"Loadcase":)" + std::to_string(id) +
         R"(},"displacement_nodes":{},"reaction_nodes":{},"member_results":{},)"
         R"("summary":[0,0,0]})";
}
std::string result_out(const std::string& name, int id) {
  // Must stay in step with `result_in`: it is the same result after reading, with `plate_results`,
  // the fourth summary count, the messages and the diagnostics filled in from their defaults.
  return R"({"name":")" + name + R"(","result_type":{"Loadcase":)" + std::to_string(id) +
         R"(},"displacement_nodes":{},"reaction_nodes":{},"member_results":{},"plate_results":{},)"
         R"("summary":{"total_displacements":0,"total_reaction_forces":0,"total_member_forces":0,)"
         R"("total_plate_forces":0},"errors_and_warnings":{"errors":[],"warnings":[]},)"
         R"("solver_diagnostics":{"iterations":null,"solve_time_ms":null,"converged":false,)"
         R"("residual_norm":null,"analysis_method":null}})";
}

using ResultsBundleForms = Forms<ResultsBundle>;
// One test per Case; the second string of a Case is either the expected text or the expected
// error.
TEST_P(ResultsBundleForms, ReadsAndWritesOrFails) { check(); }

// Present but empty differs from absent: `""` for the report and `[]` for selections or buckling
// runs are written back, while null is not. A null for a part with a plain default, such as
// `engine_version` or `solve_failures`, is an error. With keys, `engine_version` may be missing,
// but the array form needs the first three values, so `["v",{}]` stops at length 2. The id
// 4294967296 is one above the largest 32-bit unsigned value and is rejected, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    ResultsBundle, ResultsBundleForms,
    ::testing::Values(
        Case{R"({"loadcases":{},"loadcombinations":{}})", kEmptyOut},
        Case{R"({"loadcombinations":{},"loadcases":{}})", kEmptyOut},
        // Absent and null optional parts are left out alike; undeclared keys
        // are skipped whatever they hold.
        Case{R"({"loadcases":{},"loadcombinations":{},"report_html":null,"modal":null,"buckling":null,)"
             R"("buckling_runs":null,"seismic":null,"selections":null,"extra":{"a":{"b":{"c":[1]}}}})",
             kEmptyOut},
        Case{R"({"engine_version":"0.1.0","loadcases":{},"loadcombinations":{},"report_html":""})",
             R"({"engine_version":"0.1.0","loadcases":{},"loadcombinations":{},"solve_failures":[],)"
             R"("load_case_failures":[],"unity_check_results":[],"report_html":""})"},
        Case{R"({"loadcases":{},"loadcombinations":{},"selections":[],"buckling_runs":[]})",
             R"({"engine_version":"0.2.70","loadcases":{},"loadcombinations":{},"solve_failures":[],)"
             R"("load_case_failures":[],"unity_check_results":[],"buckling_runs":[],"selections":[]})"},
        // Names ascending in byte order; a name given twice keeps the later
        // result; the key is not compared with the result's own name.
        Case{R"({"loadcases":{"b":)" + result_in("b", 2) + R"(,"a":)" + result_in("x", 1) + R"(,"B":)" +
                 result_in("B", 3) + R"(},"loadcombinations":{"c":)" + result_in("c", 9) + R"(,"c":)" +
                 result_in("c", 4) + "}}",
             R"({"engine_version":"0.2.70","loadcases":{"B":)" + result_out("B", 3) + R"(,"a":)" +
                 result_out("x", 1) + R"(,"b":)" + result_out("b", 2) + R"(},"loadcombinations":{"c":)" +
                 result_out("c", 4) +
                 R"(},"solve_failures":[],"load_case_failures":[],"unity_check_results":[]})"},
        Case{R"({"loadcases":{},"loadcombinations":{},"solve_failures":[{"combination_id":3,"name":"",)"
             R"("error":"singular"},[4,"C4","e"]],"load_case_failures":[[1,"LC1","x"]]})",
             R"({"engine_version":"0.2.70","loadcases":{},"loadcombinations":{},"solve_failures":[)"
             R"({"combination_id":3,"name":"","error":"singular"},{"combination_id":4,"name":"C4","error":"e"}],)"
             R"("load_case_failures":[{"load_case_id":1,"name":"LC1","error":"x"}],"unity_check_results":[]})"},
        // Array forms: everything from `solve_failures` on may be left off.
        Case{R"(["0.2.70",{},{}])", kEmptyOut},
        Case{R"(["v",{},{},[],[],[],null,null,null,null,null,null])",
             R"({"engine_version":"v","loadcases":{},"loadcombinations":{},"solve_failures":[],)"
             R"("load_case_failures":[],"unity_check_results":[]})"},
        Case{R"(["v",{}])", "invalid length 2, expected struct ResultsBundle with 12 elements at line 1 column 8"},
        Case{R"(["v",{},{},[],[],[],null,null,null,null,null,null,1])", "trailing characters at line 1 column 51"},
        // Errors.
        Case{R"({"loadcases":{}})", "missing field `loadcombinations` at line 1 column 16"},
        Case{R"({"loadcombinations":{}})", "missing field `loadcases` at line 1 column 23"},
        Case{R"({"loadcases":{},"loadcases":{},"loadcombinations":{}})",
             "duplicate field `loadcases` at line 1 column 27"},
        Case{R"({"engine_version":null,"loadcases":{},"loadcombinations":{}})",
             "invalid type: null, expected a string at line 1 column 22"},
        Case{R"({"loadcases":{},"loadcombinations":{},"solve_failures":null})",
             "invalid type: null, expected a sequence at line 1 column 59"},
        Case{R"({"loadcases":[],"loadcombinations":{}})", "invalid type: sequence, expected a map at line 1 column 13"},
        Case{R"({"loadcases":{"a":null},"loadcombinations":{}})",
             "invalid type: null, expected struct Results at line 1 column 22"},
        Case{R"({"loadcases":{},"loadcombinations":{},"solve_failures":[{"combination_id":1,"name":"a"}]})",
             "missing field `error` at line 1 column 87"},
        Case{R"({"loadcases":{},"loadcombinations":{},"load_case_failures":[{"load_case_id":4294967296,)"
             R"("name":"a","error":"b"}]})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 86"},
        Case{"null", "invalid type: null, expected struct ResultsBundle at line 1 column 4"},
        Case{"7", "invalid type: integer `7`, expected struct ResultsBundle at line 1 column 1"}));

using SolveFailureForms = Forms<SolveFailure>;
// Tested apart from the bundle, so that columns count from the start of the record itself.
TEST_P(SolveFailureForms, ReadsAndWritesOrFails) { check(); }

// All three parts are required in both forms, but an empty name is accepted. For `{}` the first
// key in declaration order is the one named. The surplus `"f"` is reported where it starts:
// `[7,"C","e",` is 11 characters, so column 12.
INSTANTIATE_TEST_SUITE_P(
    SolveFailure, SolveFailureForms,
    ::testing::Values(
        Case{R"({"error":"e","name":"","combination_id":7,"x":1})",
             R"({"combination_id":7,"name":"","error":"e"})"},
        Case{R"([7,"C","e"])", R"({"combination_id":7,"name":"C","error":"e"})"},
        Case{R"([7,"C"])", "invalid length 2, expected struct SolveFailure with 3 elements at line 1 column 7"},
        Case{R"([7,"C","e","f"])", "trailing characters at line 1 column 12"},
        Case{"{}", "missing field `combination_id` at line 1 column 2"},
        Case{R"({"combination_id":7,"error":"e"})", "missing field `name` at line 1 column 32"},
        Case{R"({"combination_id":-7,"name":"","error":"e"})",
             "invalid value: integer `-7`, expected u32 at line 1 column 20"}));

using LoadCaseSolveFailureForms = Forms<LoadCaseSolveFailure>;
// A separate type from the combination failure, with `load_case_id` in place of `combination_id`.
TEST_P(LoadCaseSolveFailureForms, ReadsAndWritesOrFails) { check(); }

// The key names differ from the combination record, yet the array form has the same shape: id,
// name, error. A null name is refused, though an empty one is fine.
INSTANTIATE_TEST_SUITE_P(
    LoadCaseSolveFailure, LoadCaseSolveFailureForms,
    ::testing::Values(
        Case{R"({"load_case_id":2,"name":"Wind","error":"LC 2 second-order error: diverged"})",
             R"({"load_case_id":2,"name":"Wind","error":"LC 2 second-order error: diverged"})"},
        Case{R"([2,"","e"])", R"({"load_case_id":2,"name":"","error":"e"})"},
        Case{R"([2])", "invalid length 1, expected struct LoadCaseSolveFailure with 3 elements at line 1 column 3"},
        Case{R"({"name":"","error":"e"})", "missing field `load_case_id` at line 1 column 23"},
        Case{R"({"load_case_id":2,"name":null,"error":"e"})",
             "invalid type: null, expected a string at line 1 column 29"}));

// A bundle with every part filled in, as a finished calculation leaves it.
ResultsBundle solved_bundle() {
  // A new bundle already carries the engine version, so it is not set here.
  ResultsBundle b;
  Results lc;
  lc.name = "LC1";
  lc.result_type = ResultType::load_case(1);
  // The values run dx, dy, dz, rx, ry, rz, warp, so this sets dz to -0.002 and ry to 0.001.
  lc.displacement_nodes[1] = NodeDisplacement{0.0, 0.0, -0.002, 0.0, 0.001, 0.0, 0.0};
  // A node with all zeros still counts as a record and has to appear in the written map.
  lc.displacement_nodes[2] = NodeDisplacement{};
  // The third force is fz, set to 10; the last argument is the support id.
  lc.reaction_nodes[1] = ReactionNodeResult{NodeForces{0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0}, NodeLocation{}, 1};
  lc.member_results[1] = MemberResult{};
  lc.plate_results[5] = PlateResult{};
  // The counts match the maps filled above: two displacement nodes, one reaction, one member and
  // one plate.
  lc.summary = ResultsSummary{2, 1, 1, 1};
  lc.errors_and_warnings.warnings.push_back({"fully_restrained_model", "All nodes are fixed."});
  lc.errors_and_warnings.errors.push_back({"singular_model", "No equilibrium."});
  lc.solver_diagnostics.analysis_method = "Linear";
  lc.solver_diagnostics.converged = true;
  // The text of default diagnostics has no key for this list, so it is filled here to take the
  // round trip beyond the default keys.
  lc.solver_diagnostics.unilateral_engagement_flips = std::vector<std::uint32_t>{3};
  // This vector and the fingerprint live only in memory. The round-trip check has to clear them,
  // and the trimming check expects them to stay.
  lc.released_dof_values = {0.125};
  lc.released_dof_fingerprint = 99;
  b.loadcases["LC1"] = lc;
  // Copied after `lc` is complete, so the combination holds the same records and unsaved values;
  // only its name and type change.
  Results combo = lc;
  combo.name = "C1";
  combo.result_type = ResultType::load_combination(1);
  b.loadcombinations["C1"] = combo;
  // Order is combination id, name, error text.
  b.solve_failures.push_back({2, "C2", "diverged"});
  b.load_case_failures.push_back({3, "LC3", "diverged"});
  b.unity_check_results.push_back(UnityCheckResult{});
  b.report_html = "<html></html>";
  // A default object still makes the optional present, which is enough for its key to be written.
  b.modal = ModalResults{};
  b.buckling = BucklingResults{};
  b.buckling_runs = std::vector<BucklingRun>{BucklingRun{}};
  b.seismic = SeismicResults{};
  // One value with no result sets or ids does not fit the layout; that is fine here because
  // reading does not check it.
  ResultSelection sel;
  sel.request = 4;
  sel.fields = {"start_node_forces"};
  sel.values = {1.5};
  b.selections = std::vector<ResultSelection>{sel};
  return b;
}

// Order is checked apart from content, because comparing the bundles after reading would not
// notice keys written in another order.
TEST(ResultsBundle, FullBundleWritesEveryPartInOrderAndReadsBack) {
  const ResultsBundle b = solved_bundle();
  const std::string text = json::to_text(b);
  std::size_t at = 0;
  // Each key keeps its quotes and colon, so `"buckling":` cannot match inside `"buckling_runs":`.
  for (const char* key : {"\"engine_version\":", "\"loadcases\":", "\"loadcombinations\":", "\"solve_failures\":",
                          "\"load_case_failures\":", "\"unity_check_results\":", "\"report_html\":", "\"modal\":",
                          "\"buckling\":", "\"buckling_runs\":", "\"seismic\":", "\"selections\":"}) {
    // The search starts at the previous hit, so a key written too early is not found there and the
    // assertion fails.
    const std::size_t next = text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " in " << text;
    at = next;
  }
  auto back = json::from_text<ResultsBundle>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // Everything but the values that never reach JSON.
  ResultsBundle expected = b;
  // Both maps have the same type, so a list of pointers lets one loop edit them in place without
  // copying.
  for (auto* m : {&expected.loadcases, &expected.loadcombinations}) {
    // `r` must be a reference; clearing a copy would leave `expected` unchanged and the comparison
    // below would fail.
    for (auto& [name, r] : *m) {
      r.released_dof_values.clear();
      r.released_dof_fingerprint = 0;
    }
  }
  EXPECT_EQ(*back, expected);
  // Writing the bundle again must give identical text, so repeated saving and loading does not
  // drift.
  EXPECT_EQ(json::to_text(*back), text);
}

// Of the filled bundle, the load case keeps its name, type, displacements and summary, and the
// selections stay. Reactions, members, plates, messages, diagnostics, combinations and failure
// lists go back to empty or default.
TEST(ResultsBundle, WarmStartTrimmingKeepsDisplacementsSummaryAndSelections) {
  const ResultsBundle solved = solved_bundle();
  ResultsBundle b = solved;
  // Trims in place, so it runs on a copy and `solved` stays available as the reference.
  b.retain_warm_start_state();

  // Taken from the bundle before trimming, so the text below shows the selections pass through
  // unchanged. The dereference relies on `solved_bundle` having set them.
  const std::string selections = json::to_text(*solved.selections);
  EXPECT_EQ(json::to_text(b),
            R"({"engine_version":"0.2.70","loadcases":{"LC1":{"name":"LC1","result_type":{"Loadcase":1},)"
            R"("displacement_nodes":{"1":{"dx":0.0,"dy":0.0,"dz":-0.002,"rx":0.0,"ry":0.001,"rz":0.0,"warp":0.0},)"
            R"("2":{"dx":0.0,"dy":0.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0}},)"
            R"("reaction_nodes":{},"member_results":{},"plate_results":{},)"
            R"("summary":{"total_displacements":2,"total_reaction_forces":1,"total_member_forces":1,)"
            R"("total_plate_forces":1},"errors_and_warnings":{"errors":[],"warnings":[]},)"
            R"("solver_diagnostics":{"iterations":null,"solve_time_ms":null,"converged":false,)"
            R"("residual_norm":null,"analysis_method":null}}},"loadcombinations":{},"solve_failures":[],)"
            R"("load_case_failures":[],"unity_check_results":[],"selections":)" +
                selections + "}");
  // The saved extra DOFs go with the displacements they belong to.
  EXPECT_EQ(b.loadcases.at("LC1").released_dof_values, std::vector<double>{0.125});
  // The fingerprint has to stay together with the values it was saved with.
  EXPECT_EQ(b.loadcases.at("LC1").released_dof_fingerprint, 99u);
  // The copy trimmed is its own: the solved bundle is untouched.
  EXPECT_EQ(solved, solved_bundle());

  // Without selections, nothing optional is left.
  ResultsBundle none = solved_bundle();
  // Differs from the default on purpose: if trimming reset the version instead of keeping it, the
  // check below would see 0.2.70.
  none.engine_version = "0.1.0";
  none.selections.reset();
  none.retain_warm_start_state();
  EXPECT_EQ(none.engine_version, "0.1.0");
  EXPECT_FALSE(none.selections.has_value());
  // Each optional is tested for presence, not content, so an empty report string left behind would
  // also fail.
  EXPECT_FALSE(none.report_html || none.modal || none.buckling || none.buckling_runs || none.seismic);
}

TEST(ResultsBundle, NewBundleCarriesTheEngineVersion) {
  EXPECT_EQ(ResultsBundle{}.engine_version, "0.2.70");
  // A bundle built in code and one read from two empty maps must write the same text.
  EXPECT_EQ(json::to_text(ResultsBundle{}), kEmptyOut);
}

}  // namespace results_bundle_test
}  // namespace keld
