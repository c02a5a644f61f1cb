#include "functions/geometry/member_geometry.h"

#include <cmath>
#include <stdexcept>

#include "models/members/section.h"

namespace keld::member {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

Vector3 to_vector(const Point3& p) { return {p[0], p[1], p[2]}; }

// Sets the rigid-arm terms of one end: rows `t` (translations) against
// columns `r` (rotations), so that the translation row reads u + θ × d.
void set_offset_terms(Matrix14& o, int t, int r, const MemberEndOffset& d) {
  o(t + 0, r + 1) = d.z;
  o(t + 0, r + 2) = -d.y;
  o(t + 1, r + 0) = -d.z;
  o(t + 1, r + 2) = d.x;
  o(t + 2, r + 0) = d.y;
  o(t + 2, r + 1) = -d.x;
}

Point3 moved(const Point3& p, const Vector3& translation, const Vector3& theta,
             const std::optional<MemberEndOffset>& offset) {
  Vector3 q = to_vector(p) + translation;
  if (offset) q += theta.cross(Vector3{offset->x, offset->y, offset->z});
  return {q.x(), q.y(), q.z()};
}

}  // namespace

void require_element_vector(ElementVector u) {
  if (u.size() < 14) throw std::logic_error("Matrix index out of bounds.");
}

double distance(const Point3& a, const Point3& b) { return (to_vector(b) - to_vector(a)).norm(); }

Matrix3 local_rotation_from_positions(const Point3& a, const Point3& b, double roll) {
  const Vector3 chord = to_vector(b) - to_vector(a);
  const double length = chord.norm();
  if (length < 1e-12) {
    throw std::logic_error("Start and end nodes are the same or too close to define a direction.");
  }
  const Vector3 x = chord / length;

  // Global Y as reference, global Z for a (nearly) vertical member.
  const Vector3 reference = std::fabs(x.dot(Vector3::UnitY())) > 0.9999 ? Vector3::UnitZ() : Vector3::UnitY();
  Vector3 z = x.cross(reference);
  if (z.norm() < 1e-12) {
    z = x.cross(Vector3::UnitX());
    if (z.norm() < 1e-12) throw std::logic_error("Cannot define a valid local_z axis.");
  }
  z.normalize();
  Vector3 y = z.cross(x);
  y.normalize();

  if (roll != 0.0 && !std::isnan(roll)) {
    const double c = std::cos(roll);
    const double s = std::sin(roll);
    const Vector3 y_rolled = c * y + s * z;
    const Vector3 z_rolled = -s * y + c * z;
    y = y_rolled;
    z = z_rolled;
  }

  Matrix3 lambda;
  lambda.row(0) = x.transpose();
  lambda.row(1) = y.transpose();
  lambda.row(2) = z.transpose();
  return lambda;
}

Matrix14 transformation_from_rotation(const Matrix3& lambda) {
  Matrix14 t = Matrix14::Zero();
  for (const int block : {0, 3, 7, 10}) t.block<3, 3>(block, block) = lambda;
  t(6, 6) = 1.0;
  t(13, 13) = 1.0;
  return t;
}

Matrix14 calculate_transformation_matrix_3d_from_positions(const Point3& a, const Point3& b, double roll) {
  return transformation_from_rotation(local_rotation_from_positions(a, b, roll));
}

Matrix14 build_offset_transformation(const Member& m) {
  Matrix14 o = Matrix14::Identity();
  if (m.start_offset) set_offset_terms(o, 0, 3, *m.start_offset);
  if (m.end_offset) set_offset_terms(o, 7, 10, *m.end_offset);
  return o;
}

std::optional<Matrix14> principal_axis_rotation_matrix(const Section& section, bool mirror) {
  double angle = section.resolved_principal_axes().angle_deg;
  if (std::fabs(angle) <= 1e-12) return std::nullopt;
  if (mirror) angle = -angle;
  const double a = angle * kDegToRad;
  const double c = std::cos(a);
  const double s = std::sin(a);

  Matrix14 p = Matrix14::Zero();
  for (const int i : {0, 3, 6, 7, 10, 13}) p(i, i) = 1.0;
  for (const int i : {1, 4, 8, 11}) {
    p(i, i) = c;
    p(i, i + 1) = s;
    p(i + 1, i) = -s;
    p(i + 1, i + 1) = c;
  }
  return p;
}

std::pair<Point3, Point3> deformed_positions_from(const Member& m, const Point3& start, const Point3& end,
                                                  ElementVector u) {
  require_element_vector(u);
  return {moved(start, u.segment<3>(0), u.segment<3>(3), m.start_offset),
          moved(end, u.segment<3>(7), u.segment<3>(10), m.end_offset)};
}

}  // namespace keld::member

namespace keld::hinge_and_release_operations {

member::Matrix3 member_rotation(const member::Matrix14& t) { return t.topLeftCorner<3, 3>(); }

}  // namespace keld::hinge_and_release_operations
