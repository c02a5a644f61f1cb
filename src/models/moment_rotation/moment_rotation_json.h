#pragma once
// The JSON form of the declarations in moment_rotation.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/moment_rotation/moment_rotation.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<CurveEndBehaviour> {
  static constexpr std::array<std::string_view, 4> names{"Continuous", "Stop", "Yielding", "Failure"};
};

template <>
struct Record<MomentRotationCurve> {
  static constexpr std::string_view name = "MomentRotationCurve";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      required("points", &MomentRotationCurve::points),
      defaulted("symmetric", &MomentRotationCurve::symmetric),
      defaulted("start", &MomentRotationCurve::start),
      defaulted("end", &MomentRotationCurve::end));
};

KELD_JSON_EXTERN_RECORD(MomentRotationCurve);

}  // namespace keld::json
