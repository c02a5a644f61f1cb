#pragma once
// The JSON form of the declarations in distributed_load.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/loads/distributed_load.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Record<DistributedLoad> {
  static constexpr std::string_view name = "DistributedLoad";
  static constexpr auto fields = std::make_tuple(
      required("id", &DistributedLoad::id),
      required("member", &DistributedLoad::member),
      required("magnitude", &DistributedLoad::magnitude),
      required<Tuple3Codec>("direction", &DistributedLoad::direction),
      required("start_frac", &DistributedLoad::start_frac),
      required("end_frac", &DistributedLoad::end_frac),
      required("end_magnitude", &DistributedLoad::end_magnitude));
};

KELD_JSON_EXTERN_RECORD(DistributedLoad);

}  // namespace keld::json
