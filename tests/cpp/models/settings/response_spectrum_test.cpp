// Design response spectra: the three variants, their enumerations and
// their JSON forms.
#include "models/settings/response_spectrum_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace response_spectrum_test {

using test::Case;
using test::Forms;

using ResponseSpectrumForms = Forms<ResponseSpectrum>;
TEST_P(ResponseSpectrumForms, ReadsAndWritesOrFails) { check(); }

// The written form that three cases below must reach: two objects and one array, with the spectrum
// type spelled 1, Type1 and type1. None of them gives beta, so the 0.2 here is the default being
// written out.
constexpr const char* kEc8 =
    R"({"EurocodeParametric":{"ag":2.5,"ground_type":"C","spectrum_type":"TYPE1","q":1.5,"beta":0.2}})";
// Shared part of the messages for an unknown variant name. As it is a pointer and not a literal,
// it cannot be joined by placing strings side by side; the cases start from a std::string so that
// + works.
constexpr const char* kExpected =
    R"(one of `EurocodeParametric`, `DirectParameters`, `CustomPoints`)";

// Missing values are looked for in the record's order: with only ag and q given, ground_type is
// reported although spectrum_type is absent too. Only beta may be left off the end of an array, so
// [2.5,"C","TYPE2"] fails with length 3 while four values pass. The default covers an absent beta;
// a null one is refused. Integers are taken as f64, so 3 is written as 3.0, but the spectrum type
// 2 must be a string. In CustomPoints, [[]] is a record in array form holding an empty table,
// while [] is a record without its points.
INSTANTIATE_TEST_SUITE_P(
    ResponseSpectrum, ResponseSpectrumForms,
    ::testing::Values(
        // EurocodeParametric: beta defaults to 0.2; written with every key.
        Case{R"({"EurocodeParametric":{"ag":2.5,"ground_type":"C","spectrum_type":"1","q":1.5}})", kEc8},
        Case{R"({"EurocodeParametric":{"q":1.5,"spectrum_type":"Type1","extra":null,"ground_type":"C","ag":2.5}})",
             kEc8},
        Case{R"({"EurocodeParametric":[2.5,"C","type1",1.5]})", kEc8},
        Case{R"({"EurocodeParametric":[3,"E","2",4,0.1]})",
             R"({"EurocodeParametric":{"ag":3.0,"ground_type":"E","spectrum_type":"TYPE2","q":4.0,"beta":0.1}})"},
        Case{R"({"EurocodeParametric":{"ag":2.5,"ground_type":"A","spectrum_type":"type2","q":1}})",
             R"({"EurocodeParametric":{"ag":2.5,"ground_type":"A","spectrum_type":"TYPE2","q":1.0,"beta":0.2}})"},
        Case{R"({"EurocodeParametric":{"ag":2.5,"ground_type":"C","spectrum_type":2,"q":1.5}})",
             "expected value at line 1 column 67"},
        Case{R"({"EurocodeParametric":{"ag":2.5,"ground_type":"C","spectrum_type":"TYPE3","q":1.5}})",
             "unknown variant `TYPE3`, expected one of `1`, `TYPE1`, `Type1`, `type1`, `2`, `TYPE2`, `Type2`, "
             "`type2` at line 1 column 73"},
        Case{R"({"EurocodeParametric":{"ag":2.5,"ground_type":"c","spectrum_type":"1","q":1.5}})",
             "unknown variant `c`, expected one of `A`, `B`, `C`, `D`, `E` at line 1 column 49"},
        Case{R"({"EurocodeParametric":{"q":1,"spectrum_type":"1","ground_type":"E"}})",
             "missing field `ag` at line 1 column 67"},
        Case{R"({"EurocodeParametric":{"ag":2.5,"q":1}})", "missing field `ground_type` at line 1 column 38"},
        Case{R"({"EurocodeParametric":{"ag":1,"ag":2}})", "duplicate field `ag` at line 1 column 34"},
        Case{R"({"EurocodeParametric":{"ag":1,"ground_type":"A","spectrum_type":"1","q":1,"beta":null}})",
             "invalid type: null, expected f64 at line 1 column 85"},
        Case{R"({"EurocodeParametric":[2.5,"C","TYPE2"]})",
             "invalid length 3, expected struct variant ResponseSpectrum::EurocodeParametric with 5 elements "
             "at line 1 column 39"},
        Case{R"({"EurocodeParametric":[2.5,"C","TYPE2",1,0.2,1]})", "trailing characters at line 1 column 46"},
        // DirectParameters.
        Case{R"({"DirectParameters":[2.0,1.2,0.15,0.5,2.0,3.0]})",
             R"({"DirectParameters":{"ag":2.0,"s":1.2,"tb":0.15,"tc":0.5,"td":2.0,"q":3.0,"beta":0.2}})"},
        // No range checks: negative values and corner periods out of order stay.
        Case{R"({"DirectParameters":{"beta":0,"q":0.5,"td":0.1,"tc":0.5,"tb":0.6,"s":-1,"ag":-2.5}})",
             R"({"DirectParameters":{"ag":-2.5,"s":-1.0,"tb":0.6,"tc":0.5,"td":0.1,"q":0.5,"beta":0.0}})"},
        Case{R"({"DirectParameters":[2.0,1.2,0.15,0.5]})",
             "invalid length 4, expected struct variant ResponseSpectrum::DirectParameters with 7 elements "
             "at line 1 column 38"},
        Case{R"({"DirectParameters":{"ag":2.0,"s":1.2,"tb":0.15,"tc":0.5,"q":3.0}})",
             "missing field `td` at line 1 column 65"},
        // CustomPoints: the table as given, in its order.
        Case{R"({"CustomPoints":{"points":[]}})", R"({"CustomPoints":{"points":[]}})"},
        Case{R"({"CustomPoints":[[]]})", R"({"CustomPoints":{"points":[]}})"},
        Case{R"({"CustomPoints":{"points":[[2,0.5],[1,1.5],[0,1]]}})",
             R"({"CustomPoints":{"points":[[2.0,0.5],[1.0,1.5],[0.0,1.0]]}})"},
        Case{R"({"CustomPoints":{"points":[[2]]}})",
             "invalid length 1, expected an array of length 2 at line 1 column 30"},
        Case{R"({"CustomPoints":{"points":[[2,1,0]]}})", "trailing characters at line 1 column 33"},
        Case{R"({"CustomPoints":{"points":null}})", "invalid type: null, expected a sequence at line 1 column 30"},
        Case{R"({"CustomPoints":[]})",
             "invalid length 0, expected struct variant ResponseSpectrum::CustomPoints with 1 element "
             "at line 1 column 18"},
        Case{R"({"CustomPoints":{}})", "missing field `points` at line 1 column 18"},
        Case{R"({"CustomPoints":5})",
             "invalid type: integer `5`, expected struct variant ResponseSpectrum::CustomPoints at line 1 column 17"},
        // The variant's name, exactly; one key, holding the record.
        Case{R"({"eurocodeParametric":{}})",
             std::string("unknown variant `eurocodeParametric`, expected ") + kExpected + " at line 1 column 21"},
        Case{R"({"Eurocode":{}})", std::string("unknown variant `Eurocode`, expected ") + kExpected +
                                       " at line 1 column 11"},
        Case{R"("CustomPoints")", "invalid type: unit variant, expected struct variant at line 1 column 14"},
        Case{R"({"CustomPoints":{"points":[]},"DirectParameters":{}})", "expected value at line 1 column 29"},
        Case{"{}", "expected value at line 1 column 2"},
        Case{"null", "expected value at line 1 column 1"},
        Case{"[]", "expected value at line 1 column 1"}));

// Six values are given and seven expected: the last, 0.2, is the default beta. This checks the
// default in the value itself, apart from the JSON that the writer makes of it.
TEST(ResponseSpectrum, ReadsIntoTheVariantWithItsValues) {
  const auto s = json::from_text<ResponseSpectrum>(R"({"DirectParameters":[2.0,1.2,0.15,0.5,2.0,3.0]})");
  ASSERT_TRUE(s.has_value());
  // Asserted first because std::get throws std::bad_variant_access when the variant holds another
  // alternative.
  ASSERT_TRUE(std::holds_alternative<DirectParameters>(*s));
  // The parentheses around the braced value are needed: without them the preprocessor would take
  // its commas as separators between macro arguments.
  EXPECT_EQ(std::get<DirectParameters>(*s), (DirectParameters{2.0, 1.2, 0.15, 0.5, 2.0, 3.0, 0.2}));

  const auto e = json::from_text<ResponseSpectrum>(
      R"({"EurocodeParametric":{"ag":2.5,"ground_type":"D","spectrum_type":"Type2","q":1.5}})");
  ASSERT_TRUE(e.has_value());
  // No case in the table reads ground type D, so its mapping to the enumerator is tested here.
  // Type2 is likewise compared as an enumerator and not by the spelling it is written with.
  EXPECT_EQ(std::get<EurocodeParametric>(*e),
            (EurocodeParametric{2.5, GroundType::D, SpectrumType::Type2, 1.5, 0.2}));
}

}  // namespace response_spectrum_test
}  // namespace keld
