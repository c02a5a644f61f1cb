#pragma once
// Elastic stiffness of a beam element in its local member axes: axial
// stretching, bending in two planes with shear deformation, uniform torsion
// with warping, the coupling of an eccentric shear centre, and the rotation
// from the section's principal axes into member axes. End releases, rigid
// offsets and the transformation to global axes are applied by the callers.
//
// Local DOF order (14, at the work points, member axes):
//   0..6   start: UX, UY, UZ, RX, RY, RZ, W
//   7..13  end:   UX, UY, UZ, RX, RY, RZ, W
// x runs from the start to the end work point; y, z are the member's local
// axes. Rotations follow the right-hand rule about the local axes, so in the
// x–y plane the slope is dv/dx = +RZ and in the x–z plane dw/dx = −RY. The
// warping DOF W is the rate of twist dθx/dx (it enters the matrix with the
// same signs as RZ does against UY).
//
// Units (SI): lengths m, areas m², inertias m⁴, warping constant m⁶, moduli
// Pa; the matrix is N/m on translations, N on translation × rotation, N·m on
// rotations, with the warping terms in the same pattern (N·m² on W × W).
//
// Section data and what they switch on (no analysis option is read here;
// the pipeline removes the data on the working copy when an option is off):
//   - bending: the principal inertias I_y' (x–z plane, moment My) and I_z'
//     (x–y plane, moment Mz) of Section::principal_axes;
//   - shear deformation: `a_sz` with I_z' in the x–y plane (shear Vy), `a_sy`
//     with I_y' in the x–z plane (shear Vz), each only when given;
//     φ = 12 E I / (G A_s L²);
//   - warping: `i_w` (absent counts as 0). Without warping stiffness
//     (|I_w| < 1e-30) the two warping diagonals get 1e-10 E A / L so that
//     the DOFs are never left without stiffness;
//   - shear-centre coupling: `y_s`, `z_s` (offsets of the shear centre from
//     the centroid along local y, z; y_s negated for a mirrored member).
//     Bending acts on the shear-centre displacement u + θx × (0, y_s', z_s')
//     in principal axes: K ← Sᵀ K S.
// The bending terms are formed in principal axes and returned in member axes
// as Pᵀ K P (P of member::principal_axis_rotation_matrix; the principal angle
// is negated for a mirrored member).
//
// Sections whose principal axes cannot be resolved and members without a
// section id are broken invariants (validation refuses them): they throw
// std::logic_error. A section or material that the maps lack gives none.

#include <optional>
#include <type_traits>
#include <utility>

#include "functions/geometry/member_geometry.h"
#include "models/members/material.h"
#include "models/members/member.h"
#include "models/members/section.h"

namespace keld::elements {

using member::Matrix14;

// The shear-centre offsets (y_s', z_s') in the section's principal axes:
// (y_s, z_s) of the section (absent: 0), y_s negated when `mirror`, rotated
// by the principal angle α (negated when `mirror`): y_s' = c·y_s + s·z_s,
// z_s' = c·z_s − s·y_s. Metres. Throws std::logic_error when the section has
// no principal axes.
[[nodiscard]] std::pair<double, double> principal_shear_center(const Section& section, bool mirror);

// The 14 × 14 local stiffness (see the file comment) of a beam of length L
// (m, the distance of the work points; not checked: L = 0 gives non-finite
// entries) made of `material` (e_mod E, g_mod G) with `section`.
[[nodiscard]] Matrix14 beam_stiffness_matrix_local(const Section& section, const Material& material, bool mirror,
                                                   double length);

namespace detail {

// The entry of `map` under `key` as a pointer, or null. Maps hold the value
// itself or a pointer to it.
template <class Map, class Key>
[[nodiscard]] auto find_entry(const Map& map, const Key& key) {
  using Mapped = typename Map::mapped_type;
  if constexpr (std::is_pointer_v<Mapped>) {
    const auto it = map.find(key);
    return it == map.end() ? static_cast<Mapped>(nullptr) : it->second;
  } else {
    const auto it = map.find(key);
    return it == map.end() ? static_cast<const Mapped*>(nullptr) : &it->second;
  }
}

// The stop of every element that needs a section: "Member {} ({}) missing
// section id required to compute axial force." (id, member type name).
[[noreturn]] void throw_missing_section(const Member& m);

}  // namespace detail

}  // namespace keld::elements

namespace keld::member {

// The beam element of member `m` (Normal members and the rigid stand-in):
// length from the work points, section by id from `sections`, its material
// from `materials`. Maps go from id to the record (or to a pointer to it).
// None when the section or its material is missing from the maps; a member
// without a section id throws std::logic_error.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<Matrix14> calculate_stiffness_matrix_3d(const Member& m, const NodeMap& nodes,
                                                                    const MaterialMap& materials,
                                                                    const SectionMap& sections) {
  const double length = calculate_length(m, nodes);
  if (!m.section) elements::detail::throw_missing_section(m);
  const Section* section = elements::detail::find_entry(sections, *m.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = elements::detail::find_entry(materials, section->material);
  if (material == nullptr) return std::nullopt;
  return elements::beam_stiffness_matrix_local(*section, *material, m.mirror, length);
}

// The shear-centre offsets of `m`'s section in its principal axes (see
// elements::principal_shear_center).
[[nodiscard]] inline std::pair<double, double> principal_shear_center(const Member& m, const Section& section) {
  return elements::principal_shear_center(section, m.mirror);
}

}  // namespace keld::member
