#pragma once
// The stiffness data of one section, resolved once for one orientation of
// the member (mirrored or not) before any element matrix is formed: the
// principal axes, the shear-centre offsets in them and the material's moduli.
// Element kernels take this struct and derive nothing from the section
// themselves.
//
// Units (SI in the working copy): moduli Pa, lengths m, areas m², inertias
// m⁴, warping constant m⁶, angle degrees.

#include <optional>
#include <utility>

#include "models/members/material.h"
#include "models/members/section.h"

namespace keld::elements {

struct SectionProperties {
  double e_mod = 0.0;      // E of the section's material
  double g_mod = 0.0;      // G of the section's material
  double area = 0.0;       // A
  double i_y_prime = 0.0;  // principal inertia about y' (x–z bending plane, moment My)
  double i_z_prime = 0.0;  // principal inertia about z' (x–y bending plane, moment Mz)
  double j = 0.0;          // St Venant torsion constant
  double i_w = 0.0;        // warping constant (absent: 0)
  // Shear areas, each only when given: a_sy with I_y' (shear Vz), a_sz with
  // I_z' (shear Vy). Without one, that plane has no shear deformation.
  std::optional<double> a_sy;
  std::optional<double> a_sz;
  // Shear-centre offsets (y_s', z_s') in the principal axes of this
  // orientation (see principal_shear_center).
  double y_s = 0.0;
  double z_s = 0.0;
  // Angle from local y to y' for this orientation: the section's principal
  // angle, negated for a mirrored member.
  double angle_deg = 0.0;

  bool operator==(const SectionProperties&) const = default;
};

// The shear-centre offsets (y_s', z_s') in the section's principal axes:
// (y_s, z_s) of the section (absent: 0), y_s negated when `mirror`, rotated
// by the principal angle α (negated when `mirror`): y_s' = c·y_s + s·z_s,
// z_s' = c·z_s − s·y_s. Metres. Throws std::logic_error when the section has
// no principal axes.
[[nodiscard]] std::pair<double, double> principal_shear_center(const Section& section, bool mirror);

// The properties of `section` made of `material`, for a member that is
// mirrored or not. Throws std::logic_error when the section's principal axes
// cannot be resolved (Section::resolved_principal_axes).
[[nodiscard]] SectionProperties resolve_section_properties(const Section& section, const Material& material,
                                                           bool mirror);

}  // namespace keld::elements
