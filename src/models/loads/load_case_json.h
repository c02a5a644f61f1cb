#pragma once
// The JSON form of the declarations in load_case.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/load_case.h"
#include "json/record.h"
#include "models/loads/distributed_load_json.h"
#include "models/loads/member_point_load_json.h"
#include "models/loads/nodal_load_json.h"
#include "models/loads/plate_pressure_json.h"
#include "models/loads/surface_load_json.h"

namespace keld::json {

// Only `id` and `name` are required, in the array form as well; absent
// lists are empty, and every list is written, [] when empty.
template <>
struct Record<LoadCase> {
  static constexpr std::string_view name = "LoadCase";
  static constexpr auto fields = std::make_tuple(
      required("id", &LoadCase::id),
      required("name", &LoadCase::name),
      defaulted("nodal_loads", &LoadCase::nodal_loads),
      defaulted("nodal_moments", &LoadCase::nodal_moments),
      defaulted("distributed_loads", &LoadCase::distributed_loads),
      defaulted("surface_loads", &LoadCase::surface_loads),
      defaulted("member_point_loads", &LoadCase::member_point_loads),
      defaulted("member_point_moments", &LoadCase::member_point_moments),
      defaulted("plate_pressures", &LoadCase::plate_pressures));
};

KELD_JSON_EXTERN_RECORD(LoadCase);

}  // namespace keld::json
