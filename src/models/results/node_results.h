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
#include <tuple>

#include "json/record.h"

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

namespace keld::json {

template <>
struct Record<NodeDisplacement> {
  static constexpr std::string_view name = "NodeDisplacement";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("dx", &NodeDisplacement::dx),
      required<F64OrNull>("dy", &NodeDisplacement::dy),
      required<F64OrNull>("dz", &NodeDisplacement::dz),
      required<F64OrNull>("rx", &NodeDisplacement::rx),
      required<F64OrNull>("ry", &NodeDisplacement::ry),
      required<F64OrNull>("rz", &NodeDisplacement::rz),
      defaulted<F64OrNull>("warp", &NodeDisplacement::warp));
};

template <>
struct Record<NodeForces> {
  static constexpr std::string_view name = "NodeForces";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("fx", &NodeForces::fx),
      required<F64OrNull>("fy", &NodeForces::fy),
      required<F64OrNull>("fz", &NodeForces::fz),
      required<F64OrNull>("mx", &NodeForces::mx),
      required<F64OrNull>("my", &NodeForces::my),
      required<F64OrNull>("mz", &NodeForces::mz),
      defaulted<F64OrNull>("bw", &NodeForces::bw));
};

template <>
struct Record<NodeLocation> {
  static constexpr std::string_view name = "NodeLocation";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("X", &NodeLocation::x),
      required<F64OrNull>("Y", &NodeLocation::y),
      required<F64OrNull>("Z", &NodeLocation::z));
};

template <>
struct Record<ReactionNodeResult> {
  static constexpr std::string_view name = "ReactionNodeResult";
  static constexpr auto fields = std::make_tuple(
      required("nodal_forces", &ReactionNodeResult::nodal_forces),
      required("location", &ReactionNodeResult::location),
      required("support_id", &ReactionNodeResult::support_id));
};

KELD_JSON_EXTERN_RECORD(NodeDisplacement);
KELD_JSON_EXTERN_RECORD(NodeForces);
KELD_JSON_EXTERN_RECORD(NodeLocation);
KELD_JSON_EXTERN_RECORD(ReactionNodeResult);

}  // namespace keld::json
