/*
 * Maps hinge records to and from JSON through compile-time tables that pair keys with member
 * pointers. A MemberHinge follows its own table; its `rotation_axes` passes through the
 * ReleaseAxes codec to the tagged union, where the tag selects one of the three alternatives. Row
 * order is also the order of the array form, so moving a row changes how existing arrays read.
 */
#pragma once
// The JSON form of the declarations in member_hinge.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/member_hinge.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/moment_rotation/moment_rotation_json.h"
#include "models/stiffness_curve/stiffness_curve_json.h"

namespace keld::json {

// Has no fields, so the tag alone carries this alternative.
template <>
struct Record<ReleaseAxes::Local> {
  static constexpr std::string_view name = "Local";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<ReleaseAxes::Global> {
  static constexpr std::string_view name = "Global";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<ReleaseAxes::User> {
  static constexpr std::string_view name = "ReleaseAxes::User";
  static constexpr std::string_view expecting = "struct variant ReleaseAxes::User";
  static constexpr auto fields = std::make_tuple(
      required("x", &ReleaseAxes::User::x),
      required("y", &ReleaseAxes::User::y));
};

// Tagged externally: "Local" or "Global" as a string or as a one-key object
// with null; {"User": {"x": [..], "y": [..]}} (or the data as an array
// [x, y]). Written as "Local", "Global" or {"User":{"x":[..],"y":[..]}}.
template <>
struct TaggedUnion<decltype(ReleaseAxes::value)> {
  static constexpr std::string_view name = "ReleaseAxes";
  // The tags name no types, so position alone ties them to the alternatives of `value`: reordering
  // one list without the other would make a tag select the wrong alternative.
  static constexpr std::array<std::string_view, 3> variants{"Local", "Global", "User"};
};

// Forwards to the codec of the inner variant, so the wrapping struct adds no level of its own to
// the JSON: the text holds "Local", not an object with a `value` key.
template <>
struct Codec<ReleaseAxes> {
  using Union = Codec<decltype(ReleaseAxes::value)>;
  static bool read(Reader& r, ReleaseAxes& out) { return Union::read(r, out.value); }
  static bool read_content(Reader& r, const Content& c, ReleaseAxes& out) {
    return Union::read_content(r, c, out.value);
  }
  static void write(Writer& w, const ReleaseAxes& v) { Union::write(w, v.value); }
};

namespace detail {
// Decides when `rotation_axes` is left out of the written text. A missing key reads back as the
// field's default, so this test must match that default or a round trip would change the axes.
inline bool release_axes_are_local(const ReleaseAxes& a) { return a.is_local(); }
}  // namespace detail

template <>
struct Record<MemberHinge> {
  static constexpr std::string_view name = "MemberHinge";
  // In the array form the `optional` rows need a place, null included, while `defaulted` rows may
  // be missing at the end. Eight values therefore still fail: `rotation_axes` and
  // `rotational_release_warp` fall back, but `max_tension_vx` does not. Sixteen values, up to
  // `max_moment_mz`, are enough.
  static constexpr auto fields = std::make_tuple(
      required("id", &MemberHinge::id),
      required("hinge_type", &MemberHinge::hinge_type),
      optional("translational_release_vx", &MemberHinge::translational_release_vx),
      optional("translational_release_vy", &MemberHinge::translational_release_vy),
      optional("translational_release_vz", &MemberHinge::translational_release_vz),
      optional("rotational_release_mx", &MemberHinge::rotational_release_mx),
      optional("rotational_release_my", &MemberHinge::rotational_release_my),
      optional("rotational_release_mz", &MemberHinge::rotational_release_mz),
      defaulted("rotation_axes", &MemberHinge::rotation_axes).omit_if(&detail::release_axes_are_local),
      defaulted("rotational_release_warp", &MemberHinge::rotational_release_warp),
      optional("max_tension_vx", &MemberHinge::max_tension_vx),
      optional("max_tension_vy", &MemberHinge::max_tension_vy),
      optional("max_tension_vz", &MemberHinge::max_tension_vz),
      optional("max_moment_mx", &MemberHinge::max_moment_mx),
      optional("max_moment_my", &MemberHinge::max_moment_my),
      optional("max_moment_mz", &MemberHinge::max_moment_mz),
      defaulted("max_bimoment_warp", &MemberHinge::max_bimoment_warp),
      defaulted("stiffness_curve_vx", &MemberHinge::stiffness_curve_vx),
      defaulted("stiffness_curve_vy", &MemberHinge::stiffness_curve_vy),
      defaulted("stiffness_curve_vz", &MemberHinge::stiffness_curve_vz),
      defaulted("stiffness_curve_mx", &MemberHinge::stiffness_curve_mx),
      defaulted("stiffness_curve_my", &MemberHinge::stiffness_curve_my),
      defaulted("stiffness_curve_mz", &MemberHinge::stiffness_curve_mz),
      defaulted("moment_rotation_mx", &MemberHinge::moment_rotation_mx),
      defaulted("moment_rotation_my", &MemberHinge::moment_rotation_my),
      defaulted("moment_rotation_mz", &MemberHinge::moment_rotation_mz));
};

// These follow the specialisations above, which must be declared before anything instantiates
// them.
KELD_JSON_EXTERN_RECORD(ReleaseAxes::Local);
KELD_JSON_EXTERN_RECORD(ReleaseAxes::Global);
KELD_JSON_EXTERN_RECORD(ReleaseAxes::User);
KELD_JSON_EXTERN_RECORD(MemberHinge);

}  // namespace keld::json
