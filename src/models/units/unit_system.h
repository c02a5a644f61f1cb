#pragma once
// The document's display units, as the design checks show their quantities.
//
// The checks compute in SI and show inputs, intermediate values and results in
// the document's own units, each with a unit label. A `units::UnitSystem` is
// built once from the document's unit settings and holds their table of SI
// factors (SI units per display unit) and the four unit symbols; for a
// quantity of any `Dimension` it converts between display units and SI and
// names the unit. The factors and their products live with the unit
// settings (`UnitFactors`); nothing here repeats them.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/settings/unit_settings.h"

namespace keld {

// The physical dimension of a check quantity. The enumerator values are the
// kinds' indexes, 0 to 11, and do not change.
enum class Dimension : std::uint8_t {
  Dimensionless,    // 0: a pure number, never scaled
  Length,           // 1: L
  Force,            // 2: F
  Moment,           // 3: F × L
  Stress,           // 4: P
  Area,             // 5: L²
  SecondMoment,     // 6: L⁴ (also the torsion constant)
  SectionModulus,   // 7: L³
  WarpingConstant,  // 8: L⁶
  Density,          // 9: D
  Angle,            // 10: always radians, never scaled
  Bimoment,         // 11: F × L × L, the warping bimoment
};

}  // namespace keld

namespace keld::units {

struct UnitSystem {
  // SI units per display unit of every kind. The defaults are those of SI
  // display units.
  UnitFactors factors;
  // Static symbol texts of the unit settings; not owned.
  std::string_view length_label = "m";
  std::string_view force_label = "N";
  std::string_view pressure_label = "Pa";
  std::string_view density_label = "kg/m\u00B3";

  // The display units of a document. The unit system label (metric or
  // imperial) plays no part.
  static UnitSystem from_settings(const UnitSettings& settings);

  // SI units in one display unit of a quantity of this dimension: the
  // table's entry, compound factors being whole products (F × L,
  // (L × L) × L, …), so a conversion multiplies or divides the value once.
  [[nodiscard]] double si_per_display(Dimension d) const;
  // A value in display units (the steel check's z_g, say) in SI.
  [[nodiscard]] double to_si(Dimension d, double value) const { return value * si_per_display(d); }
  // An SI value in display units, for showing.
  [[nodiscard]] double to_display(Dimension d, double value) const { return value / si_per_display(d); }
  // The unit label: "" for a pure number, "rad" for an angle, "kN·mm" for a
  // moment, "kN·mm²" for a bimoment, "mm²", "mm⁴", "mm³", "mm⁶" for the
  // powers of length.
  [[nodiscard]] std::string label(Dimension d) const;

  bool operator==(const UnitSystem&) const = default;
};

}  // namespace keld::units
