#pragma once
// Pressures on plate elements: on one element, or on every element meshed
// from one plate surface.
//
// `magnitude` is in N/m² in every document, whatever its unit settings: the
// unit conversion of a calculation leaves it as written, so a stored document
// means the same load in any unit system. Only the direction of `direction`
// counts (it is normalised where used); a direction no longer than 1e-9 makes
// the pressure act on nothing.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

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
  double magnitude = 0.0;  // N/m² in every document
  std::array<double, 3> direction{};
  // True: the pressure counts on the element's area projected onto a plane
  // normal to `direction`.
  bool projected = false;

  // Whether the pressure acts on `element`.
  [[nodiscard]] bool targets(const PlateElement& element) const;

  bool operator==(const PlatePressure&) const = default;
};

}  // namespace keld
