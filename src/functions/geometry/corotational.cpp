#include "functions/geometry/corotational.h"

#include <cmath>
#include <numbers>

#include "functions/geometry/arm_turn.h"
#include "functions/geometry/lever.h"

namespace keld::geometry {

namespace {

Eigen::Vector3d arm(const MemberEndOffset& o) { return {o.x, o.y, o.z}; }

}  // namespace

Eigen::Matrix3d skew(const Eigen::Vector3d& a) {
  Eigen::Matrix3d k;
  k << 0.0, -a.z(), a.y(),  //
      a.z(), 0.0, -a.x(),   //
      -a.y(), a.x(), 0.0;
  return k;
}

Eigen::Matrix3d rotation_matrix_from_vector(const Eigen::Vector3d& theta) {
  const double s = theta.squaredNorm();
  double a = 0.0;
  double b = 0.0;
  if (s < 1e-8) {
    // Series of sin φ / φ and (1 − cos φ) / φ², exact to rounding here.
    a = 1.0 - s / 6.0;
    b = 0.5 - s / 24.0;
  } else {
    const double phi = std::sqrt(s);
    const double half_sin = std::sin(0.5 * phi);
    a = std::sin(phi) / phi;
    b = 2.0 * half_sin * half_sin / s;
  }
  const Eigen::Matrix3d k = skew(theta);
  return Eigen::Matrix3d::Identity() + a * k + b * (k * k);
}

Eigen::Vector3d rotation_vector_from_matrix(const Eigen::Matrix3d& r) {
  // a = 2 sin φ · n, the skew part of R.
  const Eigen::Vector3d a{r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1)};
  const double y = a.norm();
  const double phi = std::atan2(y, r.trace() - 1.0);

  if (std::numbers::pi - phi < 1e-6) {
    // Near a half turn the skew part vanishes; R + I ≈ 2 n nᵀ, whose longest
    // column is the best-conditioned multiple of the axis.
    const Eigen::Matrix3d p = r + Eigen::Matrix3d::Identity();
    int pick = 0;
    if (p.col(1).norm() > p.col(0).norm()) pick = 1;
    if (p.col(2).norm() > p.col(0).norm() && p.col(2).norm() > p.col(1).norm()) pick = 2;
    Eigen::Vector3d n = p.col(pick);
    const double length = n.norm();
    if (length > 1e-15) n /= length;
    if (a.dot(n) < 0.0) n = -n;
    return phi * n;
  }
  // θ = φ / (2 sin φ) · a; the factor's series below 1e-4 avoids 0/0.
  const double f = phi < 1e-4 ? phi * phi / 12.0 + 0.5 : phi / y;
  return f * a;
}

Eigen::Matrix3d chord_rotation(const Eigen::Vector3d& initial, const Eigen::Vector3d& current) {
  const double l0 = initial.norm();
  const double l = current.norm();
  const double c1 = initial.dot(current) / (l0 * l) + 1.0;  // 1 + cos of the turn
  if (c1 > 1e-8) {
    // Rodrigues with k = sin α · n: R = I + [k]× + [k]×² / (1 + cos α).
    const Eigen::Matrix3d k = skew(initial.cross(current) / (l0 * l));
    return Eigen::Matrix3d::Identity() + k + (k * k) / c1;
  }
  // Reversed chord: a half turn about an axis perpendicular to it, from the
  // global axis least parallel to it.
  const Eigen::Vector3d e0 = initial / l0;
  const Eigen::Vector3d n = (std::fabs(e0.x()) < 0.9 ? e0.cross(Eigen::Vector3d::UnitX()) : e0.cross(Eigen::Vector3d::UnitY())).normalized();
  return 2.0 * n * n.transpose() - Eigen::Matrix3d::Identity();
}

CorotationalDeformations corotational_deformations_from(const Member& m, const Vec3& start, const Vec3& end,
                                                        dofs::ElementVector u) {
  dofs::require_element_vector(u);
  const Eigen::Matrix3d lambda0 = local_rotation_from_positions(start, end, m.rotation_angle);

  const Eigen::Vector3d theta_a = u.segment<3>(3);
  const Eigen::Vector3d theta_b = u.segment<3>(10);
  Eigen::Vector3d u_a = u.segment<3>(0);
  Eigen::Vector3d u_b = u.segment<3>(7);
  const Eigen::Matrix3d r_a = rotation_matrix_from_vector(theta_a);
  const Eigen::Matrix3d r_b = rotation_matrix_from_vector(theta_b);
  if (m.start_offset) u_a += (r_a - Eigen::Matrix3d::Identity()) * arm(*m.start_offset);
  if (m.end_offset) u_b += (r_b - Eigen::Matrix3d::Identity()) * arm(*m.end_offset);

  // The undeformed chord along the axis λ0 holds (lever.h).
  const Eigen::Vector3d x0 = to_eigen(significant_chord(start, end));
  const Eigen::Vector3d delta = u_b - u_a;
  const double l0 = x0.norm();
  const double l = (x0 + delta).norm();

  // The frame is carried by the mean rotation of the two ends (halfway from
  // one to the other) and then turned by the smallest rotation from the
  // chord so carried onto the current chord. That last turn is only as large
  // as the member's bending, so it never comes near a reversed chord, and the
  // frame's twist about the chord is the ends' mean twist. Turned straight
  // from the undeformed chord instead, the frame of a member bent round past
  // a quarter turn twists ever faster with any sideways move of its chord
  // (without bound, and about an arbitrary axis, at a half turn), which no
  // tangent foresees: an iteration around a ring diverges.
  const Eigen::Matrix3d r_m =
      r_a * rotation_matrix_from_vector(0.5 * rotation_vector_from_matrix(r_a.transpose() * r_b));
  const Eigen::Matrix3d r_ch = chord_rotation(r_m * x0, x0 + delta) * r_m;
  const Eigen::Matrix3d lambda_c = lambda0 * r_ch.transpose();

  // R_chᵀ R is the end's rotation with the chord's rigid turn taken out,
  // referred to the undeformed configuration; its rotation vector therefore
  // has the undeformed local axes λ0 as components, which are the corotated
  // local components (λ0 = λ_c R_ch).
  const Eigen::Vector3d v_a = rotation_vector_from_matrix(r_ch.transpose() * r_a);
  const Eigen::Vector3d v_b = rotation_vector_from_matrix(r_ch.transpose() * r_b);

  CorotationalDeformations out{dofs::Vector14::Zero(), transformation_from_rotation(lambda_c)};
  // L − L0 = (L² − L0²) / (L + L0), free of cancellation for small elongations.
  out.d(7) = (2.0 * x0.dot(delta) + delta.dot(delta)) / (l0 + l);
  out.d.segment<3>(3) = lambda0 * v_a;
  out.d.segment<3>(10) = lambda0 * v_b;
  out.d(6) = u(6);
  out.d(13) = u(13);
  return out;
}

dofs::Matrix14 turned_offset_transformation(const Member& m, dofs::ElementVector u) {
  dofs::require_element_vector(u);
  dofs::Matrix14 o = dofs::Matrix14::Identity();
  // u + θ × d' reads −[d']× θ on the translation rows.
  if (m.start_offset) o.block<3, 3>(0, 3) = -skew(rotation_matrix_from_vector(u.segment<3>(3)) * arm(*m.start_offset));
  if (m.end_offset) o.block<3, 3>(7, 10) = -skew(rotation_matrix_from_vector(u.segment<3>(10)) * arm(*m.end_offset));
  return o;
}

dofs::Matrix14 turned_offset_stiffness(const Member& m, dofs::ElementVector u, const dofs::Vector14& f) {
  dofs::require_element_vector(u);
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  const auto add = [&](const MemberEndOffset& offset, int t, int r) {
    const Eigen::Vector3d turned = rotation_matrix_from_vector(u.segment<3>(r)) * arm(offset);
    // f is the force on the member; the arm carries its opposite.
    k.block<3, 3>(r, r) = arm_turn_stiffness(-f.segment<3>(t), turned);
  };
  if (m.start_offset) add(*m.start_offset, 0, 3);
  if (m.end_offset) add(*m.end_offset, 7, 10);
  return k;
}

}  // namespace keld::geometry
