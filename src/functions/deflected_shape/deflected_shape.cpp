/*
 * Rebuilds how a member bends, stretches and shears between its two nodes.
 * local_member_shape_detailed picks the route: local_load_exact_shape when the data allow it,
 * hermite_shape otherwise or when the exact route gives up. The exact route runs in a fixed order:
 * section forces become strains, curvatures are integrated into slopes, shear strains join the
 * slopes, a second integration gives displacements, and pin_ends ties them to the nodes. No state
 * is kept between calls, and unusable numbers are reported as nullopt rather than thrown.
 */
#include "functions/deflected_shape/deflected_shape.h"

#include "functions/results/section_forces.h"

namespace keld::deflected_shape {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// NaN, infinity, zero and negative values all fail, so a stiffness that passes can be divided by.
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// g × a when the area is given.
std::optional<double> shear_stiffness(const std::optional<double>& area, double g_mod) {
  if (!area.has_value()) return std::nullopt;
  return g_mod * *area;
}

// −v / s, or 0 without a shear stiffness.
double shear_strain(double force, const std::optional<double>& stiffness) {
  // A missing stiffness means the member is treated as rigid in shear, so only bending shapes the
  // curve.
  return stiffness.has_value() ? -force / *stiffness : 0.0;
}

}  // namespace

// The stiffnesses do not depend on mirroring; only the sign of the angle does. A zero angle stays
// zero when negated (−0.0 == 0.0), so a mirrored member with aligned axes still takes the aligned
// branch of local_load_exact_shape.
std::optional<BeamProps> BeamProps::from_member(const Section& section, bool mirror, double e_mod, double g_mod) {
  const PrincipalAxes axes = section.resolved_principal_axes();
  BeamProps p;
  p.ea = e_mod * section.area;
  p.ei_1 = e_mod * axes.i_y_prime;
  p.ei_2 = e_mod * axes.i_z_prime;
  p.ga_sy = shear_stiffness(section.a_sy, g_mod);
  p.ga_sz = shear_stiffness(section.a_sz, g_mod);
  p.principal_angle = axes.angle_deg * kDegreesToRadians;
  if (mirror) p.principal_angle = -p.principal_angle;

  if (!positive_finite(p.ea) || !positive_finite(p.ei_1) || !positive_finite(p.ei_2)) return std::nullopt;
  // An absent shear stiffness is accepted, but one that is present must be usable, because
  // shear_strain divides by it.
  if (p.ga_sy.has_value() && !positive_finite(*p.ga_sy)) return std::nullopt;
  if (p.ga_sz.has_value() && !positive_finite(*p.ga_sz)) return std::nullopt;
  return p;
}

std::vector<LocalSample> hermite_shape(const NodeDisplacement& start, const NodeDisplacement& end, std::size_t n,
                                       double length) {
  std::vector<LocalSample> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    // Testing i == n first also covers n = 0, where the division would be 0 / 0: the result is
    // then one sample, at the end node.
    const double xi = i == n ? 1.0 : static_cast<double>(i) / static_cast<double>(n);
    const double xi2 = xi * xi;
    const double xi3 = xi2 * xi;
    const double h1 = 1.0 - 3.0 * xi2 + 2.0 * xi3;
    // The rotation weights carry the length because rotations are slopes per unit length while xi
    // runs from 0 to 1. With length 4, rz = 0.01 at the start, −0.01 at the end and no end
    // translations, midspan gives 0.125·4·0.01 + 0.125·4·0.01 = 0.01.
    const double h2 = (xi - 2.0 * xi2 + xi3) * length;
    const double h3 = 3.0 * xi2 - 2.0 * xi3;
    const double h4 = (xi3 - xi2) * length;
    out.push_back({(1.0 - xi) * start.dx + xi * end.dx,
                   h1 * start.dy + h2 * start.rz + h3 * end.dy + h4 * end.rz,
                   h1 * start.dz - h2 * start.ry + h3 * end.dz - h4 * end.ry});
  }
  return out;
}

std::vector<double> cumulative_integral(std::span<const double> y, double h) {
  const std::size_t n = y.size();
  std::vector<double> c(n, 0.0);
  if (n < 2) return c;
  if (n < 4) {
    for (std::size_t k = 0; k + 1 < n; ++k) c[k + 1] = c[k] + (y[k] + y[k + 1]) * h / 2.0;
    return c;
  }
  // Forward four-point stencils; the last two intervals lean on the last four
  // values so that every stencil stays inside the data.
  for (std::size_t k = 0; k + 3 < n; ++k) {
    // Each step adds the integral over one interval of the cubic through four values. For y = 0,
    // 1, 8, 27 at h = 1 the steps are 6/24, 90/24 and 390/24, so c ends at 0.25 + 3.75 + 16.25 =
    // 20.25, the exact integral of x³ from 0 to 3.
    c[k + 1] = c[k] + (9.0 * y[k] + 19.0 * y[k + 1] - 5.0 * y[k + 2] + y[k + 3]) * h / 24.0;
  }
  const double a = y[n - 4];
  const double b = y[n - 3];
  const double d = y[n - 2];
  const double e = y[n - 1];
  // The loop above stopped at c[n − 3], so these two lines must run in this order, each building
  // on the entry before it.
  c[n - 2] = c[n - 3] + (-a + 13.0 * b + 13.0 * d - e) * h / 24.0;
  c[n - 1] = c[n - 2] + (a - 5.0 * b + 19.0 * d + 9.0 * e) * h / 24.0;
  return c;
}

void pin_ends(std::span<double> x, double a, double b) {
  const std::size_t n = x.size();
  if (n == 0) return;
  if (n == 1) {
    x[0] = a;
    return;
  }
  // Both gaps are read before the loop overwrites the curve. For 0, 1, 4 pinned to 1 and 3 the
  // gaps are 1 and −1, and the result is 1, 1, 3. A linear term leaves the curvature untouched.
  const double at_start = a - x[0];
  const double at_end = b - x[n - 1];
  const double last = static_cast<double>(n - 1);
  for (std::size_t j = 0; j < n; ++j) {
    x[j] += at_start + (static_cast<double>(j) / last) * (at_end - at_start);
  }
  // Exactly the end values, whatever the rounding of the linear term.
  x[0] = a;
  x[n - 1] = b;
}

std::optional<LocalShape> local_load_exact_shape(const NodeForces& start_forces,
                                                 std::span<const results::LoadSegment> segments, double length,
                                                 const NodeDisplacement& start, const NodeDisplacement& end,
                                                 const BeamProps& props, std::size_t n) {
  if (!positive_finite(length) || n == 0) return std::nullopt;
  // n is at least 1 here, so there are at least 17 points and cumulative_integral uses its
  // four-point rule.
  const std::size_t m = fine_substeps(n);
  const double h = length / static_cast<double>(m);
  const double c = std::cos(props.principal_angle);
  const double s = std::sin(props.principal_angle);
  const bool aligned = props.principal_angle == 0.0;

  std::vector<double> strain(m + 1);
  std::vector<double> kappa_v(m + 1);
  std::vector<double> kappa_w(m + 1);
  std::vector<double> gamma_v(m + 1);
  std::vector<double> gamma_w(m + 1);
  for (std::size_t j = 0; j <= m; ++j) {
    const NodeForces f = results::section_force_at(start_forces, segments, length,
                                                    static_cast<double>(j) / static_cast<double>(m));
    // A positive fx shortens the member, hence the minus sign.
    strain[j] = -f.fx / props.ea;
    if (aligned) {
      kappa_v[j] = -f.mz / props.ei_2;
      kappa_w[j] = f.my / props.ei_1;
      gamma_v[j] = shear_strain(f.fy, props.ga_sz);
      gamma_w[j] = shear_strain(f.fz, props.ga_sy);
    } else {
      // Bending and shear in the principal axes, turned back to member axes.
      const double m1 = c * f.my + s * f.mz;
      const double m2 = c * f.mz - s * f.my;
      const double k1 = -m1 / props.ei_1;
      const double k2 = -m2 / props.ei_2;
      kappa_w[j] = s * k2 - c * k1;
      kappa_v[j] = s * k1 + c * k2;
      const double v1 = c * f.fy + s * f.fz;
      const double v2 = c * f.fz - s * f.fy;
      const double g1 = shear_strain(v1, props.ga_sz);
      const double g2 = shear_strain(v2, props.ga_sy);
      gamma_v[j] = c * g1 - s * g2;
      gamma_w[j] = s * g1 + c * g2;
    }
  }

  std::vector<double> slope_v = cumulative_integral(kappa_v, h);
  std::vector<double> slope_w = cumulative_integral(kappa_w, h);
  for (std::size_t j = 0; j <= m; ++j) {
    // Shear strain is already a slope, so it is added after the first integration and before the
    // second.
    slope_v[j] += gamma_v[j];
    slope_w[j] += gamma_w[j];
  }
  std::vector<double> u = cumulative_integral(strain, h);
  std::vector<double> v = cumulative_integral(slope_v, h);
  std::vector<double> w = cumulative_integral(slope_w, h);
  pin_ends(u, start.dx, end.dx);
  pin_ends(v, start.dy, end.dy);
  pin_ends(w, start.dz, end.dz);

  LocalShape shape;
  shape.fine_samples.reserve(m + 1);
  for (std::size_t j = 0; j <= m; ++j) {
    // One non-finite value discards the whole shape, and the caller then falls back to the Hermite
    // curve.
    if (!std::isfinite(u[j]) || !std::isfinite(v[j]) || !std::isfinite(w[j])) return std::nullopt;
    shape.fine_samples.push_back({u[j], v[j], w[j]});
  }
  shape.samples.reserve(n + 1);
  // Coarse sample i is fine sample 16·i, so the two grids agree exactly where they meet: sample 3
  // is fine sample 48.
  for (std::size_t i = 0; i <= n; ++i) shape.samples.push_back(shape.fine_samples[fine_substeps(i)]);
  return shape;
}

LocalShape local_member_shape_detailed(const std::optional<NodeForces>& start_forces,
                                       std::span<const results::LoadSegment> segments, double length,
                                       const NodeDisplacement& start, const NodeDisplacement& end,
                                       const std::optional<BeamProps>& props, std::size_t n) {
  if (!segments.empty() && start_forces.has_value() && props.has_value()) {
    if (auto exact = local_load_exact_shape(*start_forces, segments, length, start, end, *props, n)) {
      // The move hands over both sample vectors; returning *exact plainly would copy them.
      return std::move(*exact);
    }
  }
  return LocalShape{hermite_shape(start, end, n, length), hermite_shape(start, end, fine_substeps(n), length)};
}

}  // namespace keld::deflected_shape
