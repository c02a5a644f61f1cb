// Messages, diagnostics and summaries of a result.
#include "models/results/solver_messages_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace solver_messages_test {

using test::Case;
using test::Forms;

// Four values are written as null when none, but a sixth field, unilateral_engagement_flips, is
// left out altogether, so it does not appear here.
const std::string kEmptyDiagnostics =
    R"({"iterations":null,"solve_time_ms":null,"converged":false,"residual_norm":null,"analysis_method":null})";

using SolverMessageForms = Forms<SolverMessage>;
// A Case pairs an input with either the text written back or the full error message, so one table
// covers both outcomes.
TEST_P(SolverMessageForms, ReadsAndWritesOrFails) { check(); }

// The unknown key level is skipped, and the output order is code, then message, whatever the input
// order. Both values are required, in the object form as in the array form, and null does not
// stand for an empty text.
INSTANTIATE_TEST_SUITE_P(
    SolverMessage, SolverMessageForms,
    ::testing::Values(
        Case{R"({"message":"Node 3 \"moves\"\n","code":"singular_model","level":1})",
             R"({"code":"singular_model","message":"Node 3 \"moves\"\n"})"},
        Case{R"(["a","b"])", R"({"code":"a","message":"b"})"},
        Case{R"({"code":"singular_model"})", "missing field `message` at line 1 column 25"},
        Case{R"({"message":"x"})", "missing field `code` at line 1 column 15"},
        Case{R"(["a"])", "invalid length 1, expected struct SolverMessage with 2 elements at line 1 column 5"},
        Case{R"({"code":null,"message":"x"})", "invalid type: null, expected a string at line 1 column 12"},
        Case{R"({"code":"a","code":"b","message":"x"})", "duplicate field `code` at line 1 column 18"},
        Case{"[]", "invalid length 0, expected struct SolverMessage with 2 elements at line 1 column 2"}));

using ErrorsAndWarningsForms = Forms<ErrorsAndWarnings>;
TEST_P(ErrorsAndWarningsForms, ReadsAndWritesOrFails) { check(); }

// In the nested array row the outer brackets are the record, the next pair the errors list and the
// innermost pair one message. Either list may be absent, but not null. The record has two values,
// so in [[],[],[]] the third one is reported as trailing characters at column 8, where it starts.
INSTANTIATE_TEST_SUITE_P(
    ErrorsAndWarnings, ErrorsAndWarningsForms,
    ::testing::Values(
        Case{"{}", R"({"errors":[],"warnings":[]})"},
        Case{"[]", R"({"errors":[],"warnings":[]})"},
        Case{R"([[["singular_model","m"]]])", R"({"errors":[{"code":"singular_model","message":"m"}],"warnings":[]})"},
        // Lists keep the order in which messages were appended.
        Case{R"({"warnings":[{"code":"b","message":"2"},["a","1"]]})",
             R"({"errors":[],"warnings":[{"code":"b","message":"2"},{"code":"a","message":"1"}]})"},
        Case{R"({"errors":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        Case{R"({"warnings":{"code":"a","message":"b"}})",
             "invalid type: map, expected a sequence at line 1 column 12"},
        Case{R"({"warnings":[{"code":"a"}]})", "missing field `message` at line 1 column 25"},
        Case{R"({"errors":[],"errors":[]})", "duplicate field `errors` at line 1 column 21"},
        Case{"[[],[],[]]", "trailing characters at line 1 column 8"}));

using SolverDiagnosticsForms = Forms<SolverDiagnostics>;
TEST_P(SolverDiagnosticsForms, ReadsAndWritesOrFails) { check(); }

// An absent or null unilateral_engagement_flips is left out of the output, while an empty list is
// written as [], so none and empty stay distinct. converged defaults to false when absent but
// refuses null. 4294967296 is 2 to the power 32, one more than a u32 can hold, and the error
// points to that element.
INSTANTIATE_TEST_SUITE_P(
    SolverDiagnostics, SolverDiagnosticsForms,
    ::testing::Values(
        Case{"{}", kEmptyDiagnostics},
        Case{"[]", kEmptyDiagnostics},
        Case{R"({"iterations":null,"solve_time_ms":null,"residual_norm":null,"analysis_method":null,)"
             R"("unilateral_engagement_flips":null})",
             kEmptyDiagnostics},
        Case{R"({"unilateral_engagement_flips":[]})",
             R"({"iterations":null,"solve_time_ms":null,"converged":false,"residual_norm":null,)"
             R"("analysis_method":null,"unilateral_engagement_flips":[]})"},
        Case{R"({"unilateral_engagement_flips":[3,7],"analysis_method":"P_DELTA","residual_norm":1e-9,)"
             R"("converged":true,"solve_time_ms":12.5,"iterations":4})",
             R"({"iterations":4,"solve_time_ms":12.5,"converged":true,"residual_norm":1e-9,)"
             R"("analysis_method":"P_DELTA","unilateral_engagement_flips":[3,7]})"},
        // The array form may stop after any value.
        Case{"[4,1.0,true]",
             R"({"iterations":4,"solve_time_ms":1.0,"converged":true,"residual_norm":null,"analysis_method":null})"},
        Case{R"([null,null,false,null,"Linear",[1]])",
             R"({"iterations":null,"solve_time_ms":null,"converged":false,"residual_norm":null,)"
             R"("analysis_method":"Linear","unilateral_engagement_flips":[1]})"},
        Case{R"({"converged":null})", "invalid type: null, expected a boolean at line 1 column 17"},
        Case{R"({"iterations":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
        Case{R"({"iterations":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 17"},
        Case{R"({"unilateral_engagement_flips":[1,4294967296]})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 44"},
        Case{R"({"converged":true,"converged":false})", "duplicate field `converged` at line 1 column 29"},
        Case{"null", "invalid type: null, expected struct SolverDiagnostics at line 1 column 4"}));

TEST(SolverDiagnostics, NonFiniteTimesAreWrittenAsNullAndReadBackAsNone) {
  SolverDiagnostics d;
  d.solve_time_ms = std::numeric_limits<double>::infinity();
  d.residual_norm = std::numeric_limits<double>::quiet_NaN();
  // Set away from its default of false, so that the final check shows the value was carried
  // through the text.
  d.converged = true;
  const std::string text = json::to_text(d);
  // Infinity and NaN cannot be expressed in JSON; in these optional fields the null they become
  // looks the same as a value that was never set.
  EXPECT_EQ(text,
            R"({"iterations":null,"solve_time_ms":null,"converged":true,"residual_norm":null,"analysis_method":null})");
  const auto back = json::from_text<SolverDiagnostics>(text);
  // Must stop the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(back.has_value());
  // The round trip loses information here: the infinity set above comes back as none.
  EXPECT_FALSE(back->solve_time_ms.has_value());
  EXPECT_FALSE(back->residual_norm.has_value());
  EXPECT_TRUE(back->converged);
}

using ResultsSummaryForms = Forms<ResultsSummary>;
// The counts are unsigned integers, so the failing rows cover a fraction, a negative number and
// null as well as missing values.
TEST_P(ResultsSummaryForms, ReadsAndWritesOrFails) { check(); }

// total_plate_forces may be absent and then counts as 0, but an explicit null is refused.
// 18446744073709551615 is the largest 64-bit unsigned value; it comes back digit for digit, which
// a detour through a double would not allow. 4.0 is refused although it is whole, because the type
// of the number counts and not its value. The 4 elements in the length error include the optional
// count.
INSTANTIATE_TEST_SUITE_P(
    ResultsSummary, ResultsSummaryForms,
    ::testing::Values(
        Case{R"({"total_displacements":4,"total_reaction_forces":2,"total_member_forces":3})",
             R"({"total_displacements":4,"total_reaction_forces":2,"total_member_forces":3,"total_plate_forces":0})"},
        Case{"[4,2,3,18446744073709551615]",
             R"({"total_displacements":4,"total_reaction_forces":2,"total_member_forces":3,)"
             R"("total_plate_forces":18446744073709551615})"},
        Case{"[4,2,3]",
             R"({"total_displacements":4,"total_reaction_forces":2,"total_member_forces":3,"total_plate_forces":0})"},
        Case{R"({"total_displacements":4,"total_reaction_forces":2})",
             "missing field `total_member_forces` at line 1 column 51"},
        Case{"[4,2]", "invalid length 2, expected struct ResultsSummary with 4 elements at line 1 column 5"},
        Case{R"({"total_displacements":4.0,"total_reaction_forces":2,"total_member_forces":3})",
             "invalid type: floating point `4.0`, expected usize at line 1 column 26"},
        Case{R"({"total_displacements":-4,"total_reaction_forces":2,"total_member_forces":3})",
             "invalid value: integer `-4`, expected usize at line 1 column 25"},
        Case{R"({"total_displacements":4,"total_reaction_forces":2,"total_member_forces":3,"total_plate_forces":null})",
             "invalid type: null, expected usize at line 1 column 100"}));

}  // namespace solver_messages_test
}  // namespace keld
