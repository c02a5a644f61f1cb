#pragma once
// The JSON form of the declarations in surface_load.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/surface_load.h"
#include "json/record.h"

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
