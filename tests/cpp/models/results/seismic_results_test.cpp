// Seismic results: JSON form of the five records and the conversion of the
// base shears to the document's force unit.
#include "models/results/seismic_results_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace seismic_results_test {

using test::Case;
using test::Forms;

// A `Results` with its required keys only, and what it is written as.
std::string results_in(const std::string& name) {
  // The name is spliced in without escaping, so it must be plain text; a quote or backslash in it
  // would break the JSON.
  return R"({"name":")" + name +
         R"(","result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{},"member_results":{},)"
         R"("summary":{"total_displacements":0,"total_reaction_forces":0,"total_member_forces":0}})";
}
// Holds the keys that the reader fills in beyond those of results_in: empty plate_results,
// total_plate_forces at 0, empty message lists and diagnostics with converged false. If the
// defaults of a result change, this text has to change too, or the rows that embed a combined
// result stop matching.
std::string results_out(const std::string& name) {
  return R"({"name":")" + name +
         R"(","result_type":{"Loadcase":1},"displacement_nodes":{},"reaction_nodes":{},"member_results":{},)"
         R"("plate_results":{},"summary":{"total_displacements":0,"total_reaction_forces":0,)"
         R"("total_member_forces":0,"total_plate_forces":0},"errors_and_warnings":{"errors":[],"warnings":[]},)"
         R"("solver_diagnostics":{"iterations":null,"solve_time_ms":null,"converged":false,"residual_norm":null,)"
         R"("analysis_method":null}})";
}

// Already in written form, with the keys in output order and .0 on whole doubles, so the same text
// serves as input and as expected output. The figures agree: -3.0 squared is the effective mass
// 9.0, and 9.0 times 2.5 is the base shear 22.5.
const std::string kMode =
    R"({"mode":1,"period":0.5,"spectral_acceleration":2.5,"participation_factor":-3.0,"effective_mass":9.0,)"
    R"("effective_mass_ratio":0.9,"base_shear":22.5})";
const std::string kModeInf =
    R"({"mode":2,"period":null,"spectral_acceleration":2.5,"participation_factor":1.0,"effective_mass":1.0,)"
    R"("effective_mass_ratio":0.1,"base_shear":2.5})";

// The figures fit a square root of the sum of squares over the two modes: sqrt(22.5 * 22.5 + 2.5 *
// 2.5) is about 22.64, and the mass ratios 0.9 and 0.1 add up to 1.0. The tables only compare
// text, so nothing here computes them.
std::string mrsa_row_out() {
  return R"({"direction":"X","base_shear":22.64,"total_seismic_mass":10.0,"participating_mass_ratio":1.0,)"
         R"("modes":[)" + kMode + "," + kModeInf + R"(],"combined":)" + results_out("Seismic MRSA X") + "}";
}
std::string lateral_row_out() {
  return R"({"direction":"Y","base_shear":1500.0,"total_seismic_mass":600.0,"participating_mass_ratio":1.0,)"
         R"("modes":[],"combined":)" + results_out("Seismic lateral Y") + "}";
}

using SeismicModeForms = Forms<SeismicModeContribution>;
TEST_P(SeismicModeForms, ReadsAndWritesOrFails) { check(); }
// The length in an array error is the position of the first required value that is missing, not
// the size of the array. For [1] the absent period is accepted as none, so the read fails at
// spectral_acceleration, after 2 values. A missing key is reported at the closing brace, a
// repeated key at the closing quote of its second occurrence.
INSTANTIATE_TEST_SUITE_P(
    SeismicModeContribution, SeismicModeForms,
    ::testing::Values(
        Case{kMode, kMode},
        // Without a period, or with null: written with "period":null.
        Case{R"({"base_shear":2.5,"effective_mass_ratio":0.1,"effective_mass":1,"participation_factor":1,)"
             R"("spectral_acceleration":2.5,"mode":2})",
             kModeInf},
        Case{"[2,null,2.5,1,1,0.1,2.5]", kModeInf},
        Case{"[1]", "invalid length 2, expected struct SeismicModeContribution with 7 elements at line 1 column 3"},
        Case{R"({"mode":1,"period":1})", "missing field `spectral_acceleration` at line 1 column 21"},
        Case{R"({"mode":1,"mode":2})", "duplicate field `mode` at line 1 column 16"},
        Case{R"({"mode":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 10"}));

using SeismicRowForms = Forms<SeismicDirectionResult>;
TEST_P(SeismicRowForms, ReadsAndWritesOrFails) { check(); }
// modes may be absent but not null. In the array form it also defaults, which is why four given
// values are reported as length 5: the empty modes counts as the fifth and combined is the one
// missing.
INSTANTIATE_TEST_SUITE_P(
    SeismicDirectionResult, SeismicRowForms,
    ::testing::Values(
        Case{mrsa_row_out(), mrsa_row_out()},
        // Without modes: an empty list, written as [].
        Case{R"({"combined":)" + results_in("Seismic lateral Y") +
                 R"(,"participating_mass_ratio":1,"total_seismic_mass":600,"base_shear":1500,"direction":"Y"})",
             lateral_row_out()},
        Case{R"(["Y",1500,600,1,[],)" + results_in("Seismic lateral Y") + "]", lateral_row_out()},
        Case{R"({"direction":"Y","base_shear":1500,"total_seismic_mass":600,"participating_mass_ratio":1,"modes":[]})",
             "missing field `combined` at line 1 column 100"},
        Case{R"({"base_shear":1})", "missing field `direction` at line 1 column 16"},
        Case{R"(["X",1,2,3])",
             "invalid length 5, expected struct SeismicDirectionResult with 6 elements at line 1 column 11"},
        Case{R"({"direction":"x"})", "unknown variant `x`, expected one of `X`, `Y`, `Z` at line 1 column 16"},
        Case{R"({"direction":"X","modes":null})", "invalid type: null, expected a sequence at line 1 column 29"}));

using SeismicResultsForms = Forms<SeismicResults>;
TEST_P(SeismicResultsForms, ReadsAndWritesOrFails) { check(); }
// The two methods are optional and left out when none, while warnings is written even when empty.
// Object and array forms may be mixed across levels, as in the lateral_force row, where an array
// holds a row in object form. Length errors name the inner record that was short, not
// SeismicResults.
INSTANTIATE_TEST_SUITE_P(
    SeismicResults, SeismicResultsForms,
    ::testing::Values(
        // Neither method: only the warnings.
        Case{"{}", R"({"warnings":[]})"},
        Case{"[]", R"({"warnings":[]})"},
        Case{R"({"modal_response_spectrum":null,"lateral_force":null,"warnings":[]})", R"({"warnings":[]})"},
        Case{R"([null,null,[{"code":"eigen_rigid_links_as_members","message":"m"}]])",
             R"({"warnings":[{"code":"eigen_rigid_links_as_members","message":"m"}]})"},
        // One method: its key and the warnings only.
        Case{R"({"modal_response_spectrum":{"per_direction":[)" + mrsa_row_out() + R"(],"combined":)" +
                 results_in("Seismic MRSA combined") + "}}",
             R"({"modal_response_spectrum":{"per_direction":[)" + mrsa_row_out() + R"(],"combined":)" +
                 results_out("Seismic MRSA combined") + R"(},"warnings":[]})"},
        Case{R"({"lateral_force":[[)" + lateral_row_out() + "]," + results_in("Seismic lateral combined") + "]}",
             R"({"lateral_force":{"per_direction":[)" + lateral_row_out() + R"(],"combined":)" +
                 results_out("Seismic lateral combined") + R"(},"warnings":[]})"},
        Case{R"({"modal_response_spectrum":[[]]})",
             "invalid length 1, expected struct MrsaResults with 2 elements at line 1 column 31"},
        Case{R"({"lateral_force":[[]]})",
             "invalid length 1, expected struct LateralForceResults with 2 elements at line 1 column 21"},
        Case{R"({"lateral_force":{"combined":)" + results_in("c") + "}}",
             "missing field `per_direction` at line 1 column 221"},
        Case{R"({"warnings":null})", "invalid type: null, expected a sequence at line 1 column 16"},
        Case{R"({"warnings":[],"warnings":[]})", "duplicate field `warnings` at line 1 column 25"},
        Case{R"("X")", R"(invalid type: string "X", expected struct SeismicResults at line 1 column 3)"}));

TEST(SeismicModeContribution, InfinitePeriodIsWrittenAsNullAndReadsBackAsNone) {
  SeismicModeContribution m;
  m.mode = 4;
  // JSON has no number for infinity or NaN, so both are written as null.
  m.period = std::numeric_limits<double>::infinity();
  m.spectral_acceleration = std::numeric_limits<double>::quiet_NaN();
  const std::string text = json::to_text(m);
  EXPECT_EQ(text,
            R"({"mode":4,"period":null,"spectral_acceleration":null,"participation_factor":0.0,)"
            R"("effective_mass":0.0,"effective_mass_ratio":0.0,"base_shear":0.0})");
  // The null is read according to the field: the optional period becomes none, so the infinity is
  // not restored, while the plain double spectral_acceleration becomes NaN.
  const auto back = json::from_text<SeismicModeContribution>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_FALSE(back->period.has_value());
  // NaN compares unequal to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(back->spectral_acceleration));
}

TEST(SeismicResults, BaseShearsAreConvertedToTheForceUnitAndNothingElse) {
  SeismicDirectionResult row;
  row.direction = SeismicDirection::Z;
  row.base_shear = 1500.0;
  row.total_seismic_mass = 800.0;
  row.participating_mass_ratio = 0.95;
  // Positional values follow the key order of the record: 500.0 is the effective mass, 0.625 its
  // share of the 800.0 total, and 250000.0 the base shear to be converted.
  row.modes.push_back(SeismicModeContribution{1, 0.4, 3.0, 2.0, 500.0, 0.625, 250000.0});
  row.combined.name = "Seismic MRSA Z";
  SeismicResults r;
  // The braces copy row, so the edits that follow change only the lateral rows, and the modal
  // result keeps its mode.
  r.modal_response_spectrum = MrsaResults{{row}, {}};
  row.modes.clear();
  row.participating_mass_ratio = 1.0;
  // Two rows, so that a conversion that stopped after the first would be noticed.
  r.lateral_force = LateralForceResults{{row, row}, {}};
  // The copy must be taken before the conversion; taken later, it would hold converted shears and
  // prove nothing about the untouched fields.
  SeismicResults expected = r;

  // The argument is a divisor: 1500.0 becomes 1.5, and the mode's 250000.0 becomes 250.0.
  r.denormalize_base_shears(1000.0);  // kN

  auto& mrsa = expected.modal_response_spectrum->per_direction[0];
  mrsa.base_shear = 1.5;
  mrsa.modes[0].base_shear = 250.0;
  for (auto& d : expected.lateral_force->per_direction) d.base_shear = 1.5;
  EXPECT_EQ(r, expected);  // masses, ratios, periods and accelerations kept

  // With neither method present the conversion has to leave the record as it is, without reaching
  // into an empty optional.
  SeismicResults none;
  none.denormalize_base_shears(1000.0);
  EXPECT_EQ(none, SeismicResults{});
}

}  // namespace seismic_results_test
}  // namespace keld
