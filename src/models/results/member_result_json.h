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

// The blocks and the peak are `defaulted`: a short array may stop anywhere
// after `section_forces`, and before it only `section_forces` is missed.
template <>
struct Record<MemberResult> {
  static constexpr std::string_view name = "MemberResult";
  static constexpr auto fields = std::make_tuple(
      defaulted("start_node_forces", &MemberResult::start_node_forces_block, Write::OmitNone),
      defaulted("end_node_forces", &MemberResult::end_node_forces_block, Write::OmitNone),
      defaulted("maximums", &MemberResult::maximums_block, Write::OmitNone),
      defaulted("minimums", &MemberResult::minimums_block, Write::OmitNone),
      defaulted("local_start_forces", &MemberResult::local_start_forces_block, Write::OmitNone),
      defaulted("local_end_forces", &MemberResult::local_end_forces_block, Write::OmitNone),
      defaulted("local_maximums", &MemberResult::local_maximums_block, Write::OmitNone),
      defaulted("local_minimums", &MemberResult::local_minimums_block, Write::OmitNone),
      defaulted("local_displacement_start_node", &MemberResult::local_displacement_start_node_block,
                Write::OmitNone),
      defaulted("local_displacement_end_node", &MemberResult::local_displacement_end_node_block,
                Write::OmitNone),
      required("section_forces", &MemberResult::section_forces),
      defaulted("internal_force_series", &MemberResult::internal_force_series),
      defaulted("member_displacements", &MemberResult::member_displacements, Write::OmitEmpty),
      defaulted("member_displacement_peak", &MemberResult::member_displacement_peak, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(MemberDisplacementSample);
KELD_JSON_EXTERN_RECORD(MemberResult);

}  // namespace keld::json
