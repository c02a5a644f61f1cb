#pragma once
// Member hinges: how a member end is joined to its node, component by
// component, and the axes about which the rotational releases act.
//
// Components of a member end: translations vx, vy, vz along the member's
// local axes, rotations mx, my, mz about the axes of `rotation_axes`, and the
// warping DOF (always local). Each component is governed, in this order, by a
// moment-rotation diagram (rotations only), a stiffness curve, or its release
// value (see `classify_release`).
//
// Units of the release values and limits (document units; SI in the working
// copy): force/length for the translational releases, force·length per radian
// for the rotational releases, force·length² for the warping release and the
// bimoment limit, force for the tension limits, force·length for the moment
// limits. The limits are carried only; no calculation reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/moment_rotation/moment_rotation.h"
#include "models/stiffness_curve/stiffness_curve.h"

namespace keld {

// Three orthonormal axes in global components: the release x, y and z axes.
struct ReleaseFrame {
  std::array<double, 3> e_x{};
  std::array<double, 3> e_y{};
  std::array<double, 3> e_z{};

  bool operator==(const ReleaseFrame&) const = default;
};

// The axes of rotational releases: the member's local axes, the global axes,
// or the frame of two user vectors (stored as given, neither normalised nor
// unit-converted).
struct ReleaseAxes {
  struct Local {
    bool operator==(const Local&) const = default;
  };
  struct Global {
    bool operator==(const Global&) const = default;
  };
  struct User {
    std::array<double, 3> x{};
    std::array<double, 3> y{};

    bool operator==(const User&) const = default;
  };

  std::variant<Local, Global, User> value;

  bool operator==(const ReleaseAxes&) const = default;

  [[nodiscard]] static ReleaseAxes local() { return {Local{}}; }
  [[nodiscard]] static ReleaseAxes global() { return {Global{}}; }
  [[nodiscard]] static ReleaseAxes user(const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return {User{x, y}};
  }

  [[nodiscard]] bool is_local() const { return std::holds_alternative<Local>(value); }
  [[nodiscard]] bool is_global() const { return std::holds_alternative<Global>(value); }
  // The two vectors of `User` axes; null for the other variants.
  [[nodiscard]] const User* user_axes() const { return std::get_if<User>(&value); }

  // The release frame: none for `Local` (nothing to rotate), the global axes
  // for `Global`, and for `User` e_x = x/|x|, e_y = the part of y orthogonal
  // to e_x, normalised, e_z = e_x × e_y; none when a component is not finite,
  // x or y is zero, or y is parallel to x (orthogonal part ≤ 1e-9·|y|).
  [[nodiscard]] std::optional<ReleaseFrame> frame() const;
};

// What a release value makes of a component: absent, held; greater than 0, a
// spring of that stiffness; any other value (0.0, negative, not a number),
// free.
enum class ReleaseKind : std::uint8_t { Held, Free, Spring };

struct Release {
  ReleaseKind kind = ReleaseKind::Held;
  double stiffness = 0.0;  // the spring's stiffness; 0 unless `Spring`

  bool operator==(const Release&) const = default;
};

[[nodiscard]] constexpr Release classify_release(const std::optional<double>& value) {
  if (!value.has_value()) return {ReleaseKind::Held, 0.0};
  if (*value > 0.0) return {ReleaseKind::Spring, *value};
  return {ReleaseKind::Free, 0.0};
}

struct MemberHinge {
  std::uint32_t id = 0;
  std::string hinge_type;  // free label, carried only
  std::optional<double> translational_release_vx;
  std::optional<double> translational_release_vy;
  std::optional<double> translational_release_vz;
  std::optional<double> rotational_release_mx;
  std::optional<double> rotational_release_my;
  std::optional<double> rotational_release_mz;
  ReleaseAxes rotation_axes = ReleaseAxes::local();
  std::optional<double> rotational_release_warp;
  std::optional<double> max_tension_vx;
  std::optional<double> max_tension_vy;
  std::optional<double> max_tension_vz;
  std::optional<double> max_moment_mx;
  std::optional<double> max_moment_my;
  std::optional<double> max_moment_mz;
  std::optional<double> max_bimoment_warp;
  std::optional<MemberStiffnessCurve> stiffness_curve_vx;
  std::optional<MemberStiffnessCurve> stiffness_curve_vy;
  std::optional<MemberStiffnessCurve> stiffness_curve_vz;
  std::optional<MemberStiffnessCurve> stiffness_curve_mx;
  std::optional<MemberStiffnessCurve> stiffness_curve_my;
  std::optional<MemberStiffnessCurve> stiffness_curve_mz;
  std::optional<MomentRotationCurve> moment_rotation_mx;
  std::optional<MomentRotationCurve> moment_rotation_my;
  std::optional<MomentRotationCurve> moment_rotation_mz;

  bool operator==(const MemberHinge&) const = default;

  // The release value of end component `dof`: 0 to 5 for vx, vy, vz, mx, my,
  // mz, 6 for warping; none (held) for any other index.
  [[nodiscard]] std::optional<double> release_value(std::size_t dof) const;

  // Whether any of the six stiffness curves or three moment-rotation
  // diagrams is present.
  [[nodiscard]] bool has_any_curve() const;

  // Whether the hinge joins its member end to the node in any way other than
  // rigidly: some component released or on a spring, or a curve.
  [[nodiscard]] bool releases_anything() const;
};

}  // namespace keld
