#include "models/members/member_hinge.h"

#include <cmath>

namespace keld {

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool finite(const Vec& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

std::optional<ReleaseFrame> user_frame(const ReleaseAxes::User& u) {
  if (!finite(u.x) || !finite(u.y)) return std::nullopt;
  const double lx = norm(u.x);
  const double ly = norm(u.y);
  if (lx == 0.0 || ly == 0.0) return std::nullopt;
  const Vec e_x = scaled(u.x, 1.0 / lx);
  const double along = dot(u.y, e_x);
  const Vec y_perp{u.y[0] - along * e_x[0], u.y[1] - along * e_x[1], u.y[2] - along * e_x[2]};
  const double lp = norm(y_perp);
  if (lp <= 1e-9 * ly) return std::nullopt;  // y parallel to x
  const Vec e_y = scaled(y_perp, 1.0 / lp);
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

}  // namespace keld

namespace keld::json {

namespace {

constexpr std::array<std::string_view, 3> kVariants{"Local", "Global", "User"};

}  // namespace

bool Codec<ReleaseAxes>::read(Reader& r, ReleaseAxes& out) {
  std::string name;
  bool in_object = false;
  if (!read_variant_key(r, name, in_object)) return false;
  int which = -1;
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (kVariants[i] == name) which = static_cast<int>(i);
  }
  if (which < 0) {
    return r.fail_here("unknown variant `" + name + "`, expected " +
                       name_list(kVariants.data(), kVariants.size()));
  }
  if (!in_object) {
    // A bare name is a variant without data, which `User` is not.
    if (which == 2) return r.fail_here("invalid type: unit variant, expected struct variant");
    out = which == 0 ? ReleaseAxes::local() : ReleaseAxes::global();
    return true;
  }
  if (!r.parse_colon()) return false;
  if (which == 2) {
    ReleaseAxes::User user;
    if (!read_record(r, user)) return false;
    out = ReleaseAxes{user};
    return end_variant_object(r);
  }
  if (!read_unit_variant_data(r)) return false;
  out = which == 0 ? ReleaseAxes::local() : ReleaseAxes::global();
  return end_variant_object(r);
}

void Codec<ReleaseAxes>::write(Writer& w, const ReleaseAxes& v) {
  if (const ReleaseAxes::User* u = v.user_axes()) {
    w.begin_object();
    bool first = true;
    w.key("User", first);
    write_record(w, *u);
    w.end_object();
    return;
  }
  w.raw(v.is_global() ? std::string_view("\"Global\"") : std::string_view("\"Local\""));
}

}  // namespace keld::json
