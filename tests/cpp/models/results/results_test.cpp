// The results of one load case or combination.
#include "models/results/results_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace results_test {

using test::Case;
using test::Forms;

// Checks how the results of one load case or combination, and the type that tells the two apart,
// are read from and written to JSON, and that copies in memory are independent. Table cases start
// from a minimal document, vary one part of it, and expect either normalised text or an exact
// error. String pieces defined first are joined into the inputs and outputs, so a change to one
// piece changes many cases. The last tests cover the values that stay out of JSON and the default
// engine version. This first piece leaves out the plate count, which has a default.
const std::string kSummary = R"("summary":{"total_displacements":0,"total_reaction_forces":0,"total_member_forces":0})";
// The written form adds `total_plate_forces`, so input and output pieces cannot be swapped.
const std::string kSummaryOut =
    R"("summary":{"total_displacements":0,"total_reaction_forces":0,"total_member_forces":0,"total_plate_forces":0})";
// Its last two braces close the diagnostics and then the whole result, so it has to come last when
// pieces are joined.
const std::string kTailOut =
    R"("errors_and_warnings":{"errors":[],"warnings":[]},"solver_diagnostics":{"iterations":null,)"
    R"("solve_time_ms":null,"converged":false,"residual_norm":null,"analysis_method":null}})";
// Built while the program starts, in order of definition within the file, so the two pieces it
// uses must stay above it.
const std::string kEmptyOut = R"({"name":"LC1","result_type":{"Loadcase":1},"displacement_nodes":{},)"
                              R"("reaction_nodes":{},"member_results":{},"plate_results":{},)" +
                              kSummaryOut + "," + kTailOut;

// The six required keys with empty maps and name LC1, load case 1, then `extra`.
std::string required_keys(const std::string& extra = "") {
  // `extra` goes after the summary and must bring its own leading comma. The text before it is 192
  // characters long, which fixes the error columns below: `,"plate_results":null` adds 21 and ends
  // at column 213.
  return R"({"name":"LC1","result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{},)"
         R"("member_results":{},)" +
         kSummary + extra + "}";
}

// Integers and no `warp`: reading must accept both.
const std::string kDisp = R"({"dx":0,"dy":0,"dz":-0.002,"rx":0,"ry":0,"rz":0})";
// The same record as written: each number as a float, and the missing `warp` as 0.0.
const std::string kDispOut = R"({"dx":0.0,"dy":0.0,"dz":-0.002,"rx":0.0,"ry":0.0,"rz":0.0,"warp":0.0})";

using ResultsForms = Forms<Results>;
// Each Case runs as its own test, so one wrong column does not hide the others.
TEST_P(ResultsForms, ReadsAndWritesOrFails) { check(); }

// The numbers passed to `replace` are the exact lengths of the text swapped out, 23, 19 and 39
// characters, and must change with it; the position found in one `required_keys()` string holds
// for the next because both are identical. In the short arrays, the reported length is the index
// of the first required value that is missing. Five values give 6, because index 5
// (`plate_results`) has a default and index 6 (`summary`) has not; three values give 3. Ids sort
// as numbers, so 10 follows 2.
INSTANTIATE_TEST_SUITE_P(
    Results, ResultsForms,
    ::testing::Values(
        // The keys with defaults are written back with their defaults.
        Case{required_keys(), kEmptyOut},
        Case{required_keys(R"(,"plate_results":{},"errors_and_warnings":{},"solver_diagnostics":{},"extra":[{}])"),
             kEmptyOut},
        // Keys in reverse order.
        Case{R"({"solver_diagnostics":{},"errors_and_warnings":{},)" + kSummary +
                 R"(,"plate_results":{},"member_results":{},"reaction_nodes":{},"displacement_nodes":{},)"
                 R"("result_type":{"Loadcase":1},"name":"LC1"})",
             kEmptyOut},
        // Array forms: values 5, 7 and 8 may be left off the end.
        Case{R"(["LC1",{"Loadcase":1},{},{},{},{},[0,0,0]])", kEmptyOut},
        Case{R"(["LC1",{"Loadcase":1},{},{},{},{},[0,0,0],[],[]])", kEmptyOut},
        Case{R"(["LC1",{"Loadcase":1},{},{},{}])",
             "invalid length 6, expected struct Results with 9 elements at line 1 column 31"},
        Case{R"(["LC1",{"Loadcase":1},{}])",
             "invalid length 3, expected struct Results with 9 elements at line 1 column 25"},
        // Maps are written in ascending numeric id order; a repeated id keeps
        // the later record.
        Case{required_keys().replace(required_keys().find(R"("displacement_nodes":{})"), 23,
                                     R"("displacement_nodes":{"10":)" + kDisp + R"(,"2":)" + kDisp + R"(,"1":)" +
                                         kDisp + "}"),
             R"({"name":"LC1","result_type":{"Loadcase":1},"displacement_nodes":{"1":)" + kDispOut + R"(,"2":)" +
                 kDispOut + R"(,"10":)" + kDispOut +
                 R"(},"reaction_nodes":{},"member_results":{},"plate_results":{},)" + kSummaryOut + "," + kTailOut},
        Case{required_keys().replace(required_keys().find(R"("displacement_nodes":{})"), 23,
                                     R"("displacement_nodes":{"3":[1,1,1,1,1,1],"3":[2,2,2,2,2,2]})"),
             R"({"name":"LC1","result_type":{"Loadcase":1},"displacement_nodes":{"3":)"
             R"({"dx":2.0,"dy":2.0,"dz":2.0,"rx":2.0,"ry":2.0,"rz":2.0,"warp":0.0}},)"
             R"("reaction_nodes":{},"member_results":{},"plate_results":{},)" +
                 kSummaryOut + "," + kTailOut},
        // A member result and a reaction, each by its own record.
        Case{required_keys().replace(
                 required_keys().find(R"("reaction_nodes":{},"member_results":{})"), 39,
                 R"("reaction_nodes":{"1":[[1,2,3,4,5,6],[0,0,0],2]},"member_results":{"4":{"section_forces":[]}})"),
             R"({"name":"LC1","result_type":{"Loadcase":1},"displacement_nodes":{},)"
             R"("reaction_nodes":{"1":{"nodal_forces":{"fx":1.0,"fy":2.0,"fz":3.0,"mx":4.0,"my":5.0,"mz":6.0,)"
             R"("bw":0.0},"location":{"X":0.0,"Y":0.0,"Z":0.0},"support_id":2}},)"
             R"("member_results":{"4":{"section_forces":[],"internal_force_series":[]}},"plate_results":{},)" +
                 kSummaryOut + "," + kTailOut},
        // Missing required keys, the first in declaration order named.
        Case{R"({"result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{},"member_results":{}})",
             "missing field `name` at line 1 column 94"},
        Case{R"({"name":"a","result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{}})",
             "missing field `member_results` at line 1 column 85"},
        Case{R"({"name":"a","result_type":{"Loadcase":1},"reaction_nodes":{},"member_results":{}})",
             "missing field `displacement_nodes` at line 1 column 81"},
        Case{R"({"name":"a","result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{},)"
             R"("member_results":{}})",
             "missing field `summary` at line 1 column 105"},
        // Null is no default.
        Case{required_keys(R"(,"plate_results":null)"), "invalid type: null, expected a map at line 1 column 213"},
        Case{required_keys(R"(,"errors_and_warnings":null)"),
             "invalid type: null, expected struct ErrorsAndWarnings at line 1 column 219"},
        Case{required_keys(R"(,"solver_diagnostics":null)"),
             "invalid type: null, expected struct SolverDiagnostics at line 1 column 218"},
        Case{required_keys(R"(,"displacement_nodes":{})"), "duplicate field `displacement_nodes` at line 1 column 213"},
        Case{required_keys().replace(required_keys().find(R"("member_results":{})"), 19,
                                     R"("member_results":[])"),
             "invalid type: sequence, expected a map at line 1 column 104"},
        Case{required_keys().replace(required_keys().find(R"("member_results":{})"), 19,
                                     R"("member_results":{"x":{}})"),
             "invalid value: expected key to be a number in quotes at line 1 column 106"},
        Case{"null", "invalid type: null, expected struct Results at line 1 column 4"}));

using ResultTypeForms = Forms<ResultType>;
// The type is also tested alone, since inside a result its errors would carry the offset of the
// text before it.
TEST_P(ResultTypeForms, ReadsAndWritesOrFails) { check(); }

// The type is an object with exactly one key, which names the variant and holds its id. The bare
// name fails because the id is missing, and a second key fails even though both are valid names.
// Case counts: `LoadCombination` is unknown. Ids cover the full 32-bit unsigned range, so
// 4294967295 passes and 4294967296 fails; fractions, negatives and null are refused.
INSTANTIATE_TEST_SUITE_P(
    ResultType, ResultTypeForms,
    ::testing::Values(
        Case{R"({"Loadcase":3})", R"({"Loadcase":3})"},
        Case{R"( { "Loadcombination" : 7 } )", R"({"Loadcombination":7})"},
        Case{R"({"Loadcombination":4294967295})", R"({"Loadcombination":4294967295})"},
        Case{R"("Loadcase")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
        Case{R"({"LoadCombination":7})",
             "unknown variant `LoadCombination`, expected `Loadcase` or `Loadcombination` at line 1 column 18"},
        Case{R"({"Loadcase":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        Case{R"({"Loadcase":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
        Case{R"({"Loadcase":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        Case{R"({"Loadcase":null})", "invalid type: null, expected u32 at line 1 column 16"},
        Case{R"({"Loadcase":1,"Loadcombination":2})", "expected value at line 1 column 13"},
        Case{"null", "expected value at line 1 column 1"},
        Case{"[1]", "expected value at line 1 column 1"}));

// Equality alone would not show shared storage, so the copy is changed in several places and the
// source checked again.
TEST(Results, CopiesAreDeepAndKeepTheValuesOutsideJson) {
  auto read = json::from_text<Results>(required_keys(R"(,"plate_results":{})"));
  ASSERT_TRUE(read.has_value());
  // Read from a document: no saved extra DOFs, so a warm start from it never
  // restores them.
  EXPECT_TRUE(read->released_dof_values.empty());
  // Zero goes with the empty value list as the state of a result that has no saved values.
  EXPECT_EQ(read->released_dof_fingerprint, 0u);

  // Starts from a result read from JSON, then fills in what a document cannot carry.
  Results r = *read;
  r.result_type = ResultType::load_combination(7);
  r.displacement_nodes[2] = NodeDisplacement{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  r.errors_and_warnings.warnings.push_back({"singular_model", "m"});
  // Set by hand, because reading leaves them empty and the copy would otherwise have nothing to
  // keep.
  r.released_dof_values = {0.5, -0.25};
  r.released_dof_fingerprint = 42;

  Results copy = r;
  // Compared before the copy is changed; from the next line on the two differ.
  EXPECT_EQ(copy, r);
  // The three edits reach into a map, a vector inside a nested record and a plain vector, each
  // with storage of its own.
  copy.displacement_nodes[2].dx = 9.0;
  copy.errors_and_warnings.warnings[0].message = "changed";
  copy.released_dof_values[0] = 7.0;
  // Still 1.0 although the copy now holds 9.0; node 2 exists, so the lookup does not insert a new
  // record.
  EXPECT_EQ(r.displacement_nodes[2].dx, 1.0);
  EXPECT_EQ(r.errors_and_warnings.warnings[0].message, "m");
  EXPECT_EQ(r.released_dof_values[0], 0.5);
  // Not touched since copying, so 42 shows that the fingerprint was carried over.
  EXPECT_EQ(copy.released_dof_fingerprint, 42u);

  // Only the JSON members are written.
  EXPECT_EQ(json::to_text(r).find("released"), std::string::npos);
  // Also shows that the type changed from load case 1 to combination 7 is the one written.
  EXPECT_NE(json::to_text(r).find(R"("result_type":{"Loadcombination":7})"), std::string::npos);
}

// The bundle tests spell out the same version in their expected texts, so a new version means
// changing those strings as well.
TEST(Results, DefaultEngineVersion) { EXPECT_EQ(default_engine_version(), "0.2.70"); }

}  // namespace results_test
}  // namespace keld
