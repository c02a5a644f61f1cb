/*
 * Turns the curve on a nonlinear hinge DOF into the linear behaviour an element can use: a spring
 * at the curve's secant, a release or a held DOF. The remembered state is a set of failed keys and
 * a map of secants, written through mark_failed and set_k_used and read back through
 * HingeStateRef. Mode queries ask that memory first and the curve second, so a stored secant stays
 * in force until it is replaced. The deformation queries instead divide the moment by the secant
 * in use and read the diagram at the resulting rotation.
 */
#include "functions/hinge_and_release_operations/hinge_state.h"

#include <algorithm>
#include <cmath>

namespace keld::hinge_and_release_operations {

namespace {

// A secant is usable when it is finite and not zero (subnormals count).
bool finite_non_zero(double s) { return std::isfinite(s) && s != 0.0; }

// The comparison is false for NaN as well, so a zero, negative or NaN stiffness becomes a release
// and never a spring.
AxisMode spring_or_released(double k) { return k > 0.0 ? AxisMode::spring(k) : AxisMode::released(); }

}  // namespace

bool is_failed(const HingeSecantState& state, const HingeDofKey& key) { return state.failed.contains(key); }

void mark_failed(HingeSecantState& state, const HingeDofKey& key) { state.failed.insert(key); }

std::optional<double> k_used(const HingeSecantState& state, const HingeDofKey& key) {
  const auto it = state.secants.find(key);
  if (it == state.secants.end()) return std::nullopt;
  return it->second;
}

void set_k_used(HingeSecantState& state, const HingeDofKey& key, double k) { state.secants.insert_or_assign(key, k); }

std::vector<std::uint32_t> failed_members(const HingeSecantState& state) {
  std::vector<std::uint32_t> ids;
  ids.reserve(state.failed.size());
  for (const HingeDofKey& key : state.failed) ids.push_back(key.member_id);
  // Keys are per DOF, so one member can appear several times; sorting puts equal ids side by side,
  // which std::unique relies on.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

HingeDofMemory HingeStateRef::memory(std::uint32_t member_id, bool end, std::size_t dof) const {
  const HingeDofKey key{member_id, end, dof};
  return HingeDofMemory{k_used(*state_, key), is_failed(*state_, key)};
}

const MemberStiffnessCurve* curve_for_dof(const MemberHinge& hinge, std::size_t dof) {
  const std::optional<MemberStiffnessCurve>* curve = nullptr;
  switch (dof) {
    case 0: curve = &hinge.stiffness_curve_vx; break;
    case 1: curve = &hinge.stiffness_curve_vy; break;
    case 2: curve = &hinge.stiffness_curve_vz; break;
    case 3: curve = &hinge.stiffness_curve_mx; break;
    case 4: curve = &hinge.stiffness_curve_my; break;
    case 5: curve = &hinge.stiffness_curve_mz; break;
    default: return nullptr;
  }
  // The pointer leads into the hinge's own optional, so it is valid only while the hinge lives and
  // that curve is not reset.
  return curve->has_value() ? &**curve : nullptr;
}

const MomentRotationCurve* moment_rotation_for_dof(const MemberHinge& hinge, std::size_t dof) {
  const std::optional<MomentRotationCurve>* curve = nullptr;
  switch (dof) {
    case 3: curve = &hinge.moment_rotation_mx; break;
    case 4: curve = &hinge.moment_rotation_my; break;
    case 5: curve = &hinge.moment_rotation_mz; break;
    default: return nullptr;
  }
  return curve->has_value() ? &**curve : nullptr;
}

AxisMode initial_axis_mode(const MomentRotationCurve& curve) {
  for (const auto& [rotation, moment] : curve.points) {
    // A point with a zero coordinate has no usable secant: the origin would give 0/0, a rigid
    // start a division by zero. For the points (0, 0), (0.002, 10) the origin is skipped and the
    // result is a spring of 10 / 0.002 = 5000.
    if (moment == 0.0 || rotation == 0.0) continue;
    const double s = moment / rotation;
    if (finite_non_zero(s)) return AxisMode::spring(std::abs(s));
  }
  return AxisMode::released();
}

AxisMode axis_mode_for_moment(const MomentRotationCurve& curve, double m) {
  const double reading = curve.moment_reading(m);
  const std::optional<double> theta = curve.rotation_for_moment(reading);
  if (!theta) return AxisMode::released();
  if (*theta != 0.0) {
    const double s = reading / *theta;
    return finite_non_zero(s) ? AxisMode::spring(std::abs(s)) : AxisMode::released();
  }
  // Zero rotation: a moment carried without rotating is a rigid stretch.
  if (reading != 0.0) return AxisMode::held();
  // Reached only with moment and rotation both zero, where the secant is 0/0; the first usable
  // point of the curve stands in for it.
  return initial_axis_mode(curve);
}

AxisMode axis_mode_for_rotation(const MomentRotationCurve& curve, double theta) {
  const double reading = curve.symmetric ? std::abs(theta) : theta;
  if (reading == 0.0) return initial_axis_mode(curve);
  const double s = curve.moment_for_rotation(reading) / reading;
  return finite_non_zero(s) ? AxisMode::spring(std::abs(s)) : AxisMode::released();
}

AxisMode curve_axis_mode_with_memory(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces,
                                     const HingeDofMemory& memory) {
  // Has to come before the forces are indexed by dof, as they hold six entries.
  if (dof > 5) return AxisMode::no_curve();
  const MomentRotationCurve* diagram = moment_rotation_for_dof(hinge, dof);
  const MemberStiffnessCurve* stiffness = curve_for_dof(hinge, dof);
  if (diagram == nullptr && stiffness == nullptr) return AxisMode::no_curve();

  // A latched failure outranks a stored secant, which mark_failed leaves in the map. Both come
  // after the curve test, so a DOF without a curve answers NoCurve whatever its memory holds.
  if (memory.failed) return AxisMode::released();
  if (memory.secant) return spring_or_released(*memory.secant);

  if (diagram != nullptr) {
    return forces != nullptr ? axis_mode_for_moment(*diagram, (*forces)[dof]) : initial_axis_mode(*diagram);
  }
  double k = 0.0;
  if (forces != nullptr) {
    // A stiffness curve is read at the force component that depends_on selects, which need not be
    // the DOF's own; a diagram is read at forces[dof].
    k = stiffness->interpolate((*forces)[static_cast<std::size_t>(stiffness->depends_on)]);
  } else if (!stiffness->points.empty()) {
    // Before any forces are known the first point's stiffness serves; a curve without points
    // leaves k at 0 and so releases the DOF.
    k = stiffness->points.front()[1];
  }
  return spring_or_released(k);
}

AxisMode curve_axis_mode(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces) {
  return curve_axis_mode_with_memory(hinge, dof, forces, HingeDofMemory{});
}

namespace {

// The rotation a moment-rotation DOF turns through at the secant in use, as
// read on its diagram (|θ| on a symmetric one); nothing without a usable
// secant or moment.
std::optional<double> rotation_by_deformation(const MomentRotationCurve& diagram, double m,
                                              std::optional<double> k_prev) {
  if (!k_prev || !std::isfinite(*k_prev) || !(*k_prev > 0.0) || !std::isfinite(m)) return std::nullopt;
  const double theta = m / *k_prev;
  return diagram.symmetric ? std::abs(theta) : theta;
}

}  // namespace

std::optional<AxisMode> curve_axis_mode_by_deformation(const MemberHinge& hinge, std::size_t dof,
                                                       const HingeForces& forces, std::optional<double> k_prev) {
  const MomentRotationCurve* diagram = moment_rotation_for_dof(hinge, dof);
  if (diagram == nullptr) return std::nullopt;
  const std::optional<double> theta = rotation_by_deformation(*diagram, forces[dof], k_prev);
  if (!theta) return std::nullopt;
  return axis_mode_for_rotation(*diagram, *theta);
}

// Keeps the sign of the moment even on a symmetric diagram, unlike rotation_by_deformation. A
// rotation passed to curve_axis_tangent as `before` needs that sign, since the test for a crossing
// of zero multiplies the two.
std::optional<double> curve_axis_rotation(const MemberHinge& hinge, std::size_t dof, const HingeForces& forces,
                                          std::optional<double> k_prev) {
  const double m = forces[dof];
  if (moment_rotation_for_dof(hinge, dof) == nullptr || !k_prev || !std::isfinite(*k_prev) || !(*k_prev > 0.0) ||
      !std::isfinite(m)) {
    return std::nullopt;
  }
  return m / *k_prev;
}

std::optional<double> curve_axis_tangent(const MemberHinge& hinge, std::size_t dof, const HingeForces& forces,
                                         std::optional<double> k_prev, std::optional<double> before) {
  const MomentRotationCurve* diagram = moment_rotation_for_dof(hinge, dof);
  if (diagram == nullptr) return std::nullopt;
  const std::optional<double> theta = rotation_by_deformation(*diagram, forces[dof], k_prev);
  if (!theta) return std::nullopt;
  const double slope = diagram->slope_at_rotation(*theta);
  if (!before || !std::isfinite(*before)) return slope;
  // A symmetric diagram folds the rotation: across zero the two readings
  // lie on one branch each, and the slope stands.
  const double raw = forces[dof] / *k_prev;
  if (diagram->symmetric && raw * *before < 0.0) return slope;
  const double other = diagram->symmetric ? std::abs(*before) : *before;
  const double apart = *theta - other;
  // The relative bound keeps the chord from dividing by a difference that is mere rounding. With
  // both rotations zero the test reads 0 > 0, fails, and the slope is returned too.
  if (!(std::abs(apart) > 1e-12 * std::max(std::abs(*theta), std::abs(other)))) return slope;
  const double slope_before = diagram->slope_at_rotation(other);
  // Equal slopes are taken as one segment, where the chord would add only rounding error.
  if (std::abs(slope_before - slope) <= 1e-9 * std::max(std::abs(slope), std::abs(slope_before))) return slope;
  // With a diagram through (0, 0), (0.01, 100), (0.03, 120), a rotation of 0.02 after one of 0.005
  // reads the moments 110 and 50, so the chord is 60 / 0.015 = 4000, between the slopes 1000 and
  // 10000.
  const double chord = (diagram->moment_for_rotation(*theta) - diagram->moment_for_rotation(other)) / apart;
  return std::isfinite(chord) ? chord : slope;
}

}  // namespace keld::hinge_and_release_operations
