#pragma once
// Elastic stiffness of a beam element in its local member axes: axial
// stretching, bending in two planes with shear deformation, uniform torsion
// with warping, the coupling of an eccentric shear centre, and the rotation
// from the section's principal axes into member axes. End releases, rigid
// offsets and the transformation to global axes are applied by the callers.
//
// Element DOF order, signs and units: functions/dofs/element_dofs.h (at the
// work points, member axes).
//
// Section data and what they switch on (no analysis option is read here;
// the pipeline removes the data on the working copy when an option is off):
//   - bending: the principal inertias I_y' (x–z plane, moment My) and I_z'
//     (x–y plane, moment Mz);
//   - shear deformation: `a_sz` with I_z' in the x–y plane (shear Vy), `a_sy`
//     with I_y' in the x–z plane (shear Vz), each only when given;
//     φ = 12 E I / (G A_s L²);
//   - warping: `i_w` (absent counts as 0). Without warping stiffness
//     (|I_w| < 1e-30) the two warping diagonals get 1e-10 E A / L so that
//     the DOFs are never left without stiffness;
//   - shear-centre coupling: the offsets (y_s', z_s') of the shear centre in
//     principal axes. Bending acts on the shear-centre displacement
//     u + θx × (0, y_s', z_s'): K ← Sᵀ K S.
// The bending terms are formed in principal axes and returned in member axes
// as Pᵀ K P (P of geometry::principal_axis_rotation_matrix at the
// orientation's principal angle).
//
// Sections whose principal axes cannot be resolved and members without a
// section id are broken invariants (validation refuses them): they throw
// std::logic_error. A section or material that the maps lack gives none.

#include <optional>
#include <utility>

#include "base/lookup.h"
#include "functions/dofs/element_dofs.h"
#include "functions/elements/section_properties.h"
#include "functions/geometry/member_geometry.h"
#include "models/members/material.h"
#include "models/members/member.h"
#include "models/members/section.h"

namespace keld::elements {

// The 14 × 14 local stiffness (see the file comment) of a beam of length L
// (m, the distance of the work points; not checked: L = 0 gives non-finite
// entries) with the resolved section `p`.
[[nodiscard]] dofs::Matrix14 beam_stiffness_matrix_local(const SectionProperties& p, double length);

// The same for `section` made of `material`, resolved here for one call.
[[nodiscard]] dofs::Matrix14 beam_stiffness_matrix_local(const Section& section, const Material& material,
                                                         bool mirror, double length);

namespace detail {

// The stop of every element that needs a section: "Member {} ({}) missing
// section id required to compute axial force." (id, member type name).
[[noreturn]] void throw_missing_section(const Member& m);

}  // namespace detail

// The beam element of member `m` (Normal members and the rigid stand-in):
// length from the work points, section by id from `sections`, its material
// from `materials`. Maps go from id to the record (or to a pointer to it).
// None when the section or its material is missing from the maps; a member
// without a section id throws std::logic_error.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<dofs::Matrix14> calculate_stiffness_matrix_3d(const Member& m, const NodeMap& nodes,
                                                                    const MaterialMap& materials,
                                                                    const SectionMap& sections) {
  const double length = geometry::calculate_length(m, nodes);
  if (!m.section) detail::throw_missing_section(m);
  const Section* section = base::find_record(sections, *m.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(materials, section->material);
  if (material == nullptr) return std::nullopt;
  return beam_stiffness_matrix_local(*section, *material, m.mirror, length);
}

// The shear-centre offsets of `m`'s section in its principal axes (see
// elements::principal_shear_center).
[[nodiscard]] inline std::pair<double, double> principal_shear_center(const Member& m, const Section& section) {
  return principal_shear_center(section, m.mirror);
}

}  // namespace keld::elements
