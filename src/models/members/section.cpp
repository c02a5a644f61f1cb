#include "models/members/section_json.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld {

double alpha(BucklingCurve curve) {
  switch (curve) {
    case BucklingCurve::A0: return 0.13;
    case BucklingCurve::A: return 0.21;
    case BucklingCurve::B: return 0.34;
    case BucklingCurve::C: return 0.49;
    case BucklingCurve::D: return 0.76;
  }
  throw std::logic_error("alpha: BucklingCurve value out of range");
}

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
// How far a given principal_axis_angle may lie from a computed principal
// axis and still name it: 0.02 rad.
constexpr double kAngleToleranceDeg = 1.1459155902616465;

using base::Fixed;
using base::Shortest;

}  // namespace

// Second moment about an axis turned by φ from local y:
//   I(φ) = c + t·cos 2φ − i_yz·sin 2φ,  c = (i_y + i_z)/2,  t = (i_y − i_z)/2.
// θ below is the φ of the largest value (the major axis), in [−90°, 90°].
std::expected<PrincipalAxes, std::string> Section::principal_axes() const {
  const std::optional<double> given = principal_axis_angle;
  const double y = i_yz.value_or(0.0);

  if (given && !std::isfinite(*given)) {
    return std::unexpected(
        fmt::format("principal_axis_angle = {} is not a finite number", Shortest{*given}));
  }
  if (!std::isfinite(y)) {
    return std::unexpected(fmt::format("i_yz = {} is not a finite number", Shortest{y}));
  }

  const PrincipalAxes as_given{i_y, i_z, given.value_or(0.0)};

  // A product of inertia negligible against the second moments: the values
  // are principal values about the axes at the given angle (or local y).
  const double m = std::fmax(std::fabs(i_y), std::fabs(i_z));
  if (std::fabs(y) <= 1e-9 * m) return as_given;

  // Mohr's circle.
  const double c = (i_y + i_z) * 0.5;
  const double t = 0.5 * (i_y - i_z);
  const double r = std::sqrt(t * t + y * y);
  // A circle shrunk to its centre: every axis is principal.
  if (std::fabs(c) * 1e-6 >= r) return as_given;

  const double theta = 0.5 * std::atan2(-2.0 * y, i_y - i_z) * kRadToDeg;
  const double theta_minor = theta > 0.0 ? theta - 90.0 : theta + 90.0;

  if (i_y * i_z > y * y) {
    // Centroidal values.
    if (!given) {
      if (std::fabs(theta) <= 45.0) return PrincipalAxes{c + r, c - r, theta};
      return PrincipalAxes{c - r, c + r, theta_minor};
    }
    const double angle = *given;
    double d = std::fmod(angle - theta + 90.0, 180.0);
    if (d < 0.0) d += 180.0;
    d -= 90.0;
    const double e = std::fabs(d);  // angle between the given and the major axis, in [0°, 90°]
    if (e < kAngleToleranceDeg) return PrincipalAxes{c + r, c - r, angle};
    if (std::fabs(e - 90.0) < kAngleToleranceDeg) return PrincipalAxes{c - r, c + r, angle};
    return std::unexpected(fmt::format(
        "principal_axis_angle = {}° names neither principal axis of i_y = {}, i_z = {}, i_yz = {}: "
        "they lie at {}° (major) and {}° (minor), each ± 180°",
        Shortest{angle}, Shortest{i_y}, Shortest{i_z}, Shortest{y}, Fixed{theta, 4},
        Fixed{theta_minor, 4}));
  }

  // i_yz² ≥ i_y·i_z: no centroidal section has these values.
  if (!given) {
    return std::unexpected(fmt::format(
        "i_yz² ≥ i_y·i_z, so i_y = {}, i_z = {}, i_yz = {} are not centroidal values, and without "
        "principal_axis_angle they cannot be read as principal values either",
        Shortest{i_y}, Shortest{i_z}, Shortest{y}));
  }
  // Read as principal values about the axes at the given angle: the product
  // of inertia they imply about the member axes is sin(−2C)·(i_y − i_z)/2.
  const double angle = *given;
  const double implied = std::sin(2.0 * (angle * -kDegToRad)) * t;
  if (0.02 * std::fabs(i_y - i_z) >= std::fabs(y - implied)) return as_given;
  return std::unexpected(fmt::format(
      "i_yz² ≥ i_y·i_z, so i_y = {}, i_z = {}, i_yz = {} are not centroidal values; as principal "
      "values at principal_axis_angle = {}° they would need i_yz ≈ {}",
      Shortest{i_y}, Shortest{i_z}, Shortest{y}, Shortest{angle}, Fixed{implied, 6}));
}

PrincipalAxes Section::resolved_principal_axes() const {
  auto axes = principal_axes();
  if (!axes) {
    throw std::logic_error(fmt::format("section {} ('{}'): {}; validate_model refuses this section", id,
                                       name, axes.error()));
  }
  return *axes;
}

std::pair<double, double> Section::principal_bending_inertias() const {
  const PrincipalAxes axes = resolved_principal_axes();
  return {axes.i_y_prime, axes.i_z_prime};
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Ec3SectionParams);
KELD_JSON_INSTANTIATE_RECORD(Section);

}  // namespace keld::json
