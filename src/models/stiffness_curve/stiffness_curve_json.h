#pragma once
// The JSON form of the declarations in stiffness_curve.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/stiffness_curve/stiffness_curve.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<MemberStiffnessCurveDriver> {
  static constexpr std::array<std::string_view, 6> names{"N", "Vy", "Vz", "Mx", "My", "Mz"};
};

template <>
struct Enum<SupportForceComponent> {
  static constexpr std::array<std::string_view, 6> names{"Fx", "Fy", "Fz", "Mx", "My", "Mz"};
};

template <>
struct Record<MemberStiffnessCurve> {
  static constexpr std::string_view name = "MemberStiffnessCurve";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      required("depends_on", &MemberStiffnessCurve::depends_on),
      required("points", &MemberStiffnessCurve::points),
      defaulted("signed", &MemberStiffnessCurve::is_signed));
};

template <>
struct Record<SupportStiffnessCurve> {
  static constexpr std::string_view name = "SupportStiffnessCurve";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      required("depends_on", &SupportStiffnessCurve::depends_on),
      required("points", &SupportStiffnessCurve::points),
      defaulted("signed", &SupportStiffnessCurve::is_signed));
};

KELD_JSON_EXTERN_RECORD(MemberStiffnessCurve);
KELD_JSON_EXTERN_RECORD(SupportStiffnessCurve);

}  // namespace keld::json
