#include "models/imperfections/imperfection_case_json.h"

#include <cmath>

namespace keld {

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const Vec& a) { return std::sqrt(dot(a, a)); }

constexpr double kNegligible = 1e-12;

}  // namespace

std::array<double, 3> SwayImperfection::displacement_at(const std::array<double, 3>& point) const {
  if (std::abs(magnitude) < kNegligible) return {0.0, 0.0, 0.0};
  const double up_len = length(height_direction);
  if (up_len < kNegligible) return {0.0, 0.0, 0.0};
  const Vec lean = cross(axis, height_direction);
  const double lean_len = length(lean);
  if (lean_len < kNegligible) return {0.0, 0.0, 0.0};
  const Vec rel{point[0] - reference_point[0], point[1] - reference_point[1], point[2] - reference_point[2]};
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
