#pragma once
// The moment-rotation diagram of one rotational member-hinge component.
//
// A point is [rotation, moment], rotation in radians, moment in the
// document's moment unit (N·m in the working copy; rotations are never
// scaled). A symmetric diagram tabulates positive rotations only, from
// [0, 0], and is read with the absolute value of the moment; an asymmetric
// one spans negative and positive rotations. `start` and `end` say how the
// diagram goes on below its first and above its last point.
//
// The lookups are pure and allocate nothing; they are defined for diagrams
// of two or more points, which validation guarantees before any analysis.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

// [rotation, moment].
using CurvePoint = std::array<double, 2>;

// How a diagram goes on past an end point; the enumerator's value is the
// stored discriminant.
enum class CurveEndBehaviour : std::uint8_t {
  Continuous,  // the end segment extended with its own slope
  Stop,        // rotation and moment stay at the end point's
  Yielding,    // almost flat: slope 0.01·|m_end| / (49·|r_end|), +1 % of the
               // end moment at 50 times the end rotation
  Failure,     // the connector breaks: no moment beyond the end point
};

struct MomentRotationCurve {
  std::vector<CurvePoint> points;
  bool symmetric = true;
  CurveEndBehaviour start = CurveEndBehaviour::Continuous;
  CurveEndBehaviour end = CurveEndBehaviour::Continuous;

  bool operator==(const MomentRotationCurve&) const = default;

  // None when the diagram is usable, else the text of the first failing
  // check; `prefix` names the holder ("member hinge 4"), `dof` the component
  // ("mx", "my" or "mz").
  [[nodiscard]] std::optional<std::string> validate(std::string_view prefix, std::string_view dof) const;

  // Scales every moment by `moment_factor` in place (force × length in the
  // SI conversion); rotations stay.
  void normalize(double moment_factor);

  // The rotation at which the diagram carries moment `m` (the caller applies
  // the reading rule of a symmetric diagram). None past a `Failure` end, past
  // a `Continuous` end whose end segment is flat, and past a `Yielding` end
  // whose end point has zero rotation or zero moment. On a flat stretch the
  // largest rotation of the highest segment holding `m`.
  [[nodiscard]] std::optional<double> rotation_for_moment(double m) const;

  // The moment the diagram carries at rotation `theta`.
  [[nodiscard]] double moment_for_rotation(double theta) const;

  // dM/dθ at rotation `theta`, taken on the side the rotation grows
  // towards (away from zero): at a corner, the segment a loading hinge
  // enters. 0 where the diagram carries nothing further.
  [[nodiscard]] double slope_at_rotation(double theta) const;

  // The reading of moment `m`: |m| for a symmetric diagram, else `m`.
  [[nodiscard]] double moment_reading(double m) const;

  // True when the reading of `m` lies past an end that is `Failure`.
  [[nodiscard]] bool breaks_at(double m) const;

  // True when the reading of `m` lies past an end that is `Yielding`: the
  // diagram there is too flat for a moment to tell a usable rotation.
  [[nodiscard]] bool moment_reading_is_ill_posed(double m) const;
};

}  // namespace keld
