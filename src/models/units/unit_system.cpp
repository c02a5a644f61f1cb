/*
 * Builds the display units of a document and answers, per dimension, with a scale factor and a
 * label. The two switches run in parallel: the label must spell the same product of units that the
 * factor stands for, or shown numbers and their units disagree. A new dimension therefore needs a
 * case in both.
 */
#include "models/units/unit_system.h"

namespace keld::units {

UnitSystem UnitSystem::from_settings(const UnitSettings& settings) {
  UnitSystem u;
  u.factors = UnitFactors::from_settings(settings);
  u.length_label = symbol(settings.length_unit);
  u.force_label = symbol(settings.force_unit);
  u.pressure_label = symbol(settings.pressure_unit);
  u.density_label = symbol(settings.density_unit);
  return u;
}

double UnitSystem::si_per_display(Dimension d) const {
  switch (d) {
    case Dimension::Dimensionless: return 1.0;
    case Dimension::Length: return factors.length;
    case Dimension::Force: return factors.force;
    case Dimension::Moment: return factors.moment;
    case Dimension::Stress: return factors.pressure;
    case Dimension::Area: return factors.area;
    case Dimension::SecondMoment: return factors.second_moment;
    case Dimension::SectionModulus: return factors.section_modulus;
    case Dimension::WarpingConstant: return factors.warping_constant;
    case Dimension::Density: return factors.density;
    // Angles stay in radians whatever the settings, matching the fixed "rad" label.
    case Dimension::Angle: return 1.0;
    case Dimension::Bimoment: return factors.bimoment;
  }
  // Reached only by a value outside the enumerators, which is then left unscaled.
  return 1.0;
}

std::string UnitSystem::label(Dimension d) const {
  std::string out;
  switch (d) {
    case Dimension::Dimensionless: break;
    case Dimension::Length: out = length_label; break;
    case Dimension::Force: out = force_label; break;
    // Compound labels are joined from the settings' symbols: "kN" and "mm" give "kN·mm".
    case Dimension::Moment:
      out = force_label;
      out += "\u00B7";  // middle dot
      out += length_label;
      break;
    case Dimension::Stress: out = pressure_label; break;
    case Dimension::Area: out = length_label; out += "\u00B2"; break;
    case Dimension::SecondMoment: out = length_label; out += "\u2074"; break;
    case Dimension::SectionModulus: out = length_label; out += "\u00B3"; break;
    case Dimension::WarpingConstant: out = length_label; out += "\u2076"; break;
    case Dimension::Density: out = density_label; break;
    case Dimension::Angle: out = "rad"; break;
    // The exponent belongs to the length alone: "kN·mm²" is force times length squared, in step
    // with the F × L × L factor.
    case Dimension::Bimoment:
      out = force_label;
      out += "\u00B7";
      out += length_label;
      out += "\u00B2";
      break;
  }
  return out;
}

}  // namespace keld::units
