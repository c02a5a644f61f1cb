/*
 * Turns a section and a material into the plain set of stiffness values an element matrix is built
 * from. Both public functions take the principal axes from the section and hand the angle to one
 * shared helper, so they agree on the shear centre for the same section and orientation.
 */
#include "functions/elements/section_properties.h"

#include <cmath>

namespace keld::elements {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// (y_s', z_s') from the section's offsets and its resolved principal angle.
std::pair<double, double> shear_center_in(const Section& section, double principal_angle_deg, bool mirror) {
  double y_s = section.y_s.value_or(0.0);
  const double z_s = section.z_s.value_or(0.0);
  if (mirror) y_s = -y_s;
  if (principal_angle_deg == 0.0) return {y_s, z_s};
  // Negating the angle together with y_s mirrors the result: offsets (1, 2) at 90 degrees give (2,
  // -1), and mirrored (-2, -1), so only y_s' changes sign.
  const double a = (mirror ? -principal_angle_deg : principal_angle_deg) * kDegToRad;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {c * y_s + s * z_s, c * z_s - s * y_s};
}

}  // namespace

std::pair<double, double> principal_shear_center(const Section& section, bool mirror) {
  return shear_center_in(section, section.resolved_principal_axes().angle_deg, mirror);
}

SectionProperties resolve_section_properties(const Section& section, const Material& material, bool mirror) {
  const PrincipalAxes axes = section.resolved_principal_axes();
  const auto [y_s, z_s] = shear_center_in(section, axes.angle_deg, mirror);
  SectionProperties p;
  p.e_mod = material.e_mod;
  p.g_mod = material.g_mod;
  p.area = section.area;
  p.i_y_prime = axes.i_y_prime;
  p.i_z_prime = axes.i_z_prime;
  p.j = section.j;
  p.i_w = section.i_w.value_or(0.0);
  p.a_sy = section.a_sy;
  p.a_sz = section.a_sz;
  p.y_s = y_s;
  p.z_s = z_s;
  p.angle_deg = mirror ? -axes.angle_deg : axes.angle_deg;
  return p;
}

}  // namespace keld::elements
