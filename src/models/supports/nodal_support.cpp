/*
 * Converts support conditions to SI and answers questions about the conditions of a single
 * support. The three public conversions differ only in the stiffness factor they hand to
 * normalize_units, which changes the condition in place and so must run once per condition. The
 * axis lookups return pointers into the support itself, valid only while it lives and the
 * condition stays set.
 */
#include "models/supports/nodal_support_json.h"

#include <utility>

namespace keld {

// The curve's value factor follows its driver, not the DOF: a curve on X driven by Mx has its
// values scaled by units.moment and its stiffnesses by units.force_per_length.
void SupportCondition::normalize_units(double stiffness_factor, const UnitFactors& units) {
  if (stiffness.has_value()) *stiffness *= stiffness_factor;
  if (stiffness_curve.has_value()) {
    const double value_factor = is_force(stiffness_curve->depends_on) ? units.force : units.moment;
    stiffness_curve->normalize(value_factor, stiffness_factor);
  }
}

void SupportCondition::normalize_translation_units(const UnitFactors& units) {
  normalize_units(units.force_per_length, units);
}

void SupportCondition::normalize_rotation_units(const UnitFactors& units) { normalize_units(units.moment, units); }

void SupportCondition::normalize_warping_units(const UnitFactors& units) { normalize_units(units.bimoment, units); }

namespace {

const std::optional<SupportCondition>* by_axis(std::string_view axis, const std::optional<SupportCondition>& x,
                                               const std::optional<SupportCondition>& y,
                                               const std::optional<SupportCondition>& z) {
  if (axis == "X" || axis == "x") return &x;
  if (axis == "Y" || axis == "y") return &y;
  if (axis == "Z" || axis == "z") return &z;
  return nullptr;
}

// Folds an unknown axis and an unset condition into one null result, so callers cannot tell them
// apart.
const SupportCondition* present(const std::optional<SupportCondition>* c) {
  return c != nullptr && c->has_value() ? &**c : nullptr;
}

// A plain stiffness on a Fixed condition does not matter here; a curve does.
bool fixed_or_absent(const std::optional<SupportCondition>& c) {
  return !c.has_value() || (c->condition_type == SupportConditionType::Fixed && !c->has_curve());
}

}  // namespace

const SupportCondition* NodalSupport::displacement_condition(std::string_view axis) const {
  return present(by_axis(axis, x, y, z));
}

const SupportCondition* NodalSupport::rotation_condition(std::string_view axis) const {
  return present(by_axis(axis, rx, ry, rz));
}

bool NodalSupport::is_fully_fixed() const {
  return fixed_or_absent(x) && fixed_or_absent(y) && fixed_or_absent(z) && fixed_or_absent(rx) &&
         fixed_or_absent(ry) && fixed_or_absent(rz);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SupportCondition);
KELD_JSON_INSTANTIATE_RECORD(NodalSupport);

}  // namespace keld::json
