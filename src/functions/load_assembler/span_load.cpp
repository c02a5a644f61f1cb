#include "functions/load_assembler/span_load.h"

#include <array>
#include <cmath>

#include "functions/geometry/member_geometry.h"

namespace keld::load_assembler {

namespace {

namespace hro = hinge_and_release_operations;

constexpr double kMinLength = 1e-12;  // m
constexpr double kMinSpan = 1e-12;    // fraction of the length

// The load's work on the six end shape functions, in N (A, V) and N·m (M).
struct EndValues {
  double a0 = 0.0;  // axial, 1 − ξ
  double a1 = 0.0;  // axial, ξ
  double v0 = 0.0;  // transverse, 1 − 3ξ² + 2ξ³
  double v1 = 0.0;  // transverse, 3ξ² − 2ξ³
  double m0 = 0.0;  // start rotation, L(ξ − 2ξ² + ξ³)
  double m1 = 0.0;  // end rotation, L(ξ³ − ξ²)
};

// ∫ q(ξ) N(ξ) L dξ over [a, b] for each shape function N, with q linear from
// q0 at a to q1 at b. The integrands are of degree 4, so three Gauss-Legendre
// points are exact; unlike power moments expanded about ξ = 0 they lose no
// digits on a short span far from the start.
[[nodiscard]] EndValues end_values(double q0, double q1, double a, double b, double length) {
  const double g = std::sqrt(0.6);
  constexpr std::array<double, 3> kWeights{5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  const std::array<double, 3> points{-g, 0.0, g};

  const double half = 0.5 * (b - a);
  EndValues v;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double t = 0.5 * (points[i] + 1.0);  // 0..1 along the span
    const double xi = a + (b - a) * t;
    const double w = kWeights[i] * half * length * (q0 + (q1 - q0) * t);
    const double xi2 = xi * xi;
    const double xi3 = xi2 * xi;
    v.a0 += w * (1.0 - xi);
    v.a1 += w * xi;
    v.v0 += w * (1.0 - 3.0 * xi2 + 2.0 * xi3);
    v.v1 += w * (3.0 * xi2 - 2.0 * xi3);
    v.m0 += w * length * (xi - 2.0 * xi2 + xi3);
    v.m1 += w * length * (xi3 - xi2);
  }
  return v;
}

// The fixed-end vector in global axes: the part of d along the axis takes the
// axial values, the part across it the transverse ones; the end moments act
// about e × d. An axial-only member takes no moments.
[[nodiscard]] dofs::Vector14 fixed_end_vector(const EndValues& v, const Eigen::Vector3d& e, const Eigen::Vector3d& d,
                                        bool axial_only) {
  const double p = d.dot(e);
  const Eigen::Vector3d across = d - p * e;
  dofs::Vector14 f = dofs::Vector14::Zero();
  f.segment<3>(0) = v.v0 * across + v.a0 * p * e;
  f.segment<3>(7) = v.v1 * across + v.a1 * p * e;
  if (!axial_only) {
    const Eigen::Vector3d bending_axis = e.cross(d);
    f.segment<3>(3) = v.m0 * bending_axis;
    f.segment<3>(10) = v.m1 * bending_axis;
  }
  return f;
}

// f condensed in local axes for the member's releases and brought back to
// global axes. The release basis takes λ (rows = local axes), as the
// stiffness condensation of the same member does; the two must agree or the
// load would be condensed about other axes than the element. A failed
// condensation leaves f unchanged: the stiffness assembly reports it.
[[nodiscard]] dofs::Vector14 condensed_for_releases(const dofs::Vector14& f, const SpanRelease& release) {
  const dofs::Matrix14& t = release.transformation;
  const dofs::Vector14 f_local = t * f;
  const Eigen::Matrix3d lambda = hro::member_rotation(t);
  const auto condensed =
      hro::condense_local_beam_f(release.local_stiffness, f_local, release.end_modes, release.release_frames, lambda);
  if (!condensed) return f;
  return t.transpose() * *condensed;
}

}  // namespace

std::optional<dofs::Vector14> span_load_end_forces(const Member& member, const DistributedLoad& load,
                                             const Eigen::Vector3d& axis, const SpanRelease* release,
                                             double length) {
  if (length < kMinLength) return std::nullopt;
  // Also refuses a reversed span.
  if (load.end_frac - load.start_frac <= kMinSpan) return std::nullopt;

  const EndValues values = end_values(load.magnitude, load.end_magnitude, load.start_frac, load.end_frac, length);
  const Eigen::Vector3d direction{load.direction[0], load.direction[1], load.direction[2]};
  const bool axial_only = member.is_axial_only();

  dofs::Vector14 f = fixed_end_vector(values, axis, direction, axial_only);
  if (!axial_only && release != nullptr) f = condensed_for_releases(f, *release);
  if (member.has_offset()) f = (geometry::build_offset_transformation(member).transpose() * f).eval();
  return f;
}

}  // namespace keld::load_assembler
