#pragma once
// The JSON form of the declarations in section_forces.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/section_forces.h"
#include "json/record.h"
#include "models/results/node_results_json.h"

namespace keld::json {

template <>
struct Record<SectionForce> {
  static constexpr std::string_view name = "SectionForce";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("x_frac", &SectionForce::x_frac),
      required("forces", &SectionForce::forces));
};

KELD_JSON_EXTERN_RECORD(SectionForce);

}  // namespace keld::json
