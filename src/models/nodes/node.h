#pragma once
// Nodes and lumped nodal masses.
//
// Node ids are positions, not names: node n owns the global DOFs 7(n-1) to
// 7(n-1)+6 (UX, UY, UZ, RX, RY, RZ, warping). Coordinates are lengths in the
// document's unit; nodal masses are always SI (kg, kg·m²) and never converted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "json/record.h"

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

namespace keld::json {

template <>
struct Record<Node> {
  static constexpr std::string_view name = "Node";
  static constexpr auto fields = std::make_tuple(
      required("id", &Node::id),
      required("X", &Node::x),
      required("Y", &Node::y),
      required("Z", &Node::z),
      optional("nodal_support", &Node::nodal_support));
};

template <>
struct Record<NodalMass> {
  static constexpr std::string_view name = "NodalMass";
  static constexpr auto fields = std::make_tuple(
      required("node", &NodalMass::node),
      required("mass", &NodalMass::mass),
      defaulted("inertia_x", &NodalMass::inertia_x),
      defaulted("inertia_y", &NodalMass::inertia_y),
      defaulted("inertia_z", &NodalMass::inertia_z));
};

KELD_JSON_EXTERN_RECORD(Node);
KELD_JSON_EXTERN_RECORD(NodalMass);

}  // namespace keld::json
