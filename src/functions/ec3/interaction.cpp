/*
 * Turns the bending moment diagram of a member and its normalized design forces into the
 * interaction utilization for bending and compression of 6.3.3. A diagram is first classified by
 * shape, and the shape gives an equivalent moment factor under Annex A or Annex B. Such factors,
 * with slendernesses and axial ratios, enter one of the two annex functions, which return the four
 * k values that weigh the moments in equations 6.61 and 6.62. The larger of the two equations
 * becomes the sub-check. The functions share no state, so each result depends on its arguments
 * alone.
 */
#include "functions/ec3/interaction.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "functions/expr/rendering.h"

namespace keld::ec3 {
namespace {

// Floor for divisors in the Annex A formulas. An axial force at or above the critical load then
// gives a very large k instead of a division by zero or a negative factor.
constexpr double kTiny = 1e-9;

double moment_of(const NodeForces& f, int axis) { return axis == 1 ? f.my : f.mz; }

// 1 − N/N_cr, kept away from zero and below.
double amplification_gap(double n, double n_cr) { return std::max(1.0 - n / n_cr, kTiny); }

// W_el / W_pl, 0 when either is missing or W_pl ≤ 0.
double elastic_over_plastic(std::optional<double> w_el, std::optional<double> w_pl) {
  // The ratio serves as a lower bound for the C factors, so returning 0 simply removes that bound.
  if (!w_el || !w_pl || !(*w_pl > 0.0)) return 0.0;
  return *w_el / *w_pl;
}

// The plastic shape factor w, capped at 1.5: a ratio of 1.13 stays 1.13 and 1.7 becomes 1.5.
// Elastic checks and missing moduli give 1, which cancels every (w − 1) term in the C factors.
double plastic_ratio(bool plastic, std::optional<double> w_pl, std::optional<double> w_el) {
  if (!plastic || !w_pl || !w_el || !(*w_el > 0.0)) return 1.0;
  return std::min(*w_pl / *w_el, 1.5);
}

}  // namespace

namespace {

// The moment of a piece of diagram at x: a parabola through three points,
// or a line through two.
struct Piece {
  double x0 = 0.0, x1 = 0.0, x2 = 0.0;
  double m0 = 0.0, m1 = 0.0, m2 = 0.0;
  bool parabola = false;

  [[nodiscard]] double at(double x) const {
    // The divisors here and below are nonzero only because `pieces_of` builds pieces from points
    // more than 1e-12 apart.
    if (!parabola) return m0 + (m1 - m0) * (x - x0) / (x1 - x0);
    const double l0 = (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2));
    const double l1 = (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2));
    const double l2 = (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
    return m0 * l0 + m1 * l1 + m2 * l2;
  }
  [[nodiscard]] double end() const { return parabola ? x2 : x1; }
};

// The diagram as pieces: within one member, parabolas through the
// points in threes (the quarter-point samples of a span load are exact for
// a uniform load and for a point load at a quarter point or mid-span), a
// line for a last pair.
std::vector<Piece> pieces_of(std::span<const DiagramPoint> points) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  while (i + 1 < points.size()) {
    const DiagramPoint& a = points[i];
    const DiagramPoint& b = points[i + 1];
    // Points at the same x form no piece. Moving on by one makes the second point the start of the
    // next piece, so a jump in the moment stays a jump.
    if (!(b.x - a.x > 1e-12)) {
      ++i;
      continue;
    }
    if (a.piece != b.piece) {  // a gap between two members' points: a line across it
      pieces.push_back({a.x, b.x, 0.0, a.moment, b.moment, 0.0, false});
      ++i;
      continue;
    }
    // The third point must belong to the same member and lie clearly further along. Five quarter
    // points give two parabolas sharing the middle point; a sixth point adds a line.
    if (i + 2 < points.size() && points[i + 2].piece == a.piece && points[i + 2].x - b.x > 1e-12) {
      const DiagramPoint& c = points[i + 2];
      pieces.push_back({a.x, b.x, c.x, a.moment, b.moment, c.moment, true});
      i += 2;
    } else {
      pieces.push_back({a.x, b.x, 0.0, a.moment, b.moment, 0.0, false});
      i += 1;
    }
  }
  return pieces;
}

// The largest deflection a diagram bends a simply supported span of unit
// length and unit stiffness into: δ(x) = D(x) − x·D(1), D(x) = ∫₀ˣ (x − t)·M(t) dt.
double largest_deflection(std::span<const DiagramPoint> points) {
  const std::vector<Piece> pieces = pieces_of(points);
  if (pieces.empty()) return 0.0;
  // Three-point Gauss on [a, b]: exact for the cubic (x − t)·M(t).
  constexpr double kG = 0.7745966692414834;
  constexpr std::array<double, 3> kNode = {-kG, 0.0, kG};
  constexpr std::array<double, 3> kWeight = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  // Slope θ and D at each evaluation point, integrated piece by piece.
  constexpr int kSteps = 64;
  // The chord can be subtracted only once D at the far end is known, so all values are kept until
  // the integration is finished.
  std::vector<std::pair<double, double>> d_at;  // (x, D(x))
  d_at.reserve(pieces.size() * kSteps + 1);
  double theta = 0.0;  // ∫₀ˣ M
  double d = 0.0;      // D(x)
  double x = pieces.front().x0;
  d_at.emplace_back(x, d);
  for (const Piece& p : pieces) {
    const double span = p.end() - p.x0;
    for (int k = 0; k < kSteps; ++k) {
      const double a = p.x0 + span * k / kSteps;
      const double b = p.x0 + span * (k + 1) / kSteps;
      double area = 0.0;
      double first = 0.0;  // ∫ₐᵇ (b − t)·M(t) dt
      for (int g = 0; g < 3; ++g) {
        const double t = 0.5 * (a + b) + 0.5 * (b - a) * kNode[g];
        const double w = 0.5 * (b - a) * kWeight[g];
        const double m = p.at(t);
        area += w * m;
        first += w * (b - t) * m;
      }
      // D must advance before θ, because this step needs the slope at a, not at b.
      d += (b - a) * theta + first;
      theta += area;
      x = b;
      d_at.emplace_back(x, d);
    }
  }
  const double x_first = d_at.front().first;
  const double length = x - x_first;
  if (!(length > 0.0)) return 0.0;
  double largest = 0.0;
  // Subtracting the chord makes the deflection zero at both ends. The integration is exact, so the
  // 64 steps per piece only limit how closely the peak is located.
  for (const auto& [at, value] : d_at) largest = std::max(largest, std::fabs(value - (at - x_first) / length * d));
  // Dividing by the length squared makes the result independent of the unit of x. A constant
  // moment of 1 gives 1/8.
  return largest / (length * length);
}

}  // namespace

// Splits the diagram into the straight line between its end moments and the deviation from it,
// then classifies by the deviation. The points must be ordered by x.
MomentShape moment_shape_of(std::span<const DiagramPoint> points) {
  if (points.empty()) return {MomentKind::Zero, 1.0};
  double m_max = 0.0;
  for (const DiagramPoint& p : points)
    if (!std::isnan(p.moment)) m_max = std::max(m_max, std::fabs(p.moment));
  if (!(m_max > 0.0)) return {MomentKind::Zero, 1.0};

  const double x0 = points.front().x;
  const double x1 = points.back().x;
  const double m0 = points.front().moment;
  const double m1 = points.back().moment;
  const double run = x1 - x0 > 0.0 ? x1 - x0 : 1.0;
  const auto deviation = [&](const DiagramPoint& p) { return p.moment - (m0 + (m1 - m0) * (p.x - x0) / run); };
  double dev = 0.0;
  for (const DiagramPoint& p : points) dev = std::max(dev, std::fabs(deviation(p)));
  // A deviation of up to 2 % of the largest moment counts as a straight diagram. End moments of
  // 100 and −50 then give ψ = −0.5; the smaller magnitude is always on top, so ψ stays within −1
  // and 1.
  if (dev <= 0.02 * m_max) {
    const double num = std::fabs(m1) <= std::fabs(m0) ? m1 : m0;
    const double den = std::fabs(m1) <= std::fabs(m0) ? m0 : m1;
    double psi = den == 0.0 ? 1.0 : num / den;
    if (psi < -1.0) psi = -1.0;
    if (psi > 1.0 || den == 0.0) psi = 1.0;
    return {MomentKind::Linear, psi};
  }
  const auto nearest = [&](double target) -> const DiagramPoint& {
    const DiagramPoint* best = &points.front();
    for (const DiagramPoint& p : points)
      if (std::fabs(p.x - target) < std::fabs(best->x - target)) best = &p;
    return *best;
  };
  const double d_quarter = deviation(nearest(x0 + 0.25 * run));
  const double d_half = deviation(nearest(x0 + 0.5 * run));
  const double d_three_quarters = deviation(nearest(x0 + 0.75 * run));
  MomentShape shape;
  // For a parabola the quarter deviations are 0.75 of the middle one, so the ratio is 1.5; for a
  // central point load they are 0.5 and the ratio is 1.0. The limit 1.25 lies midway. A middle
  // deviation near zero counts as Peaked and avoids the division.
  shape.kind = std::fabs(d_half) >= 1e-12 && (d_quarter + d_three_quarters) / d_half >= 1.25 ? MomentKind::Curved
                                                                                             : MomentKind::Peaked;
  // End moments beside the span load: M_h the larger, ψ·M_h the other; an
  // end moment that is round-off against the diagram is none.
  const bool start_larger = std::fabs(m0) >= std::fabs(m1);
  double m_h = start_larger ? m0 : m1;
  const double m_other = start_larger ? m1 : m0;
  if (!(std::fabs(m_h) > 1e-9 * m_max)) m_h = 0.0;
  shape.psi = m_h == 0.0 ? 1.0 : std::clamp(m_other / m_h, -1.0, 1.0);
  if (m_h == 0.0) return shape;  // α_h = 0: a span load alone
  // M_s: the moment where the span load takes the diagram farthest from
  // the line between the end moments.
  const DiagramPoint* span = &points.front();
  for (const DiagramPoint& p : points)
    if (std::fabs(deviation(p)) > std::fabs(deviation(*span))) span = &p;
  // The full moment at that point, not its deviation from the line.
  const double m_s = span->moment;
  shape.span_dominant = std::fabs(m_s) > std::fabs(m_h);
  // The smaller moment is divided by the larger. A fixed-ended beam under uniform load has M_h =
  // −qL²/12 and M_s = qL²/24, so α = −0.5 with ψ = 1 and the span does not dominate.
  shape.alpha = std::clamp(shape.span_dominant ? m_h / m_s : m_s / m_h, -1.0, 1.0);
  // Scaled so that a half-sine diagram gives exactly 1, while a constant moment gives π²/8 =
  // 1.234.
  shape.deflection_ratio = std::numbers::pi * std::numbers::pi * largest_deflection(points) / m_max;
  return shape;
}

// The end forces are negated to bring them to the sign convention of the section samples; without
// that, a constant moment would look like a reversal.
MomentShape moment_shape(const MemberResult& result, int axis) {
  std::vector<DiagramPoint> points;
  points.reserve(result.section_forces().size() + 2);
  points.push_back({0.0, moment_of(result.local_start_forces(), axis)});
  for (const SectionForce& s : result.section_forces()) points.push_back({s.x_frac, moment_of(s.forces, axis)});
  points.push_back({1.0, -moment_of(result.local_end_forces(), axis)});
  return moment_shape_of(points);
}

double cm0_annex_a(const MomentShape& shape, double n_over_ncr) {
  // Tension counts as no axial force, and a force beyond the critical load as one equal to it.
  const double r = std::clamp(n_over_ncr, 0.0, 1.0);
  switch (shape.kind) {
    case MomentKind::Zero: return 1.0;
    case MomentKind::Linear: return 0.79 + 0.21 * shape.psi + 0.36 * (shape.psi - 0.33) * r;
    case MomentKind::Curved:
    case MomentKind::Peaked:
      // A ratio measured on the actual diagram takes precedence over the constants for a span load
      // alone.
      if (shape.deflection_ratio) return 1.0 + (*shape.deflection_ratio - 1.0) * r;
      return shape.kind == MomentKind::Curved ? 1.0 + 0.03 * r : 1.0 - 0.18 * r;
  }
  return 1.0;
}

double cm_annex_b(const MomentShape& shape) {
  const bool uniform = shape.kind == MomentKind::Curved;
  const double psi = shape.psi;
  const double a = shape.alpha;
  switch (shape.kind) {
    case MomentKind::Zero: return 1.0;
    // At ψ = 0 this gives 0.6; from ψ = −0.5 downwards the floor of 0.4 governs.
    case MomentKind::Linear: return std::max(0.4, 0.6 + 0.4 * psi);
    case MomentKind::Curved:
    case MomentKind::Peaked:
      if (shape.span_dominant) {
        // α_h = M_h/M_s.
        const double base = uniform ? 0.95 : 0.90;
        const double slope = uniform ? 0.05 : 0.10;
        // The ψ term applies only when both ratios are negative. For a uniform load with α = −0.5,
        // ψ = −1 gives 0.975 and ψ = 1 gives 0.925.
        return a < 0.0 && psi < 0.0 ? base + slope * a * (1.0 + 2.0 * psi) : base + slope * a;
      }
      // α_s = M_s/M_h.
      if (a >= 0.0) return std::max(0.4, 0.2 + 0.8 * a);
      // The fixed-ended beam under uniform load, α = −0.5 and ψ = 1, gives 0.1 + 0.4 = 0.5.
      if (psi >= 0.0) return std::max(0.4, (uniform ? 0.1 : 0.0) - 0.8 * a);
      return std::max(0.4, (uniform ? 0.1 * (1.0 - psi) : 0.2 * -psi) - 0.8 * a);
  }
  return 1.0;
}

InteractionFactors annex_b_kij(const AnnexBInput& in) {
  InteractionFactors k;
  const double lz1 = std::min(in.lambda_z, 1.0);
  // CmLT at or below 0.25 would otherwise divide by zero or flip the sign of the reduction in kzy.
  const double cm_lt_gap = std::max(in.cm_lt - 0.25, 1e-6);
  if (in.plastic) {
    // For compression the second term takes over once the slenderness exceeds 1, so the factor
    // stops growing there.
    k.kyy = in.cmy * std::min(1.0 + (in.lambda_y - 0.2) * in.n_y, 1.0 + 0.8 * in.n_y);
    k.kzz = in.i_section ? in.cmz * std::min(1.0 + (2.0 * in.lambda_z - 0.6) * in.n_z, 1.0 + 1.4 * in.n_z)
                         : in.cmz * std::min(1.0 + (in.lambda_z - 0.2) * in.n_z, 1.0 + 0.8 * in.n_z);
    k.kyz = 0.6 * k.kzz;
    if (!in.torsion_susceptible) {
      k.kzy = 0.6 * k.kyy;
    } else {
      // With λz = 1.2, n_z = 0.4 and CmLT = 0.6 this is 1 − 0.04/0.35 = 0.886; the slenderness
      // enters as 1.
      const double m = 1.0 - 0.1 * lz1 * in.n_z / cm_lt_gap;
      k.kzy = in.lambda_z < 0.4 ? std::min(m, 0.6 + in.lambda_z) : m;
    }
  } else {
    k.kyy = in.cmy * (1.0 + 0.6 * std::min(in.lambda_y, 1.0) * in.n_y);
    k.kzz = in.cmz * (1.0 + 0.6 * lz1 * in.n_z);
    k.kyz = k.kzz;
    k.kzy = in.torsion_susceptible ? 1.0 - 0.05 * lz1 * in.n_z / cm_lt_gap : 0.8 * k.kyy;
  }
  return k;
}

AnnexAFactors annex_a_factors(const AnnexAInput& in) {
  AnnexAFactors f;
  const double n = in.n_ed;
  f.w_y = plastic_ratio(in.plastic, in.w_pl_y, in.w_el_y);
  f.w_z = plastic_ratio(in.plastic, in.w_pl_z, in.w_el_z);
  f.npl = n / (in.area * in.fy / in.gamma_m1);
  // With N/N_cr = 0.2 and χ = 0.8 this is 0.8/0.84 = 0.952.
  f.mu_y = amplification_gap(n, in.n_cr_y) / std::max(1.0 - in.chi_y * n / in.n_cr_y, kTiny);
  f.mu_z = amplification_gap(n, in.n_cr_z) / std::max(1.0 - in.chi_z * n / in.n_cr_z, kTiny);

  double a_lt = in.a_lt;
  double chi_lt = in.chi_lt;
  // Lateral-torsional terms apply only above this slenderness limit, which falls as the axial
  // force nears a critical load. Otherwise CmLT is 1 and b_lt to e_lt stay zero.
  f.ltb_branch = in.ltb_computed && in.torsional_stage_ran &&
                 in.lambda_0 > 0.2 * std::sqrt(std::max(in.c1, 0.0)) *
                                   std::pow(amplification_gap(n, in.n_cr_z) * amplification_gap(n, in.n_cr_tf), 0.25);
  if (f.ltb_branch) {
    double eps_y = 0.0;
    if (n > 0.0) {
      const double w = in.w_el_y ? *in.w_el_y : in.w_pl_y ? *in.w_pl_y : 1.0;
      eps_y = (in.m_y_ed / n) * (in.area / w);
    }
    // The moment must come in as a magnitude, since a negative eps_y has no real root. With eps_y
    // = 4, a_lt = 1 and cmy0 = 0.7, t is 2 and Cmy is 0.9.
    const double t = std::sqrt(eps_y) * a_lt;
    f.cmy = in.cmy0 + (1.0 - in.cmy0) * t / (1.0 + t);
    f.cm_lt = std::max(1.0, f.cmy * f.cmy * a_lt /
                                std::sqrt(amplification_gap(n, in.n_cr_z) * amplification_gap(n, in.n_cr_t)));
  } else {
    f.cmy = in.cmy0;
    f.cm_lt = 1.0;
    a_lt = 0.0;
    chi_lt = 1.0;
  }
  // Given factors replace the computed ones here, before the C factors and the k values use them.
  f.cmy = in.cmy.value_or(f.cmy);
  f.cmz = in.cmz.value_or(in.cmz0);
  f.cm_lt = in.cm_lt.value_or(f.cm_lt);

  double b_lt = 0.0, c_lt = 0.0, d_lt = 0.0, e_lt = 0.0;
  const std::optional<double> w_y = in.w_pl_y ? in.w_pl_y : in.w_el_y;
  const std::optional<double> w_z = in.w_pl_z ? in.w_pl_z : in.w_el_z;
  if (f.ltb_branch && w_y && w_z) {
    const double m_y = in.m_y_ed / std::max(*w_y * in.fy / in.gamma_m0 * chi_lt, kTiny);
    const double m_z = in.m_z_ed / std::max(*w_z * in.fy / in.gamma_m0, kTiny);
    const double s = m_y / std::max(f.cmy, kTiny);
    const double l0 = in.lambda_0;
    const double lz4 = std::pow(in.lambda_z, 4);
    const double d = lz4 + 0.1;
    b_lt = 0.5 * a_lt * l0 * l0 * m_y * m_z;
    c_lt = 10.0 * a_lt * l0 * l0 / (5.0 + lz4) * s;
    d_lt = 2.0 * a_lt * l0 / d * s * m_z / std::max(f.cmz, kTiny);
    e_lt = 1.7 * a_lt * l0 / d * s;
  }

  // `std::max` with a NaN depends on argument order, so a missing slenderness is set aside
  // explicitly; NaN remains only when both are missing.
  const double lm = std::isnan(in.lambda_y) ? in.lambda_z
                    : std::isnan(in.lambda_z) ? in.lambda_y
                                              : std::max(in.lambda_y, in.lambda_z);
  const double wy = f.w_y;
  const double wz = f.w_z;
  const double ratio_y = elastic_over_plastic(in.w_el_y, in.w_pl_y);
  const double ratio_z = elastic_over_plastic(in.w_el_z, in.w_pl_z);
  // With wy = 1.13, Cmy = 0.9, lm = 0.5, npl = 0.3 and b_lt = 0 this is 1.044, above its floor of
  // 1/1.13 = 0.885.
  f.cyy = std::max(1.0 + (wy - 1.0) * ((2.0 - 1.6 / wy * f.cmy * f.cmy * lm * (1.0 + lm)) * f.npl - b_lt), ratio_y);
  f.cyz = std::max(1.0 + (wz - 1.0) * ((2.0 - 14.0 * f.cmz * f.cmz * lm * lm / std::pow(wz, 5)) * f.npl - c_lt),
                   0.6 * std::sqrt(wz / wy) * ratio_z);
  f.czy = std::max(1.0 + (wy - 1.0) * ((2.0 - 14.0 * f.cmy * f.cmy * lm * lm / std::pow(wy, 5)) * f.npl - d_lt),
                   0.6 * std::sqrt(wy / wz) * ratio_y);
  f.czz = std::max(1.0 + (wz - 1.0) * ((2.0 - 1.6 / wz * f.cmz * f.cmz * lm * (1.0 + lm)) * f.npl - e_lt), ratio_z);

  const double f_yz = in.plastic ? 0.6 * std::sqrt(wz / wy) : 1.0;
  const double f_zy = in.plastic ? 0.6 * std::sqrt(wy / wz) : 1.0;
  const double gap_y = amplification_gap(n, in.n_cr_y);
  const double gap_z = amplification_gap(n, in.n_cr_z);
  f.k.kyy = f.cmy * f.cm_lt * f.mu_y / gap_y / std::max(f.cyy, kTiny);
  // The minor-axis moment is amplified by the z critical load, while μ belongs to the equation for
  // buckling about y; kzy crosses them the other way.
  f.k.kyz = f.cmz * f.mu_y / gap_z / std::max(f.cyz, kTiny) * f_yz;
  f.k.kzy = f.cmy * f.cm_lt * f.mu_z / gap_y / std::max(f.czy, kTiny) * f_zy;
  f.k.kzz = f.cmz * f.mu_z / gap_z / std::max(f.czz, kTiny);
  return f;
}

std::string annex_a_note(const AnnexAFactors& f) {
  using expr::fmt_num;
  return fmt::format(
      "§6.3.3 Method 1 (Annex A): Cmy = {}, Cmz = {}, CmLT = {}, μy = {}, μz = {}, wy = {}, wz = {}, npl = {}, "
      "Cyy = {}, Cyz = {}, Czy = {}, Czz = {}, kyy = {}, kyz = {}, kzy = {}, kzz = {}{}.",
      fmt_num(f.cmy), fmt_num(f.cmz), fmt_num(f.cm_lt), fmt_num(f.mu_y), fmt_num(f.mu_z), fmt_num(f.w_y),
      fmt_num(f.w_z), fmt_num(f.npl), fmt_num(f.cyy), fmt_num(f.cyz), fmt_num(f.czy), fmt_num(f.czz),
      fmt_num(f.k.kyy), fmt_num(f.k.kyz), fmt_num(f.k.kzy), fmt_num(f.k.kzz),
      f.ltb_branch ? " (LTB-susceptible branch)" : "");
}

// `k` must come from `annex_b_kij` with the same `in`, or the note pairs factors that do not
// belong together.
std::string annex_b_note(const AnnexBInput& in, const InteractionFactors& k) {
  using expr::fmt_num;
  return fmt::format("§6.3.3 Method 2 (Annex B, Table {}): Cmy = {}, Cmz = {}, CmLT = {}, kyy = {}, kyz = {}, "
                     "kzy = {}, kzz = {}.",
                     in.torsion_susceptible ? "B.2" : "B.1", fmt_num(in.cmy), fmt_num(in.cmz), fmt_num(in.cm_lt),
                     fmt_num(k.kyy), fmt_num(k.kyz), fmt_num(k.kzy), fmt_num(k.kzz));
}

Sub interaction_sub_check(double n_y, double n_z, double m_maj, double m_min, const InteractionFactors& k,
                          Detail detail) {
  using expr::fmt_num;
  const double eq_61 = n_y + k.kyy * m_maj + k.kyz * m_min;
  const double eq_62 = n_z + k.kzy * m_maj + k.kzz * m_min;
  Sub sub;
  sub.label = kInteractionLabel;
  sub.formula = kInteractionFormula;
  // Only the text depends on the detail level, so the utilization is the same with and without a
  // trace.
  if (detail == Detail::Trace)
    sub.substituted = fmt::format("max({} + {}·{} + {}·{}, {} + {}·{} + {}·{})", fmt_num(n_y), fmt_num(k.kyy),
                                fmt_num(m_maj), fmt_num(k.kyz), fmt_num(m_min), fmt_num(n_z), fmt_num(k.kzy),
                                fmt_num(m_maj), fmt_num(k.kzz), fmt_num(m_min));
  // `std::max` could drop a NaN and report the other equation as the result. Passing it on lets
  // `governing_sub_check` treat the check as not computed.
  sub.utilization = std::isnan(eq_61) || std::isnan(eq_62) ? std::numeric_limits<double>::quiet_NaN()
                                                           : std::max(eq_61, eq_62);
  return sub;
}

}  // namespace keld::ec3
