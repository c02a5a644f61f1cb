/*
 * Turns the document's unit choices into SI factors and display symbols. `from_settings` collects
 * the four base factors, which the `to_*` switches supply, and `from_base` derives the compound
 * ones.
 */
#include "models/settings/unit_settings_json.h"

namespace keld {

// The factors are the exact decimal values; 0.001 and 0.01 are the nearest
// doubles, as the literals give them.

double to_m(LengthUnit u) {
  switch (u) {
    case LengthUnit::mm: return 0.001;
    case LengthUnit::cm: return 0.01;
    case LengthUnit::m: return 1.0;
  }
  // Only a value outside the enum gets here and counts as the SI unit, as in the other switches.
  return 1.0;
}

double to_n(ForceUnit u) {
  switch (u) {
    case ForceUnit::N: return 1.0;
    case ForceUnit::kN: return 1000.0;
  }
  return 1.0;
}

double to_kg_per_m3(DensityUnit u) {
  switch (u) {
    case DensityUnit::kg_per_m3: return 1.0;
    // 1 mm³ is 1e-9 m³, so 1 kg/mm³ is 1e9 kg/m³.
    case DensityUnit::kg_per_mm3: return 1e9;
  }
  return 1.0;
}

double to_pa(PressureUnit u) {
  switch (u) {
    case PressureUnit::Pa: return 1.0;
    case PressureUnit::kPa: return 1e3;
    case PressureUnit::MPa: return 1e6;
    case PressureUnit::GPa: return 1e9;
  }
  return 1.0;
}

// `length` must not be zero, since two factors divide by it. For kN and mm (1000, 0.001), a moment
// factor is 1, a line load 1e6 and a surface load about 1e9.
UnitFactors UnitFactors::from_base(double length, double force, double pressure, double density) {
  const double l = length;
  const double f = force;
  UnitFactors u;
  u.length = l;
  u.force = f;
  // Passed through: with kN, m and MPa it is 1e6 while `force_per_area` is 1000.
  u.pressure = pressure;
  u.density = density;
  u.moment = f * l;
  u.bimoment = f * l * l;
  u.force_per_length = f / l;
  u.force_per_area = f / (l * l);
  u.area = l * l;
  u.section_modulus = (l * l) * l;
  // Keep the grouping: regrouped floating-point products can differ in the last bits from those
  // documented in the header.
  u.second_moment = (l * l) * (l * l);
  u.warping_constant = ((l * l) * (l * l)) * (l * l);
  return u;
}

UnitFactors UnitFactors::from_settings(const UnitSettings& settings) {
  return from_base(settings.length_to_m(), settings.force_to_n(), settings.pressure_to_pa(),
                   settings.density_to_kg_per_m3());
}

// The fallback symbols name the same units as the fallback factors, so label and scale agree.
std::string_view symbol(LengthUnit u) {
  switch (u) {
    case LengthUnit::mm: return "mm";
    case LengthUnit::cm: return "cm";
    case LengthUnit::m: return "m";
  }
  return "m";
}

std::string_view symbol(ForceUnit u) {
  switch (u) {
    case ForceUnit::N: return "N";
    case ForceUnit::kN: return "kN";
  }
  return "N";
}

std::string_view symbol(DensityUnit u) {
  switch (u) {
    case DensityUnit::kg_per_m3: return "kg/m\u00B3";
    case DensityUnit::kg_per_mm3: return "kg/mm\u00B3";
  }
  return "kg/m\u00B3";
}

std::string_view symbol(PressureUnit u) {
  switch (u) {
    case PressureUnit::Pa: return "Pa";
    case PressureUnit::kPa: return "kPa";
    case PressureUnit::MPa: return "MPa";
    case PressureUnit::GPa: return "GPa";
  }
  return "Pa";
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(UnitSettings);

}  // namespace keld::json
