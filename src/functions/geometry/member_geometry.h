#pragma once
// Member geometry: element length, local axes, the 14 × 14 local↔global
// transformation, rigid end offsets, the section's principal-axis rotation
// and the displaced work points of a deformed member.
//
// Element DOF order, axes and units: functions/dofs/element_dofs.h.
//
// Work points (Member::work_point_start / work_point_end) are the nodes moved
// by the member's rigid end offsets; every element is computed between them,
// so the element length is the distance of the work points, not of the nodes.
//
// Local axes: λ is the 3 × 3 matrix whose ROWS are the member's local x, y, z
// axes in global components, so local = λ · global. x runs from the start
// work point to the end work point. With no roll, local z = x × Y (global Y
// as reference), which keeps z horizontal and y in the vertical plane through
// the member; a member within about 0.81° of vertical (|x · Y| > 0.9999) takes
// global Z as reference instead. A positive roll ψ (radians) turns y towards
// z about x.
//
// T (14 × 14) is block diagonal: λ on the start translations (0..2), start
// rotations (3..5), end translations (7..9) and end rotations (10..12), 1.0 on
// the two warping DOFs (6, 13). Local element vectors are T · global ones; a
// local matrix goes to global as Tᵀ K T.
//
// Offsets are global vectors d from the node to the work point. O (14 × 14)
// maps node DOFs to work-point DOFs, u_work = O u_node, with the work-point
// translation u + θ × d; a global matrix at the work points goes to the nodes
// as Oᵀ K O, a global force vector as Oᵀ f.
//
// Lengths in the units of the node coordinates (SI in the working copy);
// rotations and the roll angle in radians; principal angles in degrees.
//
// A geometry that admits no local axes (coincident work points, no usable
// reference vector) and a node missing from the node map are broken
// invariants here: they throw std::logic_error. Validation refuses members
// whose nodes coincide, but not end offsets or node coordinates: a member
// whose offsets bring its work points together, or whose coordinates are
// too large to compute a length with, is reported before it is solved, as
// an error naming it (local_axes_error).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <Eigen/Dense>

#include "functions/dofs/element_dofs.h"
#include "models/members/member.h"
#include "models/nodes/node.h"

namespace keld {
struct Section;
}

namespace keld::geometry {

// The shortest chord between two work points that gives a member its
// local axes (m).
inline constexpr double kMinimumChord = 1e-12;

inline constexpr std::string_view kCoincidentWorkPoints =
    "Start and end nodes are the same or too close to define a direction.";
inline constexpr std::string_view kNoLocalZ = "Cannot define a valid local_z axis.";

// Why member `m`, between its work points a and b, has no local axes, as an
// error naming the member, its type and its nodes; none when it has them.
// Its work points closer than kMinimumChord (end offsets that bring its ends
// together) give kCoincidentWorkPoints; a distance that is not a finite
// number (coordinates or offsets so large that their squares overflow)
// says so.
[[nodiscard]] std::optional<std::string> local_axes_error(const Member& m, const Vec3& a, const Vec3& b);

// A point of the records as the Eigen vector the kernels compute with.
[[nodiscard]] inline Eigen::Vector3d to_eigen(const Vec3& p) { return {p[0], p[1], p[2]}; }

// Distance between two points.
[[nodiscard]] double distance(const Vec3& a, const Vec3& b);

// λ of a member from its start point a, end point b and roll angle ψ
// (radians; NaN counts as 0). Throws std::logic_error with "Start and end
// nodes are the same or too close to define a direction." when |b − a| <
// 1e-12, and with "Cannot define a valid local_z axis." when no reference
// vector gives a local z axis.
[[nodiscard]] Eigen::Matrix3d local_rotation_from_positions(const Vec3& a, const Vec3& b, double roll);

// The 14 × 14 block-diagonal T built from a local rotation λ.
[[nodiscard]] dofs::Matrix14 transformation_from_rotation(const Eigen::Matrix3d& lambda);

// T from two work points and a roll angle (radians); fails as
// local_rotation_from_positions.
[[nodiscard]] dofs::Matrix14 calculate_transformation_matrix_3d_from_positions(const Vec3& a, const Vec3& b,
                                                                         double roll);

// O of the member's offsets; the identity without offsets.
[[nodiscard]] dofs::Matrix14 build_offset_transformation(const Member& m);

// The rotation P from member axes to principal axes at `angle_deg` from
// local y: 1.0 at DOFs 0, 3, 6, 7, 10, 13 and [[c, s], [−s, c]] on the pairs
// (1, 2), (4, 5), (8, 9), (11, 12), with c, s of the angle. P maps
// member-axis DOFs to principal-axis DOFs; a matrix built in principal axes
// goes to member axes as Pᵀ K P. None when the angle is within 1e-12° of
// zero.
[[nodiscard]] std::optional<dofs::Matrix14> principal_axis_rotation_matrix(double angle_deg);

// P at the section's principal angle, negated when `mirror`. A section
// without principal axes throws std::logic_error (see
// Section::resolved_principal_axes).
[[nodiscard]] std::optional<dofs::Matrix14> principal_axis_rotation_matrix(const Section& section, bool mirror);

// The work points moved by an element displacement vector u in global
// components: start' = start + (u0, u1, u2) + θ_s × d_s, θ_s = (u3, u4, u5),
// and the same at the end with u7..u12 (the offset term only where the member
// has an offset), i.e. the work points moved by O u, linear in the rotations.
// Throws std::logic_error "Matrix index out of bounds." when u has fewer than
// 14 entries.
[[nodiscard]] std::pair<Vec3, Vec3> deformed_positions_from(const Member& m, const Vec3& start,
                                                            const Vec3& end, dofs::ElementVector u);

// Node-map forms: the map goes from node id to Node (or to a pointer to one);
// a missing node throws std::logic_error (Member::work_point_start).

template <class NodeMap>
[[nodiscard]] double calculate_length(const Member& m, const NodeMap& nodes) {
  return distance(m.work_point_start(nodes), m.work_point_end(nodes));
}

// T from the member's work points and rotation_angle (radians in the SI
// working copy).
template <class NodeMap>
[[nodiscard]] dofs::Matrix14 calculate_transformation_matrix_3d(const Member& m, const NodeMap& nodes) {
  return calculate_transformation_matrix_3d_from_positions(m.work_point_start(nodes), m.work_point_end(nodes),
                                                           m.rotation_angle);
}

template <class NodeMap>
[[nodiscard]] std::pair<Vec3, Vec3> deformed_positions(const Member& m, const NodeMap& nodes,
                                                       dofs::ElementVector u) {
  return deformed_positions_from(m, m.work_point_start(nodes), m.work_point_end(nodes), u);
}

}  // namespace keld::geometry
