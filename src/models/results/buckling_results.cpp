/*
 * Converts buckling results from SI to the document's units in place, and instantiates their JSON
 * records. The factors are the SI values of the document's units, so a quantity is divided by the
 * factor of its unit. Each call divides again, so a result must be converted only once.
 */
#include "models/results/buckling_results_json.h"

namespace keld {

void BucklingResults::denormalize(const UnitFactors& units) {
  const double l = units.length;
  const double f = units.force;
  if (member_effective_lengths.has_value()) {
    for (auto& member : *member_effective_lengths) {
      // Looping over addresses makes the change land in the stored values; an axis without a value
      // is skipped.
      for (auto* value : {&member.about_y, &member.about_z}) {
        if (!value->has_value()) continue;
        (*value)->effective_length /= l;
        (*value)->axial_force /= f;
      }
    }
  }
  if (linearized_support_stiffness.has_value()) {
    for (auto& s : *linearized_support_stiffness) {
      switch (s.dof) {
        case SupportDofLabel::X:
        case SupportDofLabel::Y:
        // Multiplying by l / f divides by the unit of force per length. With millimetres (0.001)
        // and kilonewtons (1000), 5e6 N/m becomes 5 kN/mm.
        case SupportDofLabel::Z: s.stiffness *= l / f; break;  // N/m → F/L
        case SupportDofLabel::RX:
        case SupportDofLabel::RY:
        case SupportDofLabel::RZ: s.stiffness /= units.moment; break;  // N·m → F·L
        case SupportDofLabel::Warping: s.stiffness /= units.area * f; break;  // N·m² → F·L²
      }
    }
  }
  if (linearized_hinge_stiffness.has_value()) {
    for (auto& h : *linearized_hinge_stiffness) {
      // Hinges have no warping component, so two unit groups cover all six cases.
      switch (h.dof) {
        case HingeDofLabel::Vx:
        case HingeDofLabel::Vy:
        case HingeDofLabel::Vz: h.stiffness *= l / f; break;
        case HingeDofLabel::Mx:
        case HingeDofLabel::My:
        case HingeDofLabel::Mz: h.stiffness /= units.moment; break;
      }
    }
  }
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(BucklingModeClassification);
KELD_JSON_INSTANTIATE_RECORD(BucklingMode);
KELD_JSON_INSTANTIATE_RECORD(EffectiveLengthValue);
KELD_JSON_INSTANTIATE_RECORD(MemberEffectiveLengths);
KELD_JSON_INSTANTIATE_RECORD(LinearizedSupportStiffness);
KELD_JSON_INSTANTIATE_RECORD(LinearizedHingeStiffness);
KELD_JSON_INSTANTIATE_RECORD(BucklingResults);
KELD_JSON_INSTANTIATE_RECORD(BucklingRun);

}  // namespace keld::json
