#pragma once
// Nodal supports: how a node is held, one condition per DOF.
//
// A support gives each of the node's seven DOFs (translations X, Y, Z along
// and rotations RX, RY, RZ about the global axes, and the warping DOF) its own
// `SupportCondition`, or none. No condition means held for the six
// translations and rotations, and free for warping. Several nodes may share
// one support through their `nodal_support` id.
//
// Stiffness units (document units; SI in the working copy): force/length on
// X, Y, Z; force·length per radian on RX, RY, RZ; force·length² on warping.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/settings/unit_settings.h"
#include "models/stiffness_curve/stiffness_curve.h"

namespace keld {

// What a condition does to its DOF:
//   Fixed         held;
//   Free          not held; a spring only when a curve is given;
//   Spring        not held; a spring to ground of `stiffness` (or the curve's);
//   PositiveOnly, NegativeOnly
//                 one-way contact: held (or a spring of `stiffness` when
//                 given) while engaged, nothing while lifted off.
// A present stiffness curve replaces the spring of `stiffness` in every case;
// on a held DOF it changes nothing.
enum class SupportConditionType : std::uint8_t { Fixed, Free, Spring, PositiveOnly, NegativeOnly };

struct SupportCondition {
  SupportConditionType condition_type = SupportConditionType::Fixed;
  std::optional<double> stiffness;
  std::optional<SupportStiffnessCurve> stiffness_curve;

  bool operator==(const SupportCondition&) const = default;

  [[nodiscard]] bool has_curve() const { return stiffness_curve.has_value(); }

  // Convert a condition of a translation, a rotation or the warping DOF from
  // the document's units to SI in place, with the document's table of
  // factors. `stiffness` and the curve's stiffnesses take F/L, F·L or
  // (F·L)·L; the curve's reaction values take F for a force driver, F·L for a
  // moment driver.
  void normalize_translation_units(const UnitFactors& units);
  void normalize_rotation_units(const UnitFactors& units);
  void normalize_warping_units(const UnitFactors& units);

 private:
  void normalize_units(double stiffness_factor, const UnitFactors& units);
};

struct NodalSupport {
  std::uint32_t id = 0;
  std::optional<std::string> classification;  // free label, carried only
  std::optional<SupportCondition> x;
  std::optional<SupportCondition> y;
  std::optional<SupportCondition> z;
  std::optional<SupportCondition> rx;
  std::optional<SupportCondition> ry;
  std::optional<SupportCondition> rz;
  std::optional<SupportCondition> warping_condition;

  bool operator==(const NodalSupport&) const = default;

  // The condition of the translation along (rotation about) axis "X", "Y" or
  // "Z" ("x", "y", "z" too); null for an absent condition or another name.
  [[nodiscard]] const SupportCondition* displacement_condition(std::string_view axis) const;
  [[nodiscard]] const SupportCondition* rotation_condition(std::string_view axis) const;

  // True when each translation and rotation is absent or `Fixed` without a
  // curve; the warping condition does not count.
  [[nodiscard]] bool is_fully_fixed() const;
};

}  // namespace keld
