#pragma once
// A point or a direction in global axes, components X, Y, Z: the one
// 3-vector of the records and of the code that does no matrix algebra with it
// (member work points, buckling mode samples, restraint rows, nodal
// wrenches). Kernels that do take Eigen::Vector3d (geometry::to_eigen).

#include <array>
#include <cmath>

namespace keld {

using Vec3 = std::array<double, 3>;

[[nodiscard]] constexpr double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// |a|.
[[nodiscard]] inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// a × b.
[[nodiscard]] constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// a − b.
[[nodiscard]] constexpr Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace keld
