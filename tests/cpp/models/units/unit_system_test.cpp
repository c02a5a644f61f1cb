// Display units of the design checks: factors and labels of every dimension.
#include "models/units/unit_system.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "json/document.h"
#include "models/settings/unit_settings_json.h"

namespace keld::units {
namespace unit_system_test {

UnitSystem from_json(const char* unit_settings) {
  auto s = json::from_text<UnitSettings>(unit_settings);
  EXPECT_TRUE(s.has_value()) << unit_settings;
  return UnitSystem::from_settings(s.value_or(UnitSettings{}));
}

constexpr std::array<Dimension, 12> kAll{
    Dimension::Dimensionless, Dimension::Length,         Dimension::Force,          Dimension::Moment,
    Dimension::Stress,        Dimension::Area,           Dimension::SecondMoment,   Dimension::SectionModulus,
    Dimension::WarpingConstant, Dimension::Density,      Dimension::Angle,          Dimension::Bimoment};

TEST(UnitSystem, SiUnitsLeaveEveryValueAloneAndLabelEveryKind) {
  const UnitSystem u = from_json(R"({"lengthUnit":"m","forceUnit":"N","pressureUnit":"Pa","densityUnit":"kg/m3"})");
  EXPECT_EQ(u, UnitSystem{});
  for (const Dimension d : kAll) {
    EXPECT_EQ(u.si_per_display(d), 1.0) << static_cast<int>(d);
    EXPECT_EQ(u.to_si(d, -3.75), -3.75) << static_cast<int>(d);
    EXPECT_EQ(u.to_display(d, 12345.678), 12345.678) << static_cast<int>(d);
  }
  const std::array<std::string, 12> labels{"",          "m",          "N",          "N\u00B7m",
                                           "Pa",        "m\u00B2",    "m\u2074",    "m\u00B3",
                                           "m\u2076",   "kg/m\u00B3", "rad",        "N\u00B7m\u00B2"};
  for (std::size_t i = 0; i < kAll.size(); ++i) EXPECT_EQ(u.label(kAll[i]), labels[i]) << i;
}

TEST(UnitSystem, MillimetresAndKilonewtons) {
  const UnitSystem u = from_json(R"({"lengthUnit":"mm","forceUnit":"kN"})");
  EXPECT_EQ(u.factors.length, 0.001);
  EXPECT_EQ(u.factors.force, 1000.0);
  EXPECT_EQ(u.label(Dimension::Moment), "kN\u00B7mm");
  EXPECT_EQ(u.label(Dimension::Moment).size(), 6u);  // kN, two bytes of U+00B7, mm
  EXPECT_EQ(u.label(Dimension::Area), "mm\u00B2");
  EXPECT_EQ(u.label(Dimension::SecondMoment), "mm\u2074");
  EXPECT_EQ(u.label(Dimension::SectionModulus), "mm\u00B3");
  EXPECT_EQ(u.label(Dimension::WarpingConstant), "mm\u2076");
  EXPECT_EQ(u.label(Dimension::Bimoment), "kN\u00B7mm\u00B2");
  // A bimoment is F·L·L: 1 kN·mm² is 1e-3 N·m², not the 1 N·m of a moment.
  EXPECT_NEAR(u.si_per_display(Dimension::Bimoment), 1e-3, 1e-18);
  EXPECT_NEAR(u.to_display(Dimension::Bimoment, 2.0), 2000.0, 1e-9);
  // F × L is formed first: 1000 × 0.001 is exactly 1, so 1000 N·m stays 1000.
  EXPECT_EQ(u.si_per_display(Dimension::Moment), 1.0);
  EXPECT_EQ(u.to_display(Dimension::Moment, 1000.0), 1000.0);
  EXPECT_EQ(u.to_si(Dimension::Force, 2.5), 2500.0);
  EXPECT_EQ(u.to_display(Dimension::Length, 1.5), 1500.0);
  // Powers of length, to a relative 1e-15 of the closed form.
  EXPECT_NEAR(u.si_per_display(Dimension::Area), 1e-6, 1e-21);
  EXPECT_NEAR(u.si_per_display(Dimension::SectionModulus), 1e-9, 1e-24);
  EXPECT_NEAR(u.si_per_display(Dimension::SecondMoment), 1e-12, 1e-27);
  EXPECT_NEAR(u.si_per_display(Dimension::WarpingConstant), 1e-18, 1e-33);
  // An I-section's second moment of area: 8.356e-5 m⁴ is 8.356e7 mm⁴.
  EXPECT_NEAR(u.to_display(Dimension::SecondMoment, 8.356e-5), 8.356e7, 1e-7);
  // Pure numbers and angles are never scaled.
  for (const Dimension d : {Dimension::Dimensionless, Dimension::Angle}) {
    EXPECT_EQ(u.to_si(d, 0.3), 0.3);
    EXPECT_EQ(u.to_display(d, 0.3), 0.3);
  }
  EXPECT_EQ(u.label(Dimension::Dimensionless), "");
  EXPECT_EQ(u.label(Dimension::Angle), "rad");
}

TEST(UnitSystem, ProductsAreFormedBeforeTheValueIsScaled) {
  // With centimetres the product of the factors and a step-by-step scaling
  // differ in the last bits for these values (each case below differs from
  // (v × F) × L, ((v × L) × L) × L and v ÷ L ÷ L ÷ L ÷ L ÷ L ÷ L); the whole
  // product is used.
  const UnitSystem u = from_json(R"({"lengthUnit":"cm","forceUnit":"kN"})");
  const double l = 0.01;
  for (const double v : {798.863, 11.671, 545.345}) {
    ASSERT_NE(v * (1000.0 * l), (v * 1000.0) * l);
    EXPECT_EQ(u.to_si(Dimension::Moment, v), v * (1000.0 * l));
    EXPECT_EQ(u.to_si(Dimension::SectionModulus, v), v * ((l * l) * l));
    EXPECT_EQ(u.to_display(Dimension::WarpingConstant, v), v / (((l * l) * (l * l)) * (l * l)));
  }
}

TEST(UnitSystem, PressureAndDensityTakeTheirOwnUnits) {
  const UnitSystem u = from_json(R"({"lengthUnit":"mm","forceUnit":"N","pressureUnit":"MPa","densityUnit":"kg/mm3"})");
  EXPECT_EQ(u.to_si(Dimension::Stress, 235.0), 2.35e8);
  EXPECT_EQ(u.to_display(Dimension::Stress, 2.35e8), 235.0);
  EXPECT_EQ(u.label(Dimension::Stress), "MPa");
  EXPECT_EQ(u.to_display(Dimension::Density, 7850.0), 7.85e-6);
  EXPECT_EQ(u.label(Dimension::Density), "kg/mm\u00B3");
  EXPECT_EQ(u.label(Dimension::Density).size(), 7u);
}

TEST(UnitSystem, TheSystemLabelChangesNothing) {
  const char* units = R"("lengthUnit":"cm","forceUnit":"kN","pressureUnit":"GPa","densityUnit":"kg/mm3"})";
  const UnitSystem metric = from_json((std::string(R"({"system":"metric",)") + units).c_str());
  const UnitSystem imperial = from_json((std::string(R"({"system":"imperial",)") + units).c_str());
  EXPECT_EQ(metric, imperial);
  for (const Dimension d : kAll) {
    EXPECT_EQ(metric.si_per_display(d), imperial.si_per_display(d));
    EXPECT_EQ(metric.label(d), imperial.label(d));
  }
}

}  // namespace unit_system_test
}  // namespace keld::units
