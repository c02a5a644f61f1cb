#pragma once
// The plane of a plate surface: its basis, the projection of 3-D points into
// plane coordinates and back, the 3-vector operations it is built from, and
// the text key by which mesh points are merged with existing nodes.
//
// Units: coordinates in metres (the refresh works on a document in SI); the
// tolerances below are absolute for that reason.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/plate_mesh/plane_mesh.h"
#include "models/geometry/vec3.h"

namespace keld::plate_mesh {

inline constexpr std::string_view kZeroLengthVector = "Cannot normalize zero-length vector.";
inline constexpr std::string_view kDegeneratePolygon = "PlateSurface polygon is degenerate.";
inline constexpr std::string_view kNonPlanarPolygon = "PlateSurface polygon must be planar.";

// a − b, a · b, a × b, |a|.
[[nodiscard]] constexpr Vec3 sub3(const Vec3& a, const Vec3& b) { return sub(a, b); }
[[nodiscard]] constexpr double dot3(const Vec3& a, const Vec3& b) { return dot(a, b); }
[[nodiscard]] constexpr Vec3 cross3(const Vec3& a, const Vec3& b) { return cross(a, b); }
[[nodiscard]] inline double norm3(const Vec3& a) { return norm(a); }

// a / |a|, or kZeroLengthVector when |a| ≤ 1e-9.
[[nodiscard]] std::expected<Vec3, std::string> normalize3(const Vec3& a);

// Origin p0 (the first boundary point), unit in-plane axes e1, e2 and unit
// normal n with e2 = n × e1, so that (e1, e2, n) is right-handed.
struct PlaneBasis {
  Vec3 p0{};
  Vec3 e1{};
  Vec3 e2{};
  Vec3 n{};
};

// The basis of a boundary loop p0 … pm−1: e1 along the first edge from p0
// longer than 1e-9 m, n from the first pair of consecutive points p_i,
// p_i+1 that spans an area (|(p_i − p0) × (p_i+1 − p0)| > 1e-9 m²).
// Fails with kDegeneratePolygon when no pair spans an area (or the first
// one does before any edge is long enough), with kNonPlanarPolygon when a
// boundary point lies more than 1e-6 m off the plane.
[[nodiscard]] std::expected<PlaneBasis, std::string> build_plane_basis(std::span<const Vec3> boundary);

// Plane coordinates u = (p − p0)·e1, v = (p − p0)·e2; a point off the plane
// is projected onto it.
[[nodiscard]] PlanePoint to_plane(const PlaneBasis& basis, const Vec3& p);

// to_plane of every point, in order.
[[nodiscard]] std::vector<PlanePoint> to_plane(const PlaneBasis& basis, std::span<const Vec3> points);

// The 3-D point p0 + u·e1 + v·e2.
[[nodiscard]] Vec3 lift(const PlaneBasis& basis, const PlanePoint& p);

// "x:y:z", each correctly rounded to nine digits after the point in fixed
// notation; a value that rounds to zero prints without a sign, so -0.0,
// 0.0 and -1e-12 give one key. Two points are one node exactly when their
// keys are equal.
[[nodiscard]] std::string coord_key(const Vec3& p);

}  // namespace keld::plate_mesh
