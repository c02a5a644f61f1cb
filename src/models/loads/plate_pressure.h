#pragma once
// Pressures on plate elements: on one element, or on every element meshed
// from one plate surface.
//
// `magnitude` is N/m² in every document: the unit settings never convert it,
// while the element area it multiplies is in m² after the node coordinates
// are converted. Only the direction of `direction` counts (it is normalised
// where used); a direction no longer than 1e-9 makes the pressure act on
// nothing.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/record.h"
#include "json/tagged.h"

namespace keld {

struct PlateElement;

// Every plate element whose `source_surface_id` is `surface_id`.
struct PlateSurfaceTarget {
  std::uint32_t surface_id = 0;

  bool operator==(const PlateSurfaceTarget&) const = default;
};

// The plate element whose `id` is `plate_element_id`.
struct PlateElementTarget {
  std::uint32_t plate_element_id = 0;

  bool operator==(const PlateElementTarget&) const = default;
};

using PlatePressureTarget = std::variant<PlateSurfaceTarget, PlateElementTarget>;

struct PlatePressure {
  std::uint32_t id = 0;  // names the pressure in messages
  PlatePressureTarget target;
  double magnitude = 0.0;  // N/m²
  std::array<double, 3> direction{};
  // True: the pressure counts on the element's area projected onto a plane
  // normal to `direction`.
  bool projected = false;

  // Whether the pressure acts on `element`.
  [[nodiscard]] bool targets(const PlateElement& element) const;

  bool operator==(const PlatePressure&) const = default;
};

}  // namespace keld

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
