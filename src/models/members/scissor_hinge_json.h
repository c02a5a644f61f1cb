#pragma once
// The JSON form of the declarations in scissor_hinge.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/scissor_hinge.h"
#include "json/record.h"
#include "models/members/member_hinge_json.h"

namespace keld::json {

namespace detail {
inline bool release_axes_are_global(const ReleaseAxes& a) { return a.is_global(); }
}  // namespace detail

// Every field but `id` has a default, also in the array form. `axes` is left
// out of the written text when `Global`, every release when none.
template <>
struct Record<ScissorHinge> {
  static constexpr std::string_view name = "ScissorHinge";
  static constexpr auto fields = std::make_tuple(
      required("id", &ScissorHinge::id),
      defaulted("axes", &ScissorHinge::axes).omit_if(&detail::release_axes_are_global),
      defaulted("translational_release_x", &ScissorHinge::translational_release_x, Write::OmitNone),
      defaulted("translational_release_y", &ScissorHinge::translational_release_y, Write::OmitNone),
      defaulted("translational_release_z", &ScissorHinge::translational_release_z, Write::OmitNone),
      defaulted("rotational_release_x", &ScissorHinge::rotational_release_x, Write::OmitNone),
      defaulted("rotational_release_y", &ScissorHinge::rotational_release_y, Write::OmitNone),
      defaulted("rotational_release_z", &ScissorHinge::rotational_release_z, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(ScissorHinge);

}  // namespace keld::json
