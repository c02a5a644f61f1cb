#pragma once
// Nodes and lumped nodal masses.
//
// Node ids are positions, not names: node n owns the global DOFs 7(n-1) to
// 7(n-1)+6 (UX, UY, UZ, RX, RY, RZ, warping). Coordinates are lengths in the
// document's unit; nodal masses are always SI (kg, kg·m²) and never converted.

#include <cstdint>
#include <optional>
#include <string_view>

namespace keld {

struct Node {
  std::uint32_t id = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::optional<std::uint32_t> nodal_support;  // id of a NodalSupport; none: free

  bool operator==(const Node&) const = default;
};

struct NodalMass {
  std::uint32_t node = 0;
  double mass = 0.0;                  // kg, on the three translations
  std::optional<double> inertia_x;    // kg·m² on RX
  std::optional<double> inertia_y;    // kg·m² on RY
  std::optional<double> inertia_z;    // kg·m² on RZ

  bool operator==(const NodalMass&) const = default;
};

}  // namespace keld
