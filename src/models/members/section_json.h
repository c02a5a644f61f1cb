#pragma once
// The JSON form of the declarations in section.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/section.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<BucklingCurve> {
  static constexpr std::array<std::string_view, 5> names{"A0", "A", "B", "C", "D"};
};

template <>
struct Record<Ec3SectionParams> {
  static constexpr std::string_view name = "Ec3SectionParams";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("section_class", &Ec3SectionParams::section_class, Write::OmitNone),
      defaulted("buckling_curve_y", &Ec3SectionParams::buckling_curve_y, Write::OmitNone),
      defaulted("buckling_curve_z", &Ec3SectionParams::buckling_curve_z, Write::OmitNone),
      defaulted("buckling_curve_lt", &Ec3SectionParams::buckling_curve_lt, Write::OmitNone),
      defaulted("a_eff", &Ec3SectionParams::a_eff, Write::OmitNone),
      defaulted("wel_y_eff", &Ec3SectionParams::wel_y_eff, Write::OmitNone),
      defaulted("wel_z_eff", &Ec3SectionParams::wel_z_eff, Write::OmitNone),
      defaulted("z_j", &Ec3SectionParams::z_j, Write::OmitNone));
};

template <>
struct Record<Section> {
  static constexpr std::string_view name = "Section";
  // h and b have no default in the array form: the first nine places are
  // required (null for an absent h or b); everything after `area` may end
  // the array early.
  static constexpr auto fields = std::make_tuple(
      required("id", &Section::id),
      required("name", &Section::name),
      required("material", &Section::material),
      optional("h", &Section::h, Write::OmitNone),
      optional("b", &Section::b, Write::OmitNone),
      required("i_y", &Section::i_y),
      required("i_z", &Section::i_z),
      required("j", &Section::j),
      required("area", &Section::area),
      defaulted("shape_path", &Section::shape_path, Write::OmitNone),
      defaulted("i_w", &Section::i_w, Write::OmitNone),
      defaulted("y_s", &Section::y_s, Write::OmitNone),
      defaulted("z_s", &Section::z_s, Write::OmitNone),
      defaulted("wagner_coeff", &Section::wagner_coeff, Write::OmitNone),
      defaulted("a_sy", &Section::a_sy, Write::OmitNone),
      defaulted("a_sz", &Section::a_sz, Write::OmitNone),
      defaulted("i_yz", &Section::i_yz, Write::OmitNone),
      defaulted("principal_axis_angle", &Section::principal_axis_angle, Write::OmitNone),
      defaulted("centroid_y", &Section::centroid_y, Write::OmitNone),
      defaulted("centroid_z", &Section::centroid_z, Write::OmitNone),
      defaulted("wel_y", &Section::wel_y, Write::OmitNone),
      defaulted("wel_z", &Section::wel_z, Write::OmitNone),
      defaulted("wpl_y", &Section::wpl_y, Write::OmitNone),
      defaulted("wpl_z", &Section::wpl_z, Write::OmitNone),
      defaulted("ec3", &Section::ec3, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(Ec3SectionParams);
KELD_JSON_EXTERN_RECORD(Section);

}  // namespace keld::json
