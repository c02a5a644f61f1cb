/*
 * Builds the axis frame for rotational releases and reports which components of a hinge are
 * released. User vectors pass through checks and an orthogonalisation before they become a frame,
 * and an empty result means there is none to use. The release queries share one component
 * numbering, with warping as index 6.
 */
#include "models/members/member_hinge_json.h"

#include <cmath>

#include "models/geometry/vec3.h"

namespace keld {

namespace {

Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

bool finite(const Vec3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

std::optional<ReleaseFrame> user_frame(const ReleaseAxes::User& u) {
  // Tested first because a NaN length would pass both the zero test and the parallel test below,
  // as comparisons with NaN are false.
  if (!finite(u.x) || !finite(u.y)) return std::nullopt;
  const double lx = norm(u.x);
  const double ly = norm(u.y);
  if (lx == 0.0 || ly == 0.0) return std::nullopt;
  const Vec3 e_x = scaled(u.x, 1.0 / lx);
  const double along = dot(u.y, e_x);
  // Removes from y its part along x. For x = (2, 0, 0) and y = (3, 4, 0), along is 3 and y_perp is
  // (0, 4, 0), so the frame is the global axes.
  const Vec3 y_perp{u.y[0] - along * e_x[0], u.y[1] - along * e_x[1], u.y[2] - along * e_x[2]};
  const double lp = norm(y_perp);
  // The limit scales with the length of y, so lengthening y does not change the verdict.
  if (lp <= 1e-9 * ly) return std::nullopt;  // y parallel to x
  const Vec3 e_y = scaled(y_perp, 1.0 / lp);
  return ReleaseFrame{e_x, e_y, cross(e_x, e_y)};
}

}  // namespace

std::optional<ReleaseFrame> ReleaseAxes::frame() const {
  if (is_global()) return ReleaseFrame{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  if (const User* u = user_axes()) return user_frame(*u);
  return std::nullopt;
}

std::optional<double> MemberHinge::release_value(std::size_t dof) const {
  switch (dof) {
    case 0: return translational_release_vx;
    case 1: return translational_release_vy;
    case 2: return translational_release_vz;
    case 3: return rotational_release_mx;
    case 4: return rotational_release_my;
    case 5: return rotational_release_mz;
    case 6: return rotational_release_warp;
    default: return std::nullopt;
  }
}

bool MemberHinge::has_any_curve() const {
  return stiffness_curve_vx || stiffness_curve_vy || stiffness_curve_vz || stiffness_curve_mx || stiffness_curve_my ||
         stiffness_curve_mz || moment_rotation_mx || moment_rotation_my || moment_rotation_mz;
}

bool MemberHinge::releases_anything() const {
  for (std::size_t dof = 0; dof < 7; ++dof) {
    // Presence is tested, not size, because a stored 0.0 means a free component and so counts as a
    // release.
    if (release_value(dof).has_value()) return true;
  }
  return has_any_curve();
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ReleaseAxes::Local);
KELD_JSON_INSTANTIATE_RECORD(ReleaseAxes::Global);
KELD_JSON_INSTANTIATE_RECORD(ReleaseAxes::User);
KELD_JSON_INSTANTIATE_RECORD(MemberHinge);

}  // namespace keld::json
