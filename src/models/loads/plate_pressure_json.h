#pragma once
// The JSON form of the declarations in plate_pressure.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/plate_pressure.h"
#include "json/record.h"
#include "json/tagged.h"

namespace keld::json {

// Tagged internally under "kind": {"kind":"Element","plate_element_id":7}, the
// tag anywhere among the keys, or ["Element",7]; written with "kind" first.
template <>
struct TaggedUnion<PlatePressureTarget> {
  static constexpr std::string_view name = "PlatePressureTarget";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> variants{"Surface", "Element"};
};

template <>
struct Record<PlateSurfaceTarget> {
  static constexpr std::string_view name = "Surface";
  static constexpr std::string_view expecting = "struct variant PlatePressureTarget::Surface";
  static constexpr auto fields = std::make_tuple(required("surface_id", &PlateSurfaceTarget::surface_id));
};

template <>
struct Record<PlateElementTarget> {
  static constexpr std::string_view name = "Element";
  static constexpr std::string_view expecting = "struct variant PlatePressureTarget::Element";
  static constexpr auto fields =
      std::make_tuple(required("plate_element_id", &PlateElementTarget::plate_element_id));
};

// A short array may leave off `projected` (false).
template <>
struct Record<PlatePressure> {
  static constexpr std::string_view name = "PlatePressure";
  static constexpr auto fields = std::make_tuple(
      required("id", &PlatePressure::id),
      required("target", &PlatePressure::target),
      required("magnitude", &PlatePressure::magnitude),
      required<Tuple3Codec>("direction", &PlatePressure::direction),
      defaulted("projected", &PlatePressure::projected));
};

KELD_JSON_EXTERN_RECORD(PlateSurfaceTarget);
KELD_JSON_EXTERN_RECORD(PlateElementTarget);
KELD_JSON_EXTERN_RECORD(PlatePressure);

}  // namespace keld::json
