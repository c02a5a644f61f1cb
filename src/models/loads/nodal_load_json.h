#pragma once
// The JSON form of the declarations in nodal_load.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/nodal_load.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<LoadType> {
  static constexpr std::array<std::string_view, 2> names{"force", "moment"};
};

template <>
struct Record<NodalLoad> {
  static constexpr std::string_view name = "NodalLoad";
  static constexpr auto fields = std::make_tuple(
      required("id", &NodalLoad::id),
      required("node", &NodalLoad::node),
      required("magnitude", &NodalLoad::magnitude),
      required<Tuple3Codec>("direction", &NodalLoad::direction),
      required("load_type", &NodalLoad::load_type));
};

template <>
struct Record<NodalMoment> {
  static constexpr std::string_view name = "NodalMoment";
  static constexpr auto fields = std::make_tuple(
      required("id", &NodalMoment::id),
      required("node", &NodalMoment::node),
      required("magnitude", &NodalMoment::magnitude),
      required<Tuple3Codec>("direction", &NodalMoment::direction),
      required("load_type", &NodalMoment::load_type));
};

KELD_JSON_EXTERN_RECORD(NodalLoad);
KELD_JSON_EXTERN_RECORD(NodalMoment);

}  // namespace keld::json
