/*
 * Derives an orthonormal frame from a boundary loop and carries points between that frame and 3-D.
 * build_plane_basis checks the loop once; to_plane and lift then trust the axes to be unit and
 * perpendicular. Going to the plane and back returns a point only up to rounding, so coord_key
 * compares positions by rounded text instead of by their doubles.
 */
#include "functions/plate_mesh/plane_basis.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace keld::plate_mesh {

namespace {

constexpr double kZeroLength = 1e-9;          // m (and m² for cross products)
constexpr double kPlanarityTolerance = 1e-6;  // m

}  // namespace

std::expected<Vec3, std::string> normalize3(const Vec3& a) {
  const double length = norm3(a);
  if (length <= kZeroLength) return std::unexpected(std::string(kZeroLengthVector));
  return Vec3{a[0] / length, a[1] / length, a[2] / length};
}

std::expected<PlaneBasis, std::string> build_plane_basis(std::span<const Vec3> boundary) {
  std::optional<Vec3> e1;
  std::optional<Vec3> n;
  bool normal_before_axis = false;
  for (std::size_t i = 1; i + 1 < boundary.size(); ++i) {
    // normalize3 succeeds exactly for the vectors longer than kZeroLength.
    const Vec3 a = sub3(boundary[i], boundary[0]);
    const Vec3 b = sub3(boundary[i + 1], boundary[0]);
    if (!e1) {
      if (const auto axis = normalize3(a)) e1 = *axis;
    }
    // A first edge too short for an axis can still span an area with a long second one: a =
    // (5e-10, 0, 0) and b = (0, 10, 0) give 5e-9 m². The flag then turns the loop into a failure,
    // since e1 is dereferenced below.
    if (const auto normal = normalize3(cross3(a, b))) {
      n = *normal;
      normal_before_axis = !e1.has_value();
      break;
    }
  }
  if (!n || normal_before_axis) return std::unexpected(std::string(kDegeneratePolygon));
  for (std::size_t k = 1; k < boundary.size(); ++k) {
    // n has unit length, so this product is the distance from the plane in metres.
    if (std::abs(dot3(sub3(boundary[k], boundary[0]), *n)) > kPlanarityTolerance) {
      return std::unexpected(std::string(kNonPlanarPolygon));
    }
  }
  // e1 may come from an earlier point than the pair that gave n, so the two are perpendicular only
  // within the tolerance; normalizing keeps e2 at unit length.
  const auto e2 = normalize3(cross3(*n, *e1));
  if (!e2) return std::unexpected(e2.error());
  return PlaneBasis{.p0 = boundary[0], .e1 = *e1, .e2 = *e2, .n = *n};
}

PlanePoint to_plane(const PlaneBasis& basis, const Vec3& p) {
  const Vec3 d = sub3(p, basis.p0);
  return {dot3(d, basis.e1), dot3(d, basis.e2)};
}

std::vector<PlanePoint> to_plane(const PlaneBasis& basis, std::span<const Vec3> points) {
  std::vector<PlanePoint> out;
  out.reserve(points.size());
  for (const Vec3& p : points) out.push_back(to_plane(basis, p));
  return out;
}

Vec3 lift(const PlaneBasis& basis, const PlanePoint& p) {
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = basis.p0[i] + p.u * basis.e1[i] + p.v * basis.e2[i];
  return out;
}

std::string coord_key(const Vec3& p) {
  std::string key;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) key.push_back(':');
    std::string digits = fmt::format("{:.9f}", p[i]);
    // A value that prints as zero is one position whatever its sign: a
    // round trip through a plane basis may leave −1e-17 where a node has 0.
    if (digits.front() == '-' && digits.find_first_not_of("0.", 1) == std::string::npos) digits.erase(0, 1);
    key += digits;
  }
  return key;
}

}  // namespace keld::plate_mesh
