/*
 * Describes the four node-level structs to the JSON layer, each as a tuple pairing a key with a
 * member pointer. The reaction record names no codecs: its forces and location go through the
 * NodeForces and NodeLocation records here. Tuple order is also the order of the values in the
 * array form, so moving an entry changes which value lands in which member.
 */
#pragma once
// The JSON form of the declarations in node_results.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/node_results.h"
#include "json/record.h"

namespace keld::json {

// `warp` is the one component that may be missing and then reads as 0. Standing last, it can also
// be left off the array form: [1, 2, 3, 4, 5, 6] gives dx = 1 to rz = 6 and warp = 0.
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

// The keys are upper case although the members are lower case.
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
