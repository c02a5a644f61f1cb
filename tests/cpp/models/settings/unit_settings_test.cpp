// Unit settings: their JSON form, the accepted spellings and the SI factors.
#include "models/settings/unit_settings_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace unit_settings_test {

using test::Case;
using test::Forms;

constexpr const char* kDefaults =
    R"({"system":"metric","lengthUnit":"m","forceUnit":"N","densityUnit":"kg/m3","pressureUnit":"Pa"})";

using UnitSettingsForms = Forms<UnitSettings>;
TEST_P(UnitSettingsForms, ReadsAndWritesOrFails) { check(); }

INSTANTIATE_TEST_SUITE_P(
    UnitSettings, UnitSettingsForms,
    ::testing::Values(
        // Every key has a default, in both forms.
        Case{"{}", kDefaults},
        Case{"[]", kDefaults},
        Case{R"(["metric","mm"])",
             R"({"system":"metric","lengthUnit":"mm","forceUnit":"N","densityUnit":"kg/m3","pressureUnit":"Pa"})"},
        Case{R"(["imperial","cm","kN","kg/mm3","GPa"])",
             R"({"system":"imperial","lengthUnit":"cm","forceUnit":"kN","densityUnit":"kg/mm3","pressureUnit":"GPa"})"},
        Case{R"(["metric","m","N","kg/m3","Pa","x"])", "trailing characters at line 1 column 32"},
        // Lower-case second spellings of force and pressure units are written
        // back in their one written form.
        Case{R"({"pressureUnit":"mpa","forceUnit":"kn","lengthUnit":"mm","system":"imperial"})",
             R"({"system":"imperial","lengthUnit":"mm","forceUnit":"kN","densityUnit":"kg/m3","pressureUnit":"MPa"})"},
        Case{R"({"forceUnit":"n","pressureUnit":"kpa"})",
             R"({"system":"metric","lengthUnit":"m","forceUnit":"N","densityUnit":"kg/m3","pressureUnit":"kPa"})"},
        Case{R"({"pressureUnit":"pa"})", kDefaults},
        Case{R"({"pressureUnit":"gpa"})",
             R"({"system":"metric","lengthUnit":"m","forceUnit":"N","densityUnit":"kg/m3","pressureUnit":"GPa"})"},
        // The one-key object form of a value.
        Case{R"({"densityUnit":{"kg/mm3":null}})",
             R"({"system":"metric","lengthUnit":"m","forceUnit":"N","densityUnit":"kg/mm3","pressureUnit":"Pa"})"},
        Case{R"({"densityUnit":{"kg/mm3":0}})", "invalid type: integer `0`, expected unit at line 1 column 26"},
        // Undeclared keys are skipped and not written back.
        Case{R"({"angleUnit":"deg","lengthUnit":"m"})", kDefaults},
        // Other spellings are refused, with every accepted text listed.
        Case{R"({"forceUnit":"KN"})", "unknown variant `KN`, expected one of `N`, `n`, `kN`, `kn` at line 1 column 17"},
        Case{R"({"pressureUnit":"Mpa"})",
             "unknown variant `Mpa`, expected one of `Pa`, `pa`, `kPa`, `kpa`, `MPa`, `mpa`, `GPa`, `gpa` "
             "at line 1 column 21"},
        Case{R"({"pressureUnit":"KPA"})",
             "unknown variant `KPA`, expected one of `Pa`, `pa`, `kPa`, `kpa`, `MPa`, `mpa`, `GPa`, `gpa` "
             "at line 1 column 21"},
        Case{R"({"lengthUnit":"M"})", "unknown variant `M`, expected one of `mm`, `cm`, `m` at line 1 column 17"},
        Case{R"({"lengthUnit":"MM"})", "unknown variant `MM`, expected one of `mm`, `cm`, `m` at line 1 column 18"},
        Case{R"({"densityUnit":"Kg/m3"})",
             "unknown variant `Kg/m3`, expected `kg/m3` or `kg/mm3` at line 1 column 22"},
        Case{R"({"densityUnit":"kg/m³"})",
             "unknown variant `kg/m³`, expected `kg/m3` or `kg/mm3` at line 1 column 23"},
        Case{R"({"system":"Metric"})",
             "unknown variant `Metric`, expected `metric` or `imperial` at line 1 column 18"},
        // null is no way to ask for the default.
        Case{R"({"lengthUnit":null})", "expected value at line 1 column 15"},
        Case{R"({"pressureUnit":1e6})", "expected value at line 1 column 17"},
        Case{R"({"forceUnit":["N"]})", "expected value at line 1 column 14"},
        Case{R"({"lengthUnit":"m","lengthUnit":"m"})", "duplicate field `lengthUnit` at line 1 column 30"},
        Case{"null", "invalid type: null, expected struct UnitSettings at line 1 column 4"},
        Case{R"("metric")", R"(invalid type: string "metric", expected struct UnitSettings at line 1 column 8)"}));

struct FactorCase {
  const char* input;
  double length;
  double force;
  double pressure;
  double density;
};

class UnitFactors : public ::testing::TestWithParam<FactorCase> {};

// The factors are exact decimal values: compared for equality with the
// double nearest to each.
TEST_P(UnitFactors, AreThoseOfTheUnitsRead) {
  const auto& c = GetParam();
  auto u = json::from_text<UnitSettings>(c.input);
  ASSERT_TRUE(u.has_value()) << u.error().to_string();
  EXPECT_EQ(u->length_to_m(), c.length) << c.input;
  EXPECT_EQ(u->force_to_n(), c.force) << c.input;
  EXPECT_EQ(u->pressure_to_pa(), c.pressure) << c.input;
  EXPECT_EQ(u->density_to_kg_per_m3(), c.density) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    UnitSettings, UnitFactors,
    ::testing::Values(
        FactorCase{"{}", 1.0, 1.0, 1.0, 1.0},
        FactorCase{R"({"lengthUnit":"mm","forceUnit":"kN","pressureUnit":"MPa"})", 0.001, 1000.0, 1e6, 1.0},
        // "mpa" is megapascal, not millipascal.
        FactorCase{R"({"lengthUnit":"cm","forceUnit":"kn","pressureUnit":"mpa","densityUnit":"kg/mm3"})", 0.01,
                   1000.0, 1e6, 1e9},
        FactorCase{R"({"pressureUnit":"kPa"})", 1.0, 1.0, 1e3, 1.0},
        FactorCase{R"({"pressureUnit":"GPa"})", 1.0, 1.0, 1e9, 1.0},
        // The system is a label: imperial with mm converts exactly like metric.
        FactorCase{R"({"system":"imperial","lengthUnit":"mm"})", 0.001, 1.0, 1.0, 1.0},
        // The pressure factor comes from its own key, never from F / L².
        FactorCase{R"({"lengthUnit":"mm","forceUnit":"N","pressureUnit":"Pa"})", 0.001, 1.0, 1.0, 1.0}));

TEST(UnitSymbols, AreTheDisplayTexts) {
  EXPECT_EQ(symbol(LengthUnit::mm), "mm");
  EXPECT_EQ(symbol(LengthUnit::cm), "cm");
  EXPECT_EQ(symbol(LengthUnit::m), "m");
  EXPECT_EQ(symbol(ForceUnit::N), "N");
  EXPECT_EQ(symbol(ForceUnit::kN), "kN");
  EXPECT_EQ(symbol(PressureUnit::Pa), "Pa");
  EXPECT_EQ(symbol(PressureUnit::kPa), "kPa");
  EXPECT_EQ(symbol(PressureUnit::MPa), "MPa");
  EXPECT_EQ(symbol(PressureUnit::GPa), "GPa");
  // Superscript three (U+00B3, two bytes in UTF-8), unlike the JSON names.
  EXPECT_EQ(symbol(DensityUnit::kg_per_m3), "kg/m\xC2\xB3");
  EXPECT_EQ(symbol(DensityUnit::kg_per_m3).size(), 6u);
  EXPECT_EQ(symbol(DensityUnit::kg_per_mm3), "kg/mm\xC2\xB3");
  EXPECT_EQ(symbol(DensityUnit::kg_per_mm3).size(), 7u);
}

}  // namespace unit_settings_test
}  // namespace keld
