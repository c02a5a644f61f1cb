#pragma once
// Tabulated nonlinear stiffnesses: the stiffness of one member-hinge
// component as a function of one of the hinge's end forces
// (`MemberStiffnessCurve`), and the stiffness of one support spring as a
// function of one reaction component (`SupportStiffnessCurve`).
//
// A point is [driver value, stiffness]. The document holds both in its own
// units; the working copy is scaled to SI once by `normalize`, and every
// lookup runs on SI values. Between the tabulated values the stiffness is
// interpolated linearly; beyond the table the end stiffnesses hold (no
// extrapolation). A stiffness greater than 0 acts as a spring, any other
// value frees the component.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

// [driver value, stiffness].
using CurvePoint = std::array<double, 2>;

// The component of a hinge's six-component end force vector (N, Vy, Vz, Mx,
// My, Mz, in the hinge's release axes) that drives a member stiffness curve;
// the enumerator's value is the component's index.
enum class MemberStiffnessCurveDriver : std::uint8_t { N, Vy, Vz, Mx, My, Mz };

// True for the forces N, Vy, Vz; false for the three moments.
[[nodiscard]] constexpr bool is_force(MemberStiffnessCurveDriver d) {
  return d == MemberStiffnessCurveDriver::N || d == MemberStiffnessCurveDriver::Vy ||
         d == MemberStiffnessCurveDriver::Vz;
}

// The reaction component of a support (forces along and moments about the
// global axes) that drives a support stiffness curve; the enumerator's value
// is the component's index in the nodal reaction Fx, Fy, Fz, Mx, My, Mz.
enum class SupportForceComponent : std::uint8_t { Fx, Fy, Fz, Mx, My, Mz };

// True for the forces Fx, Fy, Fz; false for the three moments.
[[nodiscard]] constexpr bool is_force(SupportForceComponent c) {
  return c == SupportForceComponent::Fx || c == SupportForceComponent::Fy ||
         c == SupportForceComponent::Fz;
}

// The stiffness at driver value `v`: the first stiffness at or below the first
// value, the last at or above the last value, else linear between the first
// pair of neighbouring points that brackets `v`. A `v` that is not a number
// gives the last stiffness; a single point gives its stiffness; an empty table
// gives 0 (no stiffness: the component is free).
[[nodiscard]] double interpolate_stiffness_curve(std::span<const CurvePoint> points, double v);

// None when the table is usable: at least 2 points, every stiffness greater
// than 0, driver values never decreasing (equal neighbours allowed). Otherwise
// the text of the first failing check, in that order, with `context` and
// `label` in front ("member hinge 4 stiffness_curve_vy", "Support 3 X").
[[nodiscard]] std::optional<std::string> validate_stiffness_curve(std::string_view context,
                                                                  std::string_view label,
                                                                  std::span<const CurvePoint> points);

// A curve spring read by its deformation: a spring whose stiffness k(x)
// is a function of its own force x = k(x)·e (e its deformation, read as
// |e| unless the curve is signed) carries the force `value` (the reading,
// ≥ 0 unless signed) at the secant `secant`, and stiffens by `tangent` =
// dx/de = k / (1 − e·dk/dx) as e grows. Of several forces the one on the
// branch loaded from zero (the smallest); none where no force is
// consistent (a table too steep to carry e).
struct StiffnessCurveReading {
  double value = 0.0;
  double secant = 0.0;
  double tangent = 0.0;
};
[[nodiscard]] std::optional<StiffnessCurveReading> read_stiffness_curve_at_deformation(
    std::span<const CurvePoint> points, bool is_signed, double e);

struct MemberStiffnessCurve {
  MemberStiffnessCurveDriver depends_on = MemberStiffnessCurveDriver::N;
  std::vector<CurvePoint> points;
  bool is_signed = false;  // false: the driver is read as its absolute value

  bool operator==(const MemberStiffnessCurve&) const = default;

  // Scales every driver value by `value_factor` and every stiffness by
  // `stiffness_factor`, in place.
  void normalize(double value_factor, double stiffness_factor);
  // The stiffness at driver value `v` (|v| unless the curve is signed).
  [[nodiscard]] double interpolate(double v) const;
};

struct SupportStiffnessCurve {
  SupportForceComponent depends_on = SupportForceComponent::Fx;
  std::vector<CurvePoint> points;
  bool is_signed = false;  // false: the reaction is read as its absolute value

  bool operator==(const SupportStiffnessCurve&) const = default;

  // Scales every reaction value by `value_factor` and every stiffness by
  // `stiffness_factor`, in place; `depends_on` and the sign rule stay.
  void normalize(double value_factor, double stiffness_factor);
  // The stiffness at reaction value `v` (|v| unless the curve is signed).
  [[nodiscard]] double interpolate(double v) const;
  // `validate_stiffness_curve` with the support's label ("Support 3") and the
  // axis text ("X", "Y", "Z" or "Warp").
  [[nodiscard]] std::optional<std::string> validate(std::string_view label, std::string_view axis) const;
};

}  // namespace keld
