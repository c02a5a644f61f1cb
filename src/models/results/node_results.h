#pragma once
// The values every result is made of: the seven displacement components of a
// node, the seven force components at a node or section, a point, and the
// support reaction of one node.
//
// The seven components follow the seven DOFs of a node: three translations
// (or forces), three rotations (or moments) and warping (or the bimoment).
// Axes are those of the place a value stands in: global for reactions, node
// displacements and the global blocks of member results, member-local for the
// local blocks and section forces.
//
// Units: SI inside the engine (m, rad, N, N·m, N·m²); document units in a
// written document. Rotations and `warp` are never converted.
//
// Every float may come out of a solve as NaN or infinite; it is written as
// null and reads back from null as NaN, so that the engine's own output
// always reads again.

#include <cstdint>
#include <string_view>

namespace keld {

struct NodeDisplacement {
  double dx = 0.0;  // length
  double dy = 0.0;
  double dz = 0.0;
  double rx = 0.0;  // radians
  double ry = 0.0;
  double rz = 0.0;
  double warp = 0.0;  // warping DOF, as computed (never converted)

  bool operator==(const NodeDisplacement&) const = default;
};

struct NodeForces {
  double fx = 0.0;  // force
  double fy = 0.0;
  double fz = 0.0;
  double mx = 0.0;  // force × length
  double my = 0.0;
  double mz = 0.0;
  double bw = 0.0;  // bimoment, force × length²

  bool operator==(const NodeForces&) const = default;

  // Every component with its sign reversed (a zero becomes -0.0): the end
  // forces of a member seen as the internal forces of its last section.
  [[nodiscard]] NodeForces negated() const;
};

struct NodeLocation {
  double x = 0.0;  // length, global axes
  double y = 0.0;
  double z = 0.0;

  bool operator==(const NodeLocation&) const = default;
};

struct ReactionNodeResult {
  NodeForces nodal_forces;  // global axes
  NodeLocation location;    // the supported node's coordinates
  std::uint32_t support_id = 0;

  bool operator==(const ReactionNodeResult&) const = default;
};

}  // namespace keld
