/*
 * Builds the local axes of a member from its two work points and the 14 × 14 matrices that carry
 * element vectors between axes and points. The 3 × 3 rotation is the base: its rows are the local
 * axes, and the full transformation repeats it for the translations and rotations of both ends.
 * Offsets enter to first order in the node rotations, in the matrix and in the displaced positions
 * alike. Degenerate chords are either described as a message or thrown, depending on the function
 * called.
 */
#include "functions/geometry/member_geometry.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "functions/geometry/lever.h"
#include "models/members/section.h"

namespace keld::geometry {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Sets the rigid-arm terms of one end: rows `t` (translations) against
// columns `r` (rotations), so that the translation row reads u + θ × d.
void set_offset_terms(dofs::Matrix14& o, int t, int r, const MemberEndOffset& d) {
  // With d = (0, 0, 2) and θ = (0, 0.1, 0) the x row adds 2 · 0.1 = 0.2, the x component of θ × d.
  o(t + 0, r + 1) = d.z;
  o(t + 0, r + 2) = -d.y;
  o(t + 1, r + 0) = -d.z;
  o(t + 1, r + 2) = d.x;
  o(t + 2, r + 0) = d.y;
  o(t + 2, r + 1) = -d.x;
}

Vec3 moved(const Vec3& p, const Eigen::Vector3d& translation, const Eigen::Vector3d& theta,
           const std::optional<MemberEndOffset>& offset) {
  Eigen::Vector3d q = to_eigen(p) + translation;
  if (offset) q += theta.cross(Eigen::Vector3d{offset->x, offset->y, offset->z});
  return {q.x(), q.y(), q.z()};
}

}  // namespace

double distance(const Vec3& a, const Vec3& b) { return (to_eigen(b) - to_eigen(a)).norm(); }

std::optional<std::string> local_axes_error(const Member& m, const Vec3& a, const Vec3& b) {
  const double length = distance(a, b);
  if (length < kMinimumChord) {
    return fmt::format(
        "Member {} ({}) from node {} to node {}: {} Its work points, its nodes moved by its end offsets, lie "
        "within 1e-12 m of each other: a member needs two distinct ends.",
        m.id, to_string(m.member_type), m.start_node_id, m.end_node_id, kCoincidentWorkPoints);
  }
  // NaN fails the comparison above and infinity passes it, so both are caught here. The norm
  // squares its components, so a difference of 1e155 already overflows.
  if (!std::isfinite(length)) {
    return fmt::format(
        "Member {} ({}) from node {} to node {}: the distance between its work points is not a finite number, so "
        "the member has no direction. Its node coordinates or end offsets are too large to compute with; keep "
        "them below 1e150 in size.",
        m.id, to_string(m.member_type), m.start_node_id, m.end_node_id);
  }
  return std::nullopt;
}

Eigen::Matrix3d local_rotation_from_positions(const Vec3& a, const Vec3& b, double roll) {
  // Round-off of the coordinates gives no slope (lever.h): a link or a short
  // member far from the origin keeps the axis it was drawn with.
  const Eigen::Vector3d chord = to_eigen(significant_chord(a, b));
  // Measured after round-off is zeroed, so points 5e-10 m apart at 600 km count as coincident.
  const double length = chord.norm();
  if (length < kMinimumChord) throw std::logic_error(std::string(kCoincidentWorkPoints));
  const Eigen::Vector3d x = chord / length;

  // Global Y as reference, global Z for a (nearly) vertical member.
  const Eigen::Vector3d reference = std::fabs(x.dot(Eigen::Vector3d::UnitY())) > 0.9999 ? Eigen::Vector3d::UnitZ() : Eigen::Vector3d::UnitY();
  // A member along X gets z = X × Y = Z and y = Y; a vertical one along Y gets z = Y × Z = X and y
  // = Z.
  Eigen::Vector3d z = x.cross(reference);
  if (z.norm() < 1e-12) {
    z = x.cross(Eigen::Vector3d::UnitX());
    if (z.norm() < 1e-12) throw std::logic_error(std::string(kNoLocalZ));
  }
  // The cross product is only as long as the sine of the angle between x and the reference, so it
  // needs scaling.
  z.normalize();
  Eigen::Vector3d y = z.cross(x);
  y.normalize();

  // The roll is in radians and turns y towards z: at π/2 the new y is the old z and the new z is
  // the old −y. NaN counts as no roll.
  if (roll != 0.0 && !std::isnan(roll)) {
    const double c = std::cos(roll);
    const double s = std::sin(roll);
    const Eigen::Vector3d y_rolled = c * y + s * z;
    const Eigen::Vector3d z_rolled = -s * y + c * z;
    y = y_rolled;
    z = z_rolled;
  }

  Eigen::Matrix3d lambda;
  lambda.row(0) = x.transpose();
  lambda.row(1) = y.transpose();
  lambda.row(2) = z.transpose();
  return lambda;
}

dofs::Matrix14 transformation_from_rotation(const Eigen::Matrix3d& lambda) {
  dofs::Matrix14 t = dofs::Matrix14::Zero();
  // Entries 6 and 13 are the warping values, scalars that no rotation mixes, so the blocks skip
  // them.
  for (const int block : {0, 3, 7, 10}) t.block<3, 3>(block, block) = lambda;
  t(6, 6) = 1.0;
  t(13, 13) = 1.0;
  return t;
}

dofs::Matrix14 calculate_transformation_matrix_3d_from_positions(const Vec3& a, const Vec3& b, double roll) {
  return transformation_from_rotation(local_rotation_from_positions(a, b, roll));
}

dofs::Matrix14 build_offset_transformation(const Member& m) {
  dofs::Matrix14 o = dofs::Matrix14::Identity();
  if (m.start_offset) set_offset_terms(o, 0, 3, *m.start_offset);
  if (m.end_offset) set_offset_terms(o, 7, 10, *m.end_offset);
  return o;
}

std::optional<dofs::Matrix14> principal_axis_rotation_matrix(double angle_deg) {
  // No matrix means no turn, so the caller can skip the product.
  if (std::fabs(angle_deg) <= 1e-12) return std::nullopt;
  const double a = angle_deg * kDegToRad;
  const double c = std::cos(a);
  const double s = std::sin(a);

  dofs::Matrix14 p = dofs::Matrix14::Zero();
  for (const int i : {0, 3, 6, 7, 10, 13}) p(i, i) = 1.0;
  // Each i pairs a local y entry with the z entry after it; at 90° the new y entry is the old z
  // and the new z is minus the old y.
  for (const int i : {1, 4, 8, 11}) {
    p(i, i) = c;
    p(i, i + 1) = s;
    p(i + 1, i) = -s;
    p(i + 1, i + 1) = c;
  }
  return p;
}

std::optional<dofs::Matrix14> principal_axis_rotation_matrix(const Section& section, bool mirror) {
  const double angle = section.resolved_principal_axes().angle_deg;
  return principal_axis_rotation_matrix(mirror ? -angle : angle);
}

std::pair<Vec3, Vec3> deformed_positions_from(const Member& m, const Vec3& start, const Vec3& end,
                                              dofs::ElementVector u) {
  // Checked first because the segments below read up to entry 12.
  dofs::require_element_vector(u);
  return {moved(start, u.segment<3>(0), u.segment<3>(3), m.start_offset),
          moved(end, u.segment<3>(7), u.segment<3>(10), m.end_offset)};
}

}  // namespace keld::geometry
