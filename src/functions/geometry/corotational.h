#pragma once
// Corotational member kinematics: rotation maps and the natural deformations
// of a member whose chord has moved and turned by a large amount.
//
// A frame that follows the member's chord carries the element; only the
// deformation measured in that frame (elongation, end rotations relative to
// the frame, warping) produces internal forces through the ordinary element
// matrices.
//
// Rotation vectors θ: the direction is the axis, the length the angle in
// radians. Rotation matrices act on column vectors in global components.

#include <Eigen/Dense>

#include "functions/geometry/member_geometry.h"

namespace keld::geometry {

// [a]×, the cross-product matrix: a × b = [a]× b.
[[nodiscard]] Eigen::Matrix3d skew(const Eigen::Vector3d& a);

// exp([θ]×) = I + A [θ]× + B [θ]×², A = sin φ / φ, B = (1 − cos φ) / φ²
// (φ = |θ|), by series below |θ|² = 1e-8.
[[nodiscard]] Eigen::Matrix3d rotation_matrix_from_vector(const Eigen::Vector3d& theta);

// The rotation vector of R, with angle in [0, π]; near a half turn (π − φ <
// 1e-6) the axis comes from the longest column of R + I.
[[nodiscard]] Eigen::Vector3d rotation_vector_from_matrix(const Eigen::Matrix3d& r);

// The smallest rotation that turns the direction of `initial` into that of
// `current`; when the chord has reversed (1 + cos of the angle ≤ 1e-8), a
// half turn about an axis perpendicular to the initial direction.
[[nodiscard]] Eigen::Matrix3d chord_rotation(const Eigen::Vector3d& initial, const Eigen::Vector3d& current);

// Natural deformations d (local components of the corotated frame, element
// DOF order) and the corotated transformation T_c (built like T from λ_c, the
// member's local axes carried along by the chord). The corotated frame is
// R_ch = chord_rotation(R_m X, X + Δ) · R_m, R_m the mean of the two end
// rotations: it takes the undeformed chord onto the current one and twists
// with the ends, so a rigid motion of any size leaves d = 0.
//
// d[7] is the elongation L − L0; d[3..5] and d[10..12] are the end rotations
// that remain when the chord's rigid rotation is taken out, as rotation
// vectors in the corotated local axes; d[6] and d[13] pass the warping values
// through; every other entry is 0 (rigid translation and chord rotation carry
// no deformation).
struct CorotationalDeformations {
  dofs::Vector14 d;
  dofs::Matrix14 t_c;
};

// From the member's work points and its element displacement vector u
// (global components at the nodes, element DOF order). An end offset d is
// a rigid arm that turns with its node: the work point moves by
// u + (R(θ) − I) d, so that the arm keeps its length however far it turns. Throws std::logic_error "Matrix index
// out of bounds." when u has fewer than 14 entries, and as
// local_rotation_from_positions for a degenerate member.
[[nodiscard]] CorotationalDeformations corotational_deformations_from(const Member& m, const Vec3& start,
                                                                      const Vec3& end, dofs::ElementVector u);

// The offset transformation of the member with its arms turned by the end
// rotations of u, R(θ) d: forces at the work points reach the nodes as
// Oᵀ f through the arms as they stand. The identity without offsets.
[[nodiscard]] dofs::Matrix14 turned_offset_transformation(const Member& m, dofs::ElementVector u);

// The change of Oᵀ f with the end rotations, at fixed work-point forces f
// (global axes): a force F carried on a turned arm r' adds the moment
// (δθ × r') × F at its node, whose symmetric part ½(r' Fᵀ + F r'ᵀ) − (r'·F) I
// this gives on the rotations of each end with an offset. Zero without
// offsets.
[[nodiscard]] dofs::Matrix14 turned_offset_stiffness(const Member& m, dofs::ElementVector u,
                                                     const dofs::Vector14& f);

template <class NodeMap>
[[nodiscard]] CorotationalDeformations extract_corotational_deformations(const Member& m, const NodeMap& nodes,
                                                                         dofs::ElementVector u) {
  dofs::require_element_vector(u);  // before the node lookups
  return corotational_deformations_from(m, m.work_point_start(nodes), m.work_point_end(nodes), u);
}

}  // namespace keld::geometry
