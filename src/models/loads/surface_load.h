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
#include <tuple>
#include <vector>

#include "json/record.h"

namespace keld {

struct SurfaceLoadVertex {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  // Multiplies the coordinates by `length_factor` (metres per document unit).
  void scale_length(double length_factor);

  bool operator==(const SurfaceLoadVertex&) const = default;
};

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

namespace keld::json {

template <>
struct Record<SurfaceLoadVertex> {
  static constexpr std::string_view name = "SurfaceLoadVertex";
  static constexpr auto fields = std::make_tuple(
      required("X", &SurfaceLoadVertex::x),
      required("Y", &SurfaceLoadVertex::y),
      required("Z", &SurfaceLoadVertex::z));
};

// A short array may leave off `distribution_direction` (none).
template <>
struct Record<SurfaceLoad> {
  static constexpr std::string_view name = "SurfaceLoad";
  static constexpr auto fields = std::make_tuple(
      required("id", &SurfaceLoad::id),
      required("polygon", &SurfaceLoad::polygon),
      required("magnitude", &SurfaceLoad::magnitude),
      required<Tuple3Codec>("direction", &SurfaceLoad::direction),
      defaulted<OptionalCodec<std::array<double, 3>, Tuple3Codec>>(
          "distribution_direction", &SurfaceLoad::distribution_direction, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(SurfaceLoadVertex);
KELD_JSON_EXTERN_RECORD(SurfaceLoad);

}  // namespace keld::json
