#pragma once
// The document's units and their SI factors.
//
// A document states its quantities in the units named here; the engine
// computes in SI only (m, N, Pa, kg/m³). The factor of a unit is the number of
// SI units in one document unit, so a document value times its factor is SI
// and an SI value divided by it is back in document units. Compound
// quantities take products of these factors (a moment force × length, an area
// length², a translational spring force ÷ length); which field takes which
// product is decided where the working copy is converted, not here. This file
// is the one place where the factors live.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace keld {

namespace unitenums {
// A label only: no factor, symbol or computation depends on it.
enum class UnitSystem : std::uint8_t { metric, imperial };
}  // namespace unitenums

enum class LengthUnit : std::uint8_t { mm, cm, m };
enum class ForceUnit : std::uint8_t { N, kN };
enum class DensityUnit : std::uint8_t { kg_per_m3, kg_per_mm3 };
enum class PressureUnit : std::uint8_t { Pa, kPa, MPa, GPa };

// Metres per unit.
double to_m(LengthUnit u);
// Newtons per unit.
double to_n(ForceUnit u);
// Kilograms per cubic metre per unit.
double to_kg_per_m3(DensityUnit u);
// Pascals per unit.
double to_pa(PressureUnit u);

// Display symbols (static texts). Densities use the superscript three
// U+00B3 ("kg/m³"), unlike their JSON names ("kg/m3").
std::string_view symbol(LengthUnit u);
std::string_view symbol(ForceUnit u);
std::string_view symbol(DensityUnit u);
std::string_view symbol(PressureUnit u);

struct UnitSettings {
  unitenums::UnitSystem system = unitenums::UnitSystem::metric;
  LengthUnit length_unit = LengthUnit::m;  // coordinates, lengths, displacements (and their powers)
  ForceUnit force_unit = ForceUnit::N;     // forces; moments are force × length
  DensityUnit density_unit = DensityUnit::kg_per_m3;  // mass densities of materials
  PressureUnit pressure_unit = PressureUnit::Pa;      // elastic moduli and stresses of materials

  [[nodiscard]] double length_to_m() const { return to_m(length_unit); }
  [[nodiscard]] double force_to_n() const { return to_n(force_unit); }
  // Taken from the pressure unit alone, never from force ÷ length².
  [[nodiscard]] double pressure_to_pa() const { return to_pa(pressure_unit); }
  [[nodiscard]] double density_to_kg_per_m3() const { return to_kg_per_m3(density_unit); }

  bool operator==(const UnitSettings&) const = default;
};

}  // namespace keld
