#pragma once
// Runtime state of nonlinear member hinges, and the mode of a hinge DOF that
// carries a curve.
//
// A hinge DOF with a moment-rotation diagram or a stiffness curve is
// nonlinear: its stiffness depends on the force it carries. The element code
// does not read the curves at every assembly; it asks for the DOF's
// `AxisMode`, answered from the remembered state of the DOF first (a failure
// latch, then the secant in use) and only then from the curve.
//
// Hinge DOF indices 0..5 are vx, vy, vz, mx, my, mz in the hinge's release
// axes; a hinge end's forces are the 6-vector (N, Vy, Vz, Mx, My, Mz) in the
// same axes (N, N·m), entry i belonging to DOF i. Stiffnesses are N/m for
// the translations, N·m/rad for the rotations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "functions/hinge_and_release_operations/release_condensation.h"
#include "models/members/hinge_secant_state.h"
#include "models/members/member_hinge.h"
#include "models/moment_rotation/moment_rotation.h"
#include "models/stiffness_curve/stiffness_curve.h"

namespace keld::hinge_and_release_operations {

// The six end forces of one hinge end: N, Vy, Vz, Mx, My, Mz.
using HingeForces = std::array<double, 6>;

// Member id → forces of its start hinge and of its end hinge.
using HingeForceMap = std::unordered_map<std::uint32_t, std::array<HingeForces, 2>, base::SeededHash<std::uint32_t>>;

// ---- the state ------------------------------------------------------------

[[nodiscard]] bool is_failed(const HingeSecantState& state, const HingeDofKey& key);
// Latches a failure; a key already latched stays as it is.
void mark_failed(HingeSecantState& state, const HingeDofKey& key);
// The secant in use for `key`, if any.
[[nodiscard]] std::optional<double> k_used(const HingeSecantState& state, const HingeDofKey& key);
// Inserts or replaces the secant in use for `key`.
void set_k_used(HingeSecantState& state, const HingeDofKey& key, double k);
// The ids of members with at least one failed hinge DOF, ascending, each once.
[[nodiscard]] std::vector<std::uint32_t> failed_members(const HingeSecantState& state);

// What the element code remembers of one hinge DOF. Default: no secant, not
// failed.
struct HingeDofMemory {
  std::optional<double> secant;
  bool failed = false;

  bool operator==(const HingeDofMemory&) const = default;
};

// A read-only view of one state, handed to element and result code. The
// state must outlive the view; it is read without locks, so nothing may write
// it while views are in use.
class HingeStateRef {
 public:
  explicit HingeStateRef(const HingeSecantState& state) : state_(&state) {}

  // `end`: false for the member's start hinge, true for its end hinge.
  [[nodiscard]] HingeDofMemory memory(std::uint32_t member_id, bool end, std::size_t dof) const;

 private:
  const HingeSecantState* state_;
};

// ---- modes from the curves ------------------------------------------------

// The stiffness curve of hinge DOF `dof` (0..5), or null.
[[nodiscard]] const MemberStiffnessCurve* curve_for_dof(const MemberHinge& hinge, std::size_t dof);
// The moment-rotation diagram of hinge DOF `dof` (3..5 only), or null.
[[nodiscard]] const MomentRotationCurve* moment_rotation_for_dof(const MemberHinge& hinge, std::size_t dof);

// The mode before any reading: the first point with moment and rotation both
// non-zero and a finite non-zero ratio gives Spring(|moment / rotation|);
// none: Released.
[[nodiscard]] AxisMode initial_axis_mode(const MomentRotationCurve& curve);
// The secant at moment `m` (read as |m| on a symmetric diagram): Spring(|M/θ|),
// Fixed when the moment is carried at zero rotation, Released when the
// diagram gives no rotation or no usable secant, the initial mode at M = 0
// and θ = 0.
[[nodiscard]] AxisMode axis_mode_for_moment(const MomentRotationCurve& curve, double m);
// The secant at rotation `theta` (|θ| on a symmetric diagram); the initial
// mode at θ = 0.
[[nodiscard]] AxisMode axis_mode_for_rotation(const MomentRotationCurve& curve, double theta);

// The mode of hinge DOF `dof` from its curve, with the DOF's memory taking
// precedence (failed: Released; a secant s: Spring(s) when s > 0, else
// Released). `forces`: that hinge end's forces, or null when none are known
// yet (the curve's initial mode). NoCurve when the DOF carries no curve
// (always for dof > 5); a moment-rotation diagram governs over a stiffness
// curve on the same DOF.
[[nodiscard]] AxisMode curve_axis_mode_with_memory(const MemberHinge& hinge, std::size_t dof,
                                                   const HingeForces* forces, const HingeDofMemory& memory);
// The same with the default memory.
[[nodiscard]] AxisMode curve_axis_mode(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces);

// The reading of a moment-rotation DOF by its deformation: θ = M / k_prev,
// the hinge's own rotation at the secant in use, and the mode at θ. Where
// the moment is read instead, a state on a soft branch of the diagram is
// found only by a fixed-point walk that crawls (each pass keeps some
// (k − dM/dθ) / (k − P·h) of the gap) or, on a flat one, not at all.
// Nothing when the DOF has no diagram, M is not finite, or k_prev is
// absent, not finite or not greater than 0.
[[nodiscard]] std::optional<AxisMode> curve_axis_mode_by_deformation(const MemberHinge& hinge, std::size_t dof,
                                                                     const HingeForces& forces,
                                                                     std::optional<double> k_prev);

// The rotation θ = M / k_prev a moment-rotation DOF turns through at the
// secant in use; nothing where `curve_axis_mode_by_deformation` gives
// nothing.
[[nodiscard]] std::optional<double> curve_axis_rotation(const MemberHinge& hinge, std::size_t dof,
                                                        const HingeForces& forces, std::optional<double> k_prev);

// The tangent dM/dθ of a moment-rotation DOF at the rotation its secant in
// use gives: the stiffness the hinge adds to the state's tangent. Where the
// hinge's rotation at the iterate before (`before`) lies on another
// segment of the diagram, the chord between the two: at a corner the slope
// of either side sends Newton's iterates back and forth across it, the
// chord closes in on it. Nothing where `curve_axis_mode_by_deformation`
// gives nothing.
[[nodiscard]] std::optional<double> curve_axis_tangent(const MemberHinge& hinge, std::size_t dof,
                                                       const HingeForces& forces, std::optional<double> k_prev,
                                                       std::optional<double> before = std::nullopt);

}  // namespace keld::hinge_and_release_operations
