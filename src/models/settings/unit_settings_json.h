#pragma once
// The JSON form of the declarations in unit_settings.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/unit_settings.h"
#include "json/record.h"

namespace keld::json {

// ---- the unit enumerations -------------------------------------------------

template <>
struct Enum<unitenums::UnitSystem> {
  static constexpr std::array<std::string_view, 2> names{"metric", "imperial"};
};

template <>
struct Enum<LengthUnit> {
  static constexpr std::array<std::string_view, 3> names{"mm", "cm", "m"};
};

template <>
struct Enum<DensityUnit> {
  static constexpr std::array<std::string_view, 2> names{"kg/m3", "kg/mm3"};
};

// Lower-case second spellings exist for force and pressure only ("mpa" is
// megapascal, not millipascal).
template <>
struct Enum<ForceUnit> {
  static constexpr std::array<std::string_view, 2> names{"N", "kN"};
  static constexpr std::array<std::pair<std::string_view, ForceUnit>, 4> accepted{{
      {"N", ForceUnit::N},
      {"n", ForceUnit::N},
      {"kN", ForceUnit::kN},
      {"kn", ForceUnit::kN},
  }};
};

template <>
struct Enum<PressureUnit> {
  static constexpr std::array<std::string_view, 4> names{"Pa", "kPa", "MPa", "GPa"};
  static constexpr std::array<std::pair<std::string_view, PressureUnit>, 8> accepted{{
      {"Pa", PressureUnit::Pa},
      {"pa", PressureUnit::Pa},
      {"kPa", PressureUnit::kPa},
      {"kpa", PressureUnit::kPa},
      {"MPa", PressureUnit::MPa},
      {"mpa", PressureUnit::MPa},
      {"GPa", PressureUnit::GPa},
      {"gpa", PressureUnit::GPa},
  }};
};

// Every key has a default: an empty object, or an array of fewer than five
// values, is complete.
template <>
struct Record<UnitSettings> {
  static constexpr std::string_view name = "UnitSettings";
  static constexpr auto fields = std::make_tuple(
      defaulted("system", &UnitSettings::system),
      defaulted("lengthUnit", &UnitSettings::length_unit),
      defaulted("forceUnit", &UnitSettings::force_unit),
      defaulted("densityUnit", &UnitSettings::density_unit),
      defaulted("pressureUnit", &UnitSettings::pressure_unit));
};

KELD_JSON_EXTERN_RECORD(UnitSettings);

}  // namespace keld::json
