#pragma once
// Axial-only members: the truss element (Truss, Tension, Compression), the
// axial force of a bar from its end displacements, and the cable (reference
// tangent, straight bar and elastic catenary).
//
// Element DOF order: functions/dofs/element_dofs.h. The truss matrix is in
// local member axes (x from the start to the end work point); the cable
// quantities are in global axes.
//
// Units (SI): E in Pa, A in m², lengths in m, forces in N (tension positive),
// stiffnesses in N/m, density in kg/m³, gravity in m/s².
//
// A bar has no stiffness of its own on the transverse, rotational and warping
// DOFs; the truss matrix gives them 1e-10 of its axial stiffness EA/L so that
// a structure of bars alone does not leave them without any stiffness. A
// tension-only or compression-only member that is switched off keeps 1e-10
// of its whole stiffness (disengaged_stiffness_factor), never zero.

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <Eigen/Core>

#include "functions/elements/beam_element.h"  // map look-ups and the missing-section stop
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "models/members/material.h"
#include "models/members/member.h"
#include "models/members/section.h"

namespace keld::elements {


// The share of its stiffness that a disengaged tension-only or
// compression-only member keeps.
inline constexpr double disengaged_stiffness_factor = 1e-10;

// k unchanged when `engaged`, else disengaged_stiffness_factor · k (every
// entry, hinge springs included when they are part of k).
[[nodiscard]] dofs::Matrix14 engaged_stiffness(const dofs::Matrix14& k, bool engaged);

// Local truss stiffness with k = E·A/L: K[0][0] = K[7][7] = k,
// K[0][7] = K[7][0] = −k, 1e-10·k on the other twelve diagonal entries.
[[nodiscard]] dofs::Matrix14 truss_stiffness_matrix_local(double e_mod, double area, double length);

// Axial release modes (start, end) of the local UX DOFs.
using AxialModes = std::pair<hinge_and_release_operations::AxisMode, hinge_and_release_operations::AxisMode>;

// The series factor of a bar of axial stiffness k (N/m) with its axial end
// modes: 1 when k is not a finite number > 0; 0 when an end is `Released` or
// a spring of stiffness ≤ 0 (or NaN); else (1/f)/k with the flexibility
// f = 1/k + Σ 1/k_s over the end springs (`Held` adds nothing).
[[nodiscard]] double axial_release_series_factor(double k, const AxialModes& modes);

// The 14 × 14 matrix with the 3 × 3 translational stiffness k on the
// start–start and end–end blocks (0..2, 7..9), −k on the two coupling
// blocks, and x added to the diagonal entries 3, 4, 5, 6, 10, 11, 12, 13.
// The element DOF order is kept; k's axes are kept (global for a cable).
[[nodiscard]] dofs::Matrix14 expand_translational_k3(const Eigen::Matrix3d& k, double x);

// The reference axial tangent of a cable with chord c = end − start (m),
// axial stiffness EA (N) and unstretched length L0 (m): k_reg·I with
// k_reg = 1e-10·EA / max(L0, 1e-12), plus (EA/L0)·e·eᵀ along e = c/|c| when
// |c| ≥ 1e-12. Global axes, N/m.
[[nodiscard]] Eigen::Matrix3d cable_reference_axial_tangent_from(const Eigen::Vector3d& chord, double ea, double l0);

// State of a cable between its work points for one displacement state.
struct CableState {
  Eigen::Matrix3d tangent = Eigen::Matrix3d::Zero();       // N/m, global: d(end force)/d(end translation)
  Eigen::Vector3d start_force = Eigen::Vector3d::Zero();   // N, global, force of the cable element at its start
  Eigen::Vector3d end_force = Eigen::Vector3d::Zero();     // N, global, at its end
  double start_tension = 0.0;              // N
  double end_tension = 0.0;                // N
  bool converged = true;                   // false: catenary gave up, straight bar used

  bool operator==(const CableState&) const = default;
};

// The cable state from the undisplaced work points, the element displacement
// vector u (global; only the end translations u[0..2], u[7..9] are read),
// EA (N), the unstretched length L0 (m), the weight per unit unstretched
// length w (N/m; 0 without self-weight) and the gravity direction (any
// length; "up" is against it, global Y when it is shorter than 1e-12).
// Weightless (w ≤ 0 or W = w·L0 ≤ 1e-9·max(EA, 1)): a straight tension-only
// bar. Otherwise the elastic catenary, falling back to the straight bar with
// converged = false when Newton's method gives up.
[[nodiscard]] CableState cable_state_from(const Vec3& start, const Vec3& end, dofs::ElementVector u,
                                          double ea, double l0, double w, const Eigen::Vector3d& gravity_direction);

}  // namespace keld::elements

namespace keld::elements::catenary {

// Tangent of a cable chord in the basis (up, horizontal e_h, normal e_n),
// N/m, and the tension (N).
struct ChordTangent {
  double k_vv = 0.0;
  double k_hh = 0.0;
  double k_vh = 0.0;
  double k_nn = 0.0;
  double tension = 0.0;

  bool operator==(const ChordTangent&) const = default;
};

// A straight elastic bar along a chord of vertical part lv, horizontal part
// m and length `chord` (m), unstretched length l0, stiffness ea. Slack
// (chord ≤ 1e-12 or strain ≤ 0): k_slack on the three diagonals, tension 0,
// k_slack = 1e-10·EA / max(L0, 1e-12). Taut: T = EA·ε and, with
// c = (lv, m)/chord, K = (T/O)(I − c cᵀ) + (EA/L0) c cᵀ, k_nn = T/O.
[[nodiscard]] ChordTangent straight_bar(double lv, double m, double chord, double l0, double ea);

// Residuals and derivatives of the elastic catenary for the unknowns H
// (horizontal tension component, N) and V (vertical force at the start, N):
//   f1 = (H/w)(asinh((V+W)/H) − asinh(V/H)) + H·L0/EA − M
//   f2 = (T_b − T_a)/w + (V + W/2)·L0/EA − Lv
// with W = w·L0, T_a = √(H² + V²), T_b = √(H² + (V+W)²). ∂f2/∂H = ∂f1/∂V.
struct CatenaryEvaluation {
  double f1 = 0.0;
  double f2 = 0.0;
  double df1_dh = 0.0;
  double df1_dv = 0.0;
  double df2_dv = 0.0;
};

[[nodiscard]] CatenaryEvaluation catenary_eval(double h, double v, double w, double l0, double ea, double m,
                                               double lv);

// A converged catenary: chord forces and tangent (basis as ChordTangent).
struct CatenarySolution {
  double h = 0.0;
  double v = 0.0;
  double k_vv = 0.0;
  double k_hh = 0.0;
  double k_vh = 0.0;
  double k_nn = 0.0;
};

// Newton's method on (H, V) for a cable of weight w (N/m, > 0) per unit
// unstretched length, unstretched length l0, stiffness ea, spanning m
// horizontally and lv vertically (chord length `chord`). At most 60 steps
// with a halving line search that keeps H above max(0.05·W, 1e-9); none when
// the Jacobian is singular or the iteration does not converge to
// max(chord, 1e-9)·1e-10 on both residuals.
[[nodiscard]] std::optional<CatenarySolution> catenary_newton(double m, double lv, double chord, double l0,
                                                              double ea, double w);

}  // namespace keld::elements::catenary

namespace keld::elements {

// Local truss stiffness of `m` (Truss, Tension, Compression): none when the
// section or its material is missing from the maps or the work points
// coincide; a member without a section id throws std::logic_error.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<dofs::Matrix14> calculate_truss_stiffness_matrix_local_3d(const Member& m,
                                                                                const NodeMap& nodes,
                                                                                const MaterialMap& materials,
                                                                                const SectionMap& sections) {
  if (!m.section) detail::throw_missing_section(m);
  const Section* section = base::find_record(sections, *m.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(materials, section->material);
  if (material == nullptr) return std::nullopt;
  const Vec3 a = m.work_point_start(nodes);
  const Vec3 b = m.work_point_end(nodes);
  const double dx = b[0] - a[0];
  const double dy = b[1] - a[1];
  const double dz = b[2] - a[2];
  const double length_squared = dx * dx + dy * dy + dz * dz;
  if (length_squared == 0.0) return std::nullopt;
  return elements::truss_stiffness_matrix_local(material->e_mod, section->area, std::sqrt(length_squared));
}

// The truss stiffness in global axes, Tᵀ K T with T from the work points and
// rotation_angle. No offsets and no hinges are applied.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<dofs::Matrix14> calculate_truss_stiffness_matrix_3d(const Member& m, const NodeMap& nodes,
                                                                          const MaterialMap& materials,
                                                                          const SectionMap& sections) {
  std::optional<dofs::Matrix14> k = calculate_truss_stiffness_matrix_local_3d(m, nodes, materials, sections);
  if (!k) return std::nullopt;
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, nodes);
  return dofs::Matrix14{t.transpose() * *k * t};
}

// The axial release modes that act in series with a member's axial
// stiffness: for Normal members the local-UX modes of the two ends (modes of
// DOFs 0 and 7), for every other type `Held` at both ends.
[[nodiscard]] elements::AxialModes series_axial_modes(MemberType type, const hinge_and_release_operations::EndModes& modes);

// Whether an axial force carries the member's pretension (tc_pretension).
// A response measured from the pretensioned state (a seismic mode) leaves it
// out: that state already carries it, and the response is then linear in u.
enum class Pretension : std::uint8_t { Included, Excluded };

// N (tension positive) from the work points (start, end), the undisplaced
// length L0 = |end − start| and the element displacement vector u (global, at
// the nodes): k = E·A/L0; the axes from the displaced work points when
// `use_displaced_geometry` (else the undisplaced ones) and rotation_angle;
// v = T·O·u (O only when the member has offsets);
// N = (v[7] − v[0])·k·axial_release_series_factor + tc_pretension (the last
// term only when `pretension` is Included).
[[nodiscard]] double axial_force_from(const Member& m, const Vec3& start, const Vec3& end, dofs::ElementVector u,
                                      double e_mod, double area, bool use_displaced_geometry,
                                      const elements::AxialModes& modes,
                                      Pretension pretension = Pretension::Included);

namespace detail {
// "Missing section data: member_id={}, section_id={}"
[[noreturn]] void throw_missing_section_data(const Member& m);
// "Missing material for section: member_id={}, section_id={}, material_id={}"
[[noreturn]] void throw_missing_material(const Member& m, const Section& section);
}  // namespace detail

// axial_force_from with the member's section and material from the maps.
// Missing data are broken invariants and throw std::logic_error: no section
// id (the truss message), a section missing from the map, its material
// missing.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] double calculate_axial_force_3d_release_aware(const Member& m, const NodeMap& nodes,
                                                            dofs::ElementVector u, const MaterialMap& materials,
                                                            const SectionMap& sections,
                                                            bool use_displaced_geometry,
                                                            const elements::AxialModes& modes,
                                                            Pretension pretension = Pretension::Included) {
  const Vec3 start = m.work_point_start(nodes);
  const Vec3 end = m.work_point_end(nodes);
  if (!m.section) detail::throw_missing_section(m);
  const Section* section = base::find_record(sections, *m.section);
  if (section == nullptr) detail::throw_missing_section_data(m);
  const Material* material = base::find_record(materials, section->material);
  if (material == nullptr) detail::throw_missing_material(m, *section);
  return axial_force_from(m, start, end, u, material->e_mod, section->area, use_displaced_geometry, modes,
                          pretension);
}

// N with both axial modes `Held` on the undisplaced geometry.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] double calculate_axial_force_3d(const Member& m, const NodeMap& nodes, dofs::ElementVector u,
                                              const MaterialMap& materials, const SectionMap& sections) {
  return calculate_axial_force_3d_release_aware(m, nodes, u, materials, sections, false,
                                                {hinge_and_release_operations::AxisMode::held(), hinge_and_release_operations::AxisMode::held()});
}

// Reference axial tangent of a cable member (global, N/m): none when the
// member has no section id or the section or material is missing.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<Eigen::Matrix3d> cable_reference_axial_tangent(const Member& m, const NodeMap& nodes,
                                                                   const MaterialMap& materials,
                                                                   const SectionMap& sections) {
  if (!m.section) return std::nullopt;
  const Section* section = base::find_record(sections, *m.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(materials, section->material);
  if (material == nullptr) return std::nullopt;
  const Vec3 a = m.work_point_start(nodes);
  const Vec3 b = m.work_point_end(nodes);
  const Eigen::Vector3d chord{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double ea = material->e_mod * section->area;
  return elements::cable_reference_axial_tangent_from(chord, ea, m.cable_unstretched_length(chord.norm(), ea));
}

// The cable state of member `m` for the element displacement vector u:
// w = g·ρ·A when `self_weight` (g the gravity magnitude in m/s², ρ the
// material density), else 0; L0 from the undisplaced chord. None when the
// member has no section id or the section or material is missing.
template <class NodeMap, class MaterialMap, class SectionMap>
[[nodiscard]] std::optional<elements::CableState> solve_cable_state(const Member& m, const NodeMap& nodes,
                                                                    const MaterialMap& materials,
                                                                    const SectionMap& sections, dofs::ElementVector u,
                                                                    double gravity, const Eigen::Vector3d& direction,
                                                                    bool self_weight) {
  if (!m.section) return std::nullopt;
  const Section* section = base::find_record(sections, *m.section);
  if (section == nullptr) return std::nullopt;
  const Material* material = base::find_record(materials, section->material);
  if (material == nullptr) return std::nullopt;
  dofs::require_element_vector(u);
  const Vec3 a = m.work_point_start(nodes);
  const Vec3 b = m.work_point_end(nodes);
  const double ea = material->e_mod * section->area;
  const double l0 = m.cable_unstretched_length(geometry::distance(a, b), ea);
  const double w = self_weight ? gravity * material->density * section->area : 0.0;
  return elements::cable_state_from(a, b, u, ea, l0, w, direction);
}

}  // namespace keld::elements
