/*
 * Computes how far a leaning structure moves a point, and instantiates the JSON code of the
 * imperfection records.
 */
#include "models/imperfections/imperfection_case_json.h"

#include <cmath>

#include "models/geometry/vec3.h"

namespace keld {

namespace {

constexpr double kNegligible = 1e-12;

}  // namespace

std::array<double, 3> SwayImperfection::displacement_at(const std::array<double, 3>& point) const {
  if (std::abs(magnitude) < kNegligible) return {0.0, 0.0, 0.0};
  const double up_len = norm(height_direction);
  if (up_len < kNegligible) return {0.0, 0.0, 0.0};
  const Vec3 lean = cross(axis, height_direction);
  const double lean_len = norm(lean);
  if (lean_len < kNegligible) return {0.0, 0.0, 0.0};
  const Vec3 rel{point[0] - reference_point[0], point[1] - reference_point[1], point[2] - reference_point[2]};
  // Dividing by both lengths cancels the scale of `height_direction`: for axis (0, 0, 1),
  // height_direction (0, 2, 0), magnitude 0.005 and a point 4 above the reference, height is 8 / 2
  // = 4, s is 0.01 and the result is (-0.02, 0, 0).
  const double height = dot(rel, height_direction) / up_len;
  const double s = magnitude * height / lean_len;
  return {s * lean[0], s * lean[1], s * lean[2]};
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SwayImperfection);
KELD_JSON_INSTANTIATE_RECORD(TranslationImperfection);
KELD_JSON_INSTANTIATE_RECORD(ImperfectionCase);

}  // namespace keld::json
