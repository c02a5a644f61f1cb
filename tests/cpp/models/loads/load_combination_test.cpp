// Load combinations, their load case factors and limit states: JSON forms.
#include "models/loads/load_combination_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace load_combination_test {

using test::Case;
using test::Forms;
using test::round_trip;

// An open object that ends with a comma, used as the start of inputs and of expected texts alike.
// That works because it is already in written form. It is 74 characters long, so after
// "check":"STR", and the limit_state key the value begins at column 103; a change here moves the
// columns in the limit state errors.
const std::string kHead = R"({"id":1,"name":"C","load_case_factors":[{"load_case_id":1,"factor":1.35}],)";

using LoadCombinationForms = Forms<LoadCombination>;
// The second text of a Case is either the combination as written back or the complete error
// message.
TEST_P(LoadCombinationForms, ReadsAndWritesOrFails) { check(); }

// The optional values may be absent in object form but not in array form: five values fail at the
// closing bracket, column 29, even though the one left off could have been null. The situation and
// check are free text, so "P/T" and an empty check are carried unchanged, while a limit state also
// accepts the form {"SLS":null} and is written back as a plain string. A key that a term does not
// declare is reported at that key's closing quote, column 81, before its value is read.
INSTANTIATE_TEST_SUITE_P(
    LoadCombination, LoadCombinationForms,
    ::testing::Values(
        // Absent situation and limit state are written as null.
        Case{kHead + R"("check":"STR"})", kHead + R"("situation":null,"check":"STR","limit_state":null})"},
        Case{kHead + R"("situation":null,"check":"STR","limit_state":null})",
             kHead + R"("situation":null,"check":"STR","limit_state":null})"},
        Case{R"({"limit_state":"ULS","check":"STR","situation":"P/T","load_case_factors":[[1,1.35],{"factor":1.5,"load_case_id":2}],"name":"C","id":1,"note":[1]})",
             R"({"id":1,"name":"C","load_case_factors":[{"load_case_id":1,"factor":1.35},{"load_case_id":2,"factor":1.5}],"situation":"P/T","check":"STR","limit_state":"ULS"})"},
        Case{kHead + R"("check":"","limit_state":{"SLS":null}})",
             kHead + R"("situation":null,"check":"","limit_state":"SLS"})"},
        Case{R"({"id":2,"name":"E","load_case_factors":[],"check":"STR","limit_state":"ALS"})",
             R"({"id":2,"name":"E","load_case_factors":[],"situation":null,"check":"STR","limit_state":"ALS"})"},
        // Array form: all six values, the optionals as null.
        Case{R"([1,"C",[[1,1.35]],null,"STR",null])", kHead + R"("situation":null,"check":"STR","limit_state":null})"},
        Case{R"([1,"C",[[1,1.35]],"P","STR","FLS"])", kHead + R"("situation":"P","check":"STR","limit_state":"FLS"})"},
        Case{R"([1,"C",[[1,1.35]],null,"STR"])",
             "invalid length 5, expected struct LoadCombination with 6 elements at line 1 column 29"},
        Case{R"([1,"C",[[1,1.35]],null,"STR",null,1])", "trailing characters at line 1 column 35"},
        // Limit states: exactly the four spellings.
        Case{kHead + R"("check":"STR","limit_state":"uls"})",
             "unknown variant `uls`, expected one of `SLS`, `ULS`, `FLS`, `ALS` at line 1 column 107"},
        Case{kHead + R"("check":"STR","limit_state":1})", "expected value at line 1 column 103"},
        // Required keys in the order id, name, load_case_factors, check.
        Case{R"({})", "missing field `id` at line 1 column 2"},
        Case{R"({"id":1,"check":"STR"})", "missing field `name` at line 1 column 22"},
        Case{R"({"id":1,"name":"C","check":"STR"})", "missing field `load_case_factors` at line 1 column 33"},
        Case{R"({"id":1,"name":"C","load_case_factors":[]})", "missing field `check` at line 1 column 42"},
        Case{R"({"id":1,"name":"C","load_case_factors":null,"check":"STR"})",
             "invalid type: null, expected a sequence at line 1 column 43"},
        Case{R"({"id":1,"name":"C","check":"A","check":"B"})", "duplicate field `check` at line 1 column 38"},
        // A term refuses keys it does not declare, while the combination
        // skips them.
        Case{R"({"id":1,"name":"C","load_case_factors":[{"load_case_id":1,"factor":1.35,"comment":"x"}],"check":"STR"})",
             "unknown field `comment`, expected `load_case_id` or `factor` at line 1 column 81"},
        Case{R"({"id":1,"name":"C","load_case_factors":[{"load_case_id":1}],"check":"STR"})",
             "missing field `factor` at line 1 column 58"},
        Case{R"({"id":1,"name":"C","load_case_factors":[[1]],"check":"STR"})",
             "invalid length 1, expected struct LoadCaseFactor with 2 elements at line 1 column 43"},
        Case{R"({"id":1,"name":"C","load_case_factors":[[1,2,3]],"check":"STR"})",
             "trailing characters at line 1 column 46"}));

TEST(LimitStateText, DebugNamesAreTheSpellings) {
  // These names match the JSON spellings tested above, so renaming one here without the other
  // would make them drift apart.
  EXPECT_EQ(debug_name(LimitState::SLS), "SLS");
  EXPECT_EQ(debug_name(LimitState::ULS), "ULS");
  EXPECT_EQ(debug_name(LimitState::FLS), "FLS");
  EXPECT_EQ(debug_name(LimitState::ALS), "ALS");
}

TEST(LoadCombinationLists, AreReadAsSequences) {
  using Combinations = std::vector<LoadCombination>;
  // The first combination gives its limit state by position, the second leaves the key out, so one
  // list covers both a set and an empty optional.
  auto read = json::from_text<Combinations>(R"([[1,"C",[],null,"STR","ULS"],{"id":2,"name":"D","load_case_factors":[[3,0.9]],"check":"EQU"}])");
  ASSERT_TRUE(read.has_value());
  // An ASSERT and not an EXPECT, since the lines below index both elements.
  ASSERT_EQ(read->size(), 2U);
  EXPECT_EQ((*read)[0].limit_state, std::optional<LimitState>(LimitState::ULS));
  EXPECT_EQ((*read)[1].limit_state, std::nullopt);
  // The comparison of 0.9 is exact. It holds because the text and the literal are converted to the
  // same nearest double, with no arithmetic in between.
  EXPECT_EQ((*read)[1].load_case_factors, (std::vector<LoadCaseFactor>{{3, 0.9}}));
  // A map is reported one column before its opening brace, which for a brace at column 1 gives
  // column 0.
  EXPECT_EQ(round_trip<Combinations>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace load_combination_test
}  // namespace keld
