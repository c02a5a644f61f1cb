// Seismic settings: their JSON form, the accepted spellings, the spectrum of
// each direction and the method queries.
#include "models/settings/seismic_settings_json.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace seismic_test {

using test::Case;
using test::Forms;

// A macro and not a constant, so that it can be joined with the raw strings around it at compile
// time. The same text serves as input and as expected output, so it must already be in written
// form, with 2.0 and not 2. Error columns depend on its 39 characters: in the first missing-field
// case 28 characters come before it, so the closing brace is column 68. Changing its length means
// counting again the columns of errors that come after it.
#define SPEC R"({"CustomPoints":{"points":[[0.5,2.0]]}})"
// Holds a different alternative from SPEC, so a test can tell which of the two spectra was picked.
// beta is spelled out because the writer gives it even when the input leaves it off, and this text
// must come back unchanged.
#define SPEC_Y R"({"DirectParameters":{"ag":1.0,"s":1.2,"tb":0.15,"tc":0.5,"td":2.0,"q":3.0,"beta":0.2}})"
// What follows `spectrum_x` when every default is taken.
#define DEFAULT_TAIL R"("modal_combination":"CQC","damping":0.05,"directional_combination":"SRSS")"

using SeismicSettingsForms = Forms<SeismicAnalysisSettings>;
TEST_P(SeismicSettingsForms, ReadsAndWritesOrFails) { check(); }

// The accepted spellings in the order the message lists them: for each method the written one
// comes first, then its other forms. A spelling added to the reader has to be added here at the
// same place.
constexpr const char* kMethods =
    "one of `MODAL_RESPONSE_SPECTRUM`, `MRSA`, `ModalResponseSpectrum`, `mrsa`, `LATERAL_FORCE`, "
    "`LateralForce`, `lateral_force`, `BOTH`, `Both`, `both`";

// The array form lists the sixteen values in the order they are written. ["BOTH",3] fails with
// length 5, not 2, because the third to fifth values have defaults and the sixth, spectrum_x, is
// the next one that is required. An array of six values is therefore complete. In an object, bad
// values are reported while the keys are read and missing keys only at the closing brace, so
// {"directional_combination":"percent30"} complains of the spelling and not of the absent method.
// Spellings are matched exactly, not by ignoring case: mrsa is known and Mrsa is not.
INSTANTIATE_TEST_SUITE_P(
    SeismicAnalysisSettings, SeismicSettingsForms,
    ::testing::Values(
        // The three required keys; every default written, the seven optional keys left out
        // (an absent direction list included: the analysis chooses the directions).
        Case{R"({"method":"BOTH","num_modes":3,"spectrum_x":)" SPEC "}",
             R"({"method":"BOTH","num_modes":3,"mass_formulation":"CONSISTENT","include_structural_mass":true,)"
             R"("mass_sources":[],"spectrum_x":)" SPEC "," DEFAULT_TAIL "}"},
        // Keys in another order, undeclared keys skipped, second spellings.
        Case{R"({"modal_combination":"srss","spectrum_x":)" SPEC
             R"(,"x":[1,{"a":null}],"directional_combination":"100_30","num_modes":0,"method":"mrsa"})",
             R"({"method":"MODAL_RESPONSE_SPECTRUM","num_modes":0,"mass_formulation":"CONSISTENT",)"
             R"("include_structural_mass":true,"mass_sources":[],"spectrum_x":)" SPEC
             R"(,"modal_combination":"SRSS","damping":0.05,"directional_combination":"PERCENT30"})"},
        Case{R"({"method":"lateral_force","num_modes":1,"spectrum_x":)" SPEC
             R"(,"directional_combination":"percent_30","mass_formulation":"Lumped"})",
             R"({"method":"LATERAL_FORCE","num_modes":1,"mass_formulation":"LUMPED","include_structural_mass":true,)"
             R"("mass_sources":[],"spectrum_x":)" SPEC
             R"(,"modal_combination":"CQC","damping":0.05,"directional_combination":"PERCENT30"})"},
        // An empty direction list stays empty; order and repeats are kept.
        Case{R"({"method":"Both","num_modes":1,"spectrum_x":)" SPEC R"(,"directions":[]})",
             R"({"method":"BOTH","num_modes":1,"mass_formulation":"CONSISTENT","include_structural_mass":true,)"
             R"("mass_sources":[],"spectrum_x":)" SPEC
             R"(,"directions":[],"modal_combination":"CQC","damping":0.05,"directional_combination":"SRSS"})"},
        Case{R"({"method":"both","num_modes":1,"spectrum_x":)" SPEC R"(,"directions":["Z","X","Z"]})",
             R"({"method":"BOTH","num_modes":1,"mass_formulation":"CONSISTENT","include_structural_mass":true,)"
             R"("mass_sources":[],"spectrum_x":)" SPEC
             R"(,"directions":["Z","X","Z"],"modal_combination":"CQC","damping":0.05,"directional_combination":"SRSS"})"},
        // null is none for the six optional keys, which are then not written;
        // the direction list refuses null (below).
        Case{R"({"method":"MRSA","num_modes":2,"spectrum_x":)" SPEC
             R"(,"spectrum_y":null,"spectrum_z":null,"tolerance":null,"max_iterations":null,)"
             R"("stiffness_reference":null,"include_geometric_stiffness":null})",
             R"({"method":"MODAL_RESPONSE_SPECTRUM","num_modes":2,"mass_formulation":"CONSISTENT",)"
             R"("include_structural_mass":true,"mass_sources":[],"spectrum_x":)" SPEC "," DEFAULT_TAIL "}"},
        // Mass sources in either form, written as objects.
        Case{R"(["ModalResponseSpectrum",3,"lumped",false,[[3,0.3],{"psi":1,"load_case_id":4}],)" SPEC "]",
             R"({"method":"MODAL_RESPONSE_SPECTRUM","num_modes":3,"mass_formulation":"LUMPED",)"
             R"("include_structural_mass":false,"mass_sources":[{"load_case_id":3,"psi":0.3},)"
             R"({"load_case_id":4,"psi":1.0}],"spectrum_x":)" SPEC "," DEFAULT_TAIL "}"},
        // All sixteen values in the array form.
        Case{R"(["LATERAL_FORCE",1,"CONSISTENT",true,[],)" SPEC "," SPEC_Y
             R"(,null,["Y"],"Cqc",0.02,"Srss",1e-9,200,{"LoadCombination":2},false])",
             R"({"method":"LATERAL_FORCE","num_modes":1,"mass_formulation":"CONSISTENT","include_structural_mass":true,)"
             R"("mass_sources":[],"spectrum_x":)" SPEC R"(,"spectrum_y":)" SPEC_Y
             R"(,"directions":["Y"],"modal_combination":"CQC","damping":0.02,"directional_combination":"SRSS",)"
             R"("tolerance":1e-9,"max_iterations":200,"stiffness_reference":{"LoadCombination":2},)"
             R"("include_geometric_stiffness":false})"},
        // Required keys, tested in key order at the closing brace.
        Case{R"({"num_modes":3,"spectrum_x":)" SPEC "}", "missing field `method` at line 1 column 68"},
        Case{R"({"spectrum_x":)" SPEC R"(,"method":"BOTH"})", "missing field `num_modes` at line 1 column 70"},
        Case{R"({"method":"BOTH","num_modes":3})", "missing field `spectrum_x` at line 1 column 31"},
        Case{"{}", "missing field `method` at line 1 column 2"},
        // A short array fails at the position of the first required value left off.
        Case{"[]", "invalid length 0, expected struct SeismicAnalysisSettings with 16 elements at line 1 column 2"},
        Case{R"(["BOTH"])",
             "invalid length 1, expected struct SeismicAnalysisSettings with 16 elements at line 1 column 8"},
        Case{R"(["BOTH",3])",
             "invalid length 5, expected struct SeismicAnalysisSettings with 16 elements at line 1 column 10"},
        Case{R"(["BOTH",3,"LUMPED",true,[]])",
             "invalid length 5, expected struct SeismicAnalysisSettings with 16 elements at line 1 column 27"},
        Case{R"(["BOTH",1,"LUMPED",false,[],)" SPEC R"(,null,null,["Y"],"SRSS",0.02,"SRSS",null,null,null,null,5])",
             "trailing characters at line 1 column 124"},
        // Keys with a default refuse null.
        Case{R"({"method":"MRSA","num_modes":3,"spectrum_x":)" SPEC R"(,"directions":null})",
             "invalid type: null, expected a sequence at line 1 column 101"},
        Case{R"({"method":"MRSA","num_modes":3,"spectrum_x":)" SPEC R"(,"damping":null})",
             "invalid type: null, expected f64 at line 1 column 98"},
        Case{R"({"method":"MRSA","num_modes":3,"spectrum_x":)" SPEC R"(,"include_structural_mass":null})",
             "invalid type: null, expected a boolean at line 1 column 114"},
        Case{R"({"method":"MRSA","num_modes":3,"spectrum_x":)" SPEC R"(,"modal_combination":null})",
             "expected value at line 1 column 105"},
        Case{R"({"method":"MRSA","num_modes":3,"spectrum_x":null})", "expected value at line 1 column 45"},
        // Spellings outside the tables.
        Case{R"({"method":"modal_response_spectrum"})",
             std::string("unknown variant `modal_response_spectrum`, expected ") + kMethods + " at line 1 column 35"},
        Case{R"({"method":"Mrsa"})", std::string("unknown variant `Mrsa`, expected ") + kMethods +
                                         " at line 1 column 16"},
        Case{R"({"directional_combination":"percent30"})",
             "unknown variant `percent30`, expected one of `SRSS`, `Srss`, `srss`, `100_30`, `PERCENT30`, "
             "`Percent30`, `percent_30` at line 1 column 38"},
        Case{R"({"modal_combination":"Abs"})",
             "unknown variant `Abs`, expected one of `CQC`, `Cqc`, `cqc`, `SRSS`, `Srss`, `srss` at line 1 column 26"},
        Case{R"({"directions":["X","y"]})", "unknown variant `y`, expected one of `X`, `Y`, `Z` at line 1 column 22"},
        Case{R"({"method":"BOTH","method":"BOTH"})", "duplicate field `method` at line 1 column 25"},
        Case{R"({"num_modes":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
        Case{"5", "invalid type: integer `5`, expected struct SeismicAnalysisSettings at line 1 column 1"},
        Case{"null", "invalid type: null, expected struct SeismicAnalysisSettings at line 1 column 4"}));

using SeismicMassSourceForms = Forms<SeismicMassSource>;
// Tests a mass source by itself; inside the settings above it appears only in input that is
// accepted.
TEST_P(SeismicMassSourceForms, ReadsAndWritesOrFails) { check(); }

// Both values are required, so neither [3] nor an object without psi passes. Zero is accepted for
// both; the id stays an integer in the output while psi, an f64, is written as 0.0. The third
// value in [3,0.3,1] is refused at column 8, where it stands.
INSTANTIATE_TEST_SUITE_P(
    SeismicMassSource, SeismicMassSourceForms,
    ::testing::Values(
        Case{"[3,0.3]", R"({"load_case_id":3,"psi":0.3})"},
        Case{R"({"psi":0,"load_case_id":0})", R"({"load_case_id":0,"psi":0.0})"},
        Case{"{}", "missing field `load_case_id` at line 1 column 2"},
        Case{R"({"load_case_id":1})", "missing field `psi` at line 1 column 18"},
        Case{R"({"load_case_id":1,"load_case_id":2})", "duplicate field `load_case_id` at line 1 column 32"},
        Case{"[3]", "invalid length 1, expected struct SeismicMassSource with 2 elements at line 1 column 3"},
        Case{"[3,0.3,1]", "trailing characters at line 1 column 8"},
        Case{R"({"load_case_id":1,"psi":null})", "invalid type: null, expected f64 at line 1 column 28"}));

// Gives just the three required keys and looks at the members directly, so a wrong default in
// memory cannot be hidden by the way the writer puts it into JSON.
TEST(SeismicAnalysisSettings, AbsentKeysTakeTheirDefaults) {
  const auto s = json::from_text<SeismicAnalysisSettings>(R"({"method":"BOTH","num_modes":0,"spectrum_x":)" SPEC "}");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->method, SeismicMethod::Both);
  EXPECT_EQ(s->num_modes, 0u);
  EXPECT_EQ(s->mass_formulation, MassFormulation::Consistent);
  EXPECT_TRUE(s->include_structural_mass);
  EXPECT_TRUE(s->mass_sources.empty());
  // Directions left out are kept apart from an empty list, which would have a value. mass_sources
  // differs: leaving it out gives an empty list.
  EXPECT_FALSE(s->directions.has_value());
  EXPECT_EQ(s->modal_combination, ModalCombination::CQC);
  // Exact equality works for this double because the default is compared as stored, with no
  // arithmetic in between that could round it.
  EXPECT_EQ(s->damping, 0.05);
  EXPECT_EQ(s->directional_combination, DirectionalCombination::SRSS);
  // The other six optional values are joined in one condition. Any one of them being set is enough
  // to fail it, though the message will not tell which.
  EXPECT_FALSE(s->spectrum_y || s->spectrum_z || s->tolerance || s->max_iterations || s->stiffness_reference ||
               s->include_geometric_stiffness);
}

// Compares addresses, not contents: spectrum_for must hand out a reference to a spectrum held in
// these settings, not to a copy. Such a reference is good only as long as the settings it came
// from.
TEST(SeismicAnalysisSettings, YAndZFallBackOnTheSpectrumOfX) {
  // Not const, unlike the results in the other tests, because it is read into again and then
  // changed by hand further down.
  auto s = json::from_text<SeismicAnalysisSettings>(R"({"method":"BOTH","num_modes":1,"spectrum_x":)" SPEC "}");
  ASSERT_TRUE(s.has_value());
  // With neither spectrum_y nor spectrum_z given, the three directions must yield the very same
  // object. The direction is added to the message because the failing line is the same for each
  // turn of the loop.
  for (const auto d : {SeismicDirection::X, SeismicDirection::Y, SeismicDirection::Z}) {
    EXPECT_EQ(&s->spectrum_for(d), &s->spectrum_x) << to_string(d);
  }
  s = json::from_text<SeismicAnalysisSettings>(R"({"method":"BOTH","num_modes":1,"spectrum_x":)" SPEC
                                               R"(,"spectrum_z":)" SPEC_Y "}");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(&s->spectrum_for(SeismicDirection::X), &s->spectrum_x);
  // Y goes back to X even though Z now has a spectrum of its own: an absent spectrum is never
  // taken from the other optional one.
  EXPECT_EQ(&s->spectrum_for(SeismicDirection::Y), &s->spectrum_x);
  // The &* takes the address of the spectrum inside the optional, not of the optional itself, and
  // so relies on spectrum_z having been read.
  EXPECT_EQ(&s->spectrum_for(SeismicDirection::Z), &*s->spectrum_z);
  // SPEC holds CustomPoints and SPEC_Y holds DirectParameters, so the alternative confirms that Z
  // got its own spectrum by content as well as by address.
  EXPECT_TRUE(std::holds_alternative<DirectParameters>(s->spectrum_for(SeismicDirection::Z)));

  // Set after reading, this must count at the next call, so the choice of spectrum cannot be made
  // once while the JSON is read. The outer braces are the record, the next pair the table, and the
  // innermost hold one point each.
  s->spectrum_y = CustomPoints{{{0.1, 1.0}, {2.0, 0.5}}};
  EXPECT_EQ(&s->spectrum_for(SeismicDirection::Y), &*s->spectrum_y);
  EXPECT_EQ(&s->spectrum_for(SeismicDirection::X), &s->spectrum_x);
}

// The two questions are independent: Both answers yes to each, so a caller has to ask them
// separately and not treat them as an either-or. Each of the three methods is put to both
// functions.
TEST(SeismicMethod, TellsWhichMethodsRun) {
  EXPECT_TRUE(wants_mrsa(SeismicMethod::ModalResponseSpectrum));
  EXPECT_FALSE(wants_lateral(SeismicMethod::ModalResponseSpectrum));
  EXPECT_FALSE(wants_mrsa(SeismicMethod::LateralForce));
  EXPECT_TRUE(wants_lateral(SeismicMethod::LateralForce));
  EXPECT_TRUE(wants_mrsa(SeismicMethod::Both));
  EXPECT_TRUE(wants_lateral(SeismicMethod::Both));
}

// Covers two ways to text, formatting through fmt and to_string, which have to agree. The letters
// are also the spellings that the directions list uses in JSON.
TEST(SeismicDirection, PrintsAsItsCapitalLetter) {
  EXPECT_EQ(fmt::format("{}/{}/{}", SeismicDirection::X, SeismicDirection::Y, SeismicDirection::Z), "X/Y/Z");
  EXPECT_EQ(to_string(SeismicDirection::Z), "Z");
}

// As the analysis reads its `seismic` key: null is no settings.
TEST(SeismicAnalysisSettings, NullIsNoSettings) {
  // Two layers are nested here. The outer one, given by from_text, says whether reading succeeded;
  // the inner one says whether there are settings. null must therefore give a filled outer layer
  // and an empty inner one, although SeismicAnalysisSettings read by itself refuses null, as the
  // table above shows.
  const auto none = json::from_text<std::optional<SeismicAnalysisSettings>>("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  const auto some =
      json::from_text<std::optional<SeismicAnalysisSettings>>(R"({"method":"BOTH","num_modes":1,"spectrum_x":)" SPEC "}");
  // The outer layer is asserted first because the next line reaches through it to the inner one.
  ASSERT_TRUE(some.has_value());
  EXPECT_TRUE(some->has_value());
}

#undef SPEC
#undef SPEC_Y
#undef DEFAULT_TAIL

}  // namespace seismic_test
}  // namespace keld
