#pragma once
// The JSON form of the declarations in member_result.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/member_result.h"
#include "json/record.h"
#include "models/geometry/vector3_json.h"
#include "models/results/node_results_json.h"
#include "models/results/section_forces_json.h"

namespace keld::json {

template <>
struct Record<MemberDisplacementSample> {
  static constexpr std::string_view name = "MemberDisplacementSample";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("x_frac", &MemberDisplacementSample::x_frac),
      required<Vector3F64OrNull>("displacement", &MemberDisplacementSample::displacement));
};

// A member result as written: every block an optional of its own. Reading
// goes through it and then packs the blocks into a MemberResult; writing
// writes the same keys from the packed blocks.
struct MemberResultFields {
  std::optional<NodeForces> start_node_forces;
  std::optional<NodeForces> end_node_forces;
  std::optional<NodeForces> maximums;
  std::optional<NodeForces> minimums;
  std::optional<NodeForces> local_start_forces;
  std::optional<NodeForces> local_end_forces;
  std::optional<NodeForces> local_maximums;
  std::optional<NodeForces> local_minimums;
  std::optional<NodeDisplacement> local_displacement_start_node;
  std::optional<NodeDisplacement> local_displacement_end_node;
  std::vector<SectionForce> section_forces;
  std::vector<SectionForce> internal_force_series;
  std::vector<MemberDisplacementSample> member_displacements;
  std::optional<MemberDisplacementSample> member_displacement_peak;
};

// The blocks and the peak are `defaulted`: a short array may stop anywhere
// after `section_forces`, and before it only `section_forces` is missed.
template <>
struct Record<MemberResultFields> {
  using M = MemberResultFields;
  static constexpr std::string_view name = "MemberResult";
  static constexpr auto fields = std::make_tuple(
      defaulted("start_node_forces", &M::start_node_forces, Write::OmitNone),
      defaulted("end_node_forces", &M::end_node_forces, Write::OmitNone),
      defaulted("maximums", &M::maximums, Write::OmitNone),
      defaulted("minimums", &M::minimums, Write::OmitNone),
      defaulted("local_start_forces", &M::local_start_forces, Write::OmitNone),
      defaulted("local_end_forces", &M::local_end_forces, Write::OmitNone),
      defaulted("local_maximums", &M::local_maximums, Write::OmitNone),
      defaulted("local_minimums", &M::local_minimums, Write::OmitNone),
      defaulted("local_displacement_start_node", &M::local_displacement_start_node, Write::OmitNone),
      defaulted("local_displacement_end_node", &M::local_displacement_end_node, Write::OmitNone),
      required("section_forces", &M::section_forces),
      defaulted("internal_force_series", &M::internal_force_series),
      defaulted("member_displacements", &M::member_displacements, Write::OmitEmpty),
      defaulted("member_displacement_peak", &M::member_displacement_peak, Write::OmitNone));
};

template <>
struct Codec<MemberResult> {
  static bool read(Reader& r, MemberResult& out);
  static void write(Writer& w, const MemberResult& v);
};

KELD_JSON_EXTERN_RECORD(MemberDisplacementSample);
KELD_JSON_EXTERN_RECORD(MemberResultFields);

}  // namespace keld::json
