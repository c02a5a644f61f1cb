// Modal and buckling settings: their JSON forms, the load reference and the
// mass formulation.
#include "models/settings/modal_buckling_settings_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace modal_buckling_test {

using test::Case;
using test::Forms;

using ModalSettingsForms = Forms<ModalAnalysisSettings>;
// The body runs once for each Case given to the suite below. The alias is needed because gtest
// pastes the suite name into identifiers, which a name with angle brackets such as
// Forms<ModalAnalysisSettings> would break.
TEST_P(ModalSettingsForms, ReadsAndWritesOrFails) { check(); }

// A Case pairs an input text with the JSON it must be written back as, or with the exact error
// message, column included; a changed input needs its columns counted again. The column tells when
// a check happens. A repeated key fails at the end of its second name (26), before its value is
// read, and a required key left out is noticed at the closing brace (29). A null mass_formulation
// fails on the n of null (35), whereas a null num_modes is read whole first (17, its last letter).
// 4294967296 is 2^32, one more than a u32 can hold.
INSTANTIATE_TEST_SUITE_P(
    ModalAnalysisSettings, ModalSettingsForms,
    ::testing::Values(
        // Only num_modes is required; optional values are left out when none.
        Case{R"({"num_modes":5})", R"({"num_modes":5,"mass_formulation":"CONSISTENT"})"},
        Case{"[5]", R"({"num_modes":5,"mass_formulation":"CONSISTENT"})"},
        Case{R"([2,"CONSISTENT",null,null,null,null])", R"({"num_modes":2,"mass_formulation":"CONSISTENT"})"},
        Case{R"([1,"Lumped",{"LoadCase":2},true,1e-8,50])",
             R"({"num_modes":1,"mass_formulation":"LUMPED","stiffness_reference":{"LoadCase":2},)"
             R"("include_geometric_stiffness":true,"tolerance":1e-8,"max_iterations":50})"},
        Case{R"({"max_iterations":7,"tolerance":0.001,"num_modes":0,"unknown":[{}],"mass_formulation":"lumped"})",
             R"({"num_modes":0,"mass_formulation":"LUMPED","tolerance":0.001,"max_iterations":7})"},
        Case{R"({"num_modes":3,"stiffness_reference":{"LoadCombination":4}})",
             R"({"num_modes":3,"mass_formulation":"CONSISTENT","stiffness_reference":{"LoadCombination":4}})"},
        // null is none for the optional values only.
        Case{R"({"num_modes":1,"stiffness_reference":null,"tolerance":null,"max_iterations":null,)"
             R"("include_geometric_stiffness":null})",
             R"({"num_modes":1,"mass_formulation":"CONSISTENT"})"},
        // false is kept apart from none.
        Case{R"({"num_modes":3,"include_geometric_stiffness":false})",
             R"({"num_modes":3,"mass_formulation":"CONSISTENT","include_geometric_stiffness":false})"},
        Case{R"({"num_modes":3,"mass_formulation":null})", "expected value at line 1 column 35"},
        Case{R"({"num_modes":null})", "invalid type: null, expected u32 at line 1 column 17"},
        Case{R"({"num_modes":3,"mass_formulation":"LUMPEd"})",
             "unknown variant `LUMPEd`, expected one of `CONSISTENT`, `Consistent`, `consistent`, `LUMPED`, "
             "`Lumped`, `lumped` at line 1 column 42"},
        Case{R"({"mass_formulation":"LUMPED"})", "missing field `num_modes` at line 1 column 29"},
        Case{R"({"num_modes":1,"num_modes":2})", "duplicate field `num_modes` at line 1 column 26"},
        Case{"[]", "invalid length 0, expected struct ModalAnalysisSettings with 6 elements at line 1 column 2"},
        Case{R"([1,"LUMPED",{"LoadCase":2},true,1e-8,50,1])", "trailing characters at line 1 column 41"},
        Case{"null", "invalid type: null, expected struct ModalAnalysisSettings at line 1 column 4"},
        Case{"true", "invalid type: boolean `true`, expected struct ModalAnalysisSettings at line 1 column 4"},
        Case{R"({"num_modes":1,"max_iterations":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 42"}));

// The reference to a loaded state: a one-key object holding the id.
using EigenLoadRefForms = Forms<EigenLoadRef>;
// The same body as for the modal settings, but for a value that is a variant and not a record, so
// no array form is accepted.
TEST_P(EigenLoadRefForms, ReadsAndWritesOrFails) { check(); }

// The object is read as one key, its value and the closing brace. A second key therefore fails as
// "expected value" at column 13, the end of the first value, and is reported neither as a
// duplicate nor as unknown. A wrong name is refused as soon as the key ends: LoadCas fails at
// column 10 with its value unread. A bare string counts as a variant without content, while an
// array or a number is refused at its first character. 4294967295 is the largest id that fits; -1
// and 2.5 show that ids are neither wrapped nor rounded.
INSTANTIATE_TEST_SUITE_P(
    EigenLoadRef, EigenLoadRefForms,
    ::testing::Values(
        Case{R"({"LoadCase":3})", R"({"LoadCase":3})"},
        Case{R"( { "LoadCombination" : 12 } )", R"({"LoadCombination":12})"},
        Case{R"({"LoadCase":4294967295})", R"({"LoadCase":4294967295})"},
        Case{R"("LoadCase")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
        Case{R"({"LoadCas":2})", "unknown variant `LoadCas`, expected `LoadCase` or `LoadCombination` at line 1 column 10"},
        Case{R"({"loadcase":2})", "unknown variant `loadcase`, expected `LoadCase` or `LoadCombination` at line 1 column 11"},
        Case{R"({"LoadCase":2,"LoadCase":3})", "expected value at line 1 column 13"},
        Case{R"({"LoadCase":2,"id":3})", "expected value at line 1 column 13"},
        Case{"{}", "expected value at line 1 column 2"},
        Case{R"({"LoadCase":null})", "invalid type: null, expected u32 at line 1 column 16"},
        Case{R"({"LoadCase":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        Case{R"({"LoadCase":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 15"},
        Case{R"(["LoadCase",2])", "expected value at line 1 column 1"},
        Case{"3", "expected value at line 1 column 1"}));

// Both texts carry the id 7, so the last check can pass only if equality looks at which kind of
// reference is held as well as at the number.
TEST(EigenLoadRef, TheVariantTellsCaseFromCombination) {
  const auto c = json::from_text<EigenLoadRef>(R"({"LoadCase":7})");
  const auto k = json::from_text<EigenLoadRef>(R"({"LoadCombination":7})");
  // Stops the test when either read failed, since the lines after it dereference both results.
  ASSERT_TRUE(c && k);
  EXPECT_EQ(*c, EigenLoadRef{LoadCaseRef{7}});
  EXPECT_EQ(*k, EigenLoadRef{LoadCombinationRef{7}});
  EXPECT_NE(*c, *k);
}

// A reference inside a value that was taken in whole before it was read
// (as the fields beside a union's tag are) reads the same way.
TEST(EigenLoadRef, ReadsFromABufferedValue) {
  // Runs the two stages apart: the text is first parsed into a Content, then the Codec reads the
  // reference from that Content. The same Reader serves both, the second time as the place the
  // error is taken from. The result is the written JSON or the error, so one string comparison
  // covers success and failure.
  auto read_buffered = [](const char* text) -> std::string {
    json::Reader r(text);
    json::Content c;
    if (!json::read_content(r, c)) return r.take_error().to_string();
    EigenLoadRef ref;
    // Only the description is returned here, so the expected texts below carry no line and column,
    // unlike the same messages in the table above.
    if (!json::content_read<json::Codec<EigenLoadRef>>(r, c, ref)) return r.take_error().description;
    return json::to_text(ref);
  };
  EXPECT_EQ(read_buffered(R"({"LoadCombination":9})"), R"({"LoadCombination":9})");
  // The buffered value must still know that it was a negative integer: -2 is reported as such and
  // not wrapped into a large u32.
  EXPECT_EQ(read_buffered(R"({"LoadCase":-2})"), "invalid value: integer `-2`, expected u32");
  EXPECT_EQ(read_buffered(R"("LoadCase")"), "invalid type: unit variant, expected newtype variant");
}

using BucklingSettingsForms = Forms<BucklingAnalysisSettings>;
TEST_P(BucklingSettingsForms, ReadsAndWritesOrFails) { check(); }

// The array form follows the order of the written keys, so in [0,null,null,true] the fourth value
// is all_combinations, and optional values left off the end count as none. The ninth value of an
// array that is too long is refused at its first character (column 39). A repeated key is an error
// even when its second value is null: column 53 is the end of the second name. Numbers are parsed
// and written anew, which is why 0.000001 comes back as 1e-6. A single object under references is
// not taken as a list of one.
INSTANTIATE_TEST_SUITE_P(
    BucklingAnalysisSettings, BucklingSettingsForms,
    ::testing::Values(
        Case{R"({"num_modes":5})", R"({"num_modes":5})"},
        Case{"[5]", R"({"num_modes":5})"},
        Case{"[0,null,null,true]", R"({"num_modes":0,"all_combinations":true})"},
        // An empty list is kept, and written as [].
        Case{R"({"references":[],"num_modes":2})", R"({"num_modes":2,"references":[]})"},
        Case{R"({"num_modes":2,"references":null})", R"({"num_modes":2})"},
        // Every key, the same load twice, false kept apart from none.
        Case{R"({"participation_threshold":0.05,"member_effective_lengths":true,"max_iterations":100,)"
             R"("tolerance":0.000001,"all_combinations":false,)"
             R"("references":[{"LoadCombination":3},{"LoadCombination":3}],"reference":{"LoadCase":1},"num_modes":2})",
             R"({"num_modes":2,"reference":{"LoadCase":1},"references":[{"LoadCombination":3},{"LoadCombination":3}],)"
             R"("all_combinations":false,"tolerance":1e-6,"max_iterations":100,"member_effective_lengths":true,)"
             R"("participation_threshold":0.05})"},
        Case{R"([0,{"LoadCase":7},[{"LoadCase":1}],null,null,null,false,0.1])",
             R"({"num_modes":0,"reference":{"LoadCase":7},"references":[{"LoadCase":1}],)"
             R"("member_effective_lengths":false,"participation_threshold":0.1})"},
        Case{"[]", "invalid length 0, expected struct BucklingAnalysisSettings with 8 elements at line 1 column 2"},
        Case{"[1,null,null,null,null,null,null,null,null]", "trailing characters at line 1 column 39"},
        Case{R"({"reference":{"LoadCase":1}})", "missing field `num_modes` at line 1 column 28"},
        Case{R"({"num_modes":2,"reference":{"LoadCase":1},"reference":null})",
             "duplicate field `reference` at line 1 column 53"},
        Case{R"({"num_modes":2,"references":{"LoadCase":1}})",
             "invalid type: map, expected a sequence at line 1 column 28"},
        Case{R"({"num_modes":2,"references":["LoadCase"]})",
             "invalid type: unit variant, expected newtype variant at line 1 column 39"},
        Case{R"({"num_modes":2,"all_combinations":1})",
             "invalid type: integer `1`, expected a boolean at line 1 column 35"},
        Case{R"({"num_modes":2,"participation_threshold":"0.1"})",
             R"(invalid type: string "0.1", expected f64 at line 1 column 46)"},
        Case{R"("buckling")", R"(invalid type: string "buckling", expected struct BucklingAnalysisSettings at line 1 column 10)"}));

// One reference, an empty list and all_combinations are given together, and reading neither
// refuses the mix nor lets one override another. Zero modes pass as well, so code that uses these
// settings cannot count on the reader to have ruled such input out.
TEST(BucklingAnalysisSettings, ReadValuesAreKeptAsGiven) {
  const auto s = json::from_text<BucklingAnalysisSettings>(
      R"({"num_modes":0,"reference":{"LoadCase":1},"references":[],"all_combinations":true})");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->num_modes, 0u);
  EXPECT_EQ(s->reference, EigenLoadRef{LoadCaseRef{1}});
  // Present but empty differs from absent, so presence is asserted before the list is looked into;
  // an optional without a value must not be dereferenced.
  ASSERT_TRUE(s->references.has_value());
  EXPECT_TRUE(s->references->empty());
  // Compared with a filled optional because testing the member as a condition would only show that
  // a value is present, and would pass for false too.
  EXPECT_EQ(s->all_combinations, std::optional<bool>(true));
  EXPECT_FALSE(s->tolerance.has_value());
  EXPECT_FALSE(s->member_effective_lengths.has_value());
}

}  // namespace modal_buckling_test
}  // namespace keld
