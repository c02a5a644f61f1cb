#pragma once
// The document's units and their SI factors.
//
// A document states its quantities in the units named here; the engine
// computes in SI only (m, N, Pa, kg/m³). The factor of a unit is the number of
// SI units in one document unit, so a document value times its factor is SI
// and an SI value divided by it is back in document units. Compound
// quantities take products of these factors (a moment force × length, an area
// length², a translational spring force ÷ length); which field takes which
// product is decided where the working copy is converted; the products
// themselves are formed once, in `UnitFactors`. This file is the one place
// where the factors live.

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

// SI units in one document unit for every kind of quantity the engine
// converts: the one table that the input normalisation, the conversion of
// results back to the document's units and the display units of the checks
// read. Each compound factor is formed here once, as the product written
// beside it, so that every reader scales by the same bits (x·(F·L) and
// (x·F)·L differ in the last bits).
struct UnitFactors {
  double length = 1.0;            // L: m
  double force = 1.0;             // F: N
  double pressure = 1.0;          // P: Pa, never F / L²
  double density = 1.0;           // D: kg/m³
  double moment = 1.0;            // F·L: moments, rotational springs
  double bimoment = 1.0;          // (F·L)·L: bimoments, warping springs
  double force_per_length = 1.0;  // F / L: line loads, member weights, translational springs
  double force_per_area = 1.0;    // F / (L·L): surface loads
  double area = 1.0;              // L·L
  double section_modulus = 1.0;   // (L·L)·L
  double second_moment = 1.0;     // (L·L)·(L·L), also the torsion constant
  double warping_constant = 1.0;  // ((L·L)·(L·L))·(L·L)

  // The table of the four base factors (SI units per unit).
  static UnitFactors from_base(double length, double force, double pressure, double density);
  // The table of a document's unit settings.
  static UnitFactors from_settings(const UnitSettings& settings);

  bool operator==(const UnitFactors&) const = default;
};

}  // namespace keld
