#pragma once
// The JSON form of the declarations in node.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/nodes/node.h"
#include "json/record.h"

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
