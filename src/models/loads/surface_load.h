#pragma once
// Area loads on a planar convex polygon, handed on to the members lying in
// its plane or to plate elements.
//
// `magnitude` is in the document's force unit per square length unit (not
// its pressure unit), vertex coordinates in its length unit. `direction`
// (global axes, not normalised) is copied unchanged into the line loads
// generated from the surface load. The polygon is not checked here (vertex
// count, planarity, convexity); the expansion does that.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace keld {

struct SurfaceLoadVertex {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // Multiplies the coordinates by `length_factor` (metres per document unit).
  void scale_length(double length_factor);

  bool operator==(const SurfaceLoadVertex&) const = default;
};

// A failure of the polygon's shape (too few vertices spanning a plane, not
// planar) as its checks report it: the load named, then the check's text.
inline constexpr std::string_view kSurfaceLoadPolygonError = "SurfaceLoad {}: {}";

struct SurfaceLoad {
  std::uint32_t id = 0;
  // Corners in order around the boundary, the first not repeated.
  std::vector<SurfaceLoadVertex> polygon;
  double magnitude = 0.0;
  std::array<double, 3> direction{};
  // Only members parallel to it receive load; none: the expansion chooses.
  std::optional<std::array<double, 3>> distribution_direction;

  bool operator==(const SurfaceLoad&) const = default;
};

}  // namespace keld
