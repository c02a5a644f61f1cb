/*
 * Computes stiffness and forces for members that act along their axis: bars, bars with axial end
 * releases, and cables. For a cable, cable_state_from splits the displaced chord into a vertical
 * and a horizontal part, obtains forces and tangent in that plane from straight_bar or
 * catenary_newton, and turns them back into global axes. catenary_newton repeats catenary_eval
 * until the computed spans match the chord. For a bar, axial_force_from projects the end
 * displacements onto the member axis and scales the elastic force by the release factor.
 */
#include "functions/elements/truss_element.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace keld::elements {

dofs::Matrix14 engaged_stiffness(const dofs::Matrix14& k, bool engaged) {
  // Building a Matrix14 gives both branches the same type and evaluates the product here, instead
  // of leaving an Eigen expression that refers to k.
  return engaged ? k : dofs::Matrix14{disengaged_stiffness_factor * k};
}

dofs::Matrix14 truss_stiffness_matrix_local(double e_mod, double area, double length) {
  const double k = e_mod * area / length;
  dofs::Matrix14 m = dofs::Matrix14::Zero();
  // This loop also writes entries 0 and 7, so the full axial values must be assigned after it.
  for (int i = 0; i < 14; ++i) m(i, i) = 1e-10 * k;
  m(0, 0) = k;
  m(7, 7) = k;
  m(0, 7) = -k;
  m(7, 0) = -k;
  return m;
}

double axial_release_series_factor(double k, const AxialModes& modes) {
  if (!(std::isfinite(k) && k > 0.0)) return 1.0;
  double flexibility = 1.0 / k;
  for (const hinge_and_release_operations::AxisMode& mode : {modes.first, modes.second}) {
    switch (mode.kind) {
      case hinge_and_release_operations::AxisMode::Kind::Held:
        break;
      case hinge_and_release_operations::AxisMode::Kind::Released:
        return 0.0;
      case hinge_and_release_operations::AxisMode::Kind::Spring:
        if (!(mode.stiffness > 0.0)) return 0.0;
        flexibility += 1.0 / mode.stiffness;
        break;
      case hinge_and_release_operations::AxisMode::Kind::NoCurve:
        throw std::logic_error("axial_release_series_factor: NoCurve is not an end mode");
    }
  }
  // A bar with k = 100 and one end spring of 300 has flexibility 1/100 + 1/300, so 75 in series,
  // and the factor is 0.75.
  return (1.0 / flexibility) / k;
}

dofs::Matrix14 expand_translational_k3(const Eigen::Matrix3d& k, double x) {
  dofs::Matrix14 m = dofs::Matrix14::Zero();
  m.block<3, 3>(0, 0) = k;
  m.block<3, 3>(0, 7) = -k;
  m.block<3, 3>(7, 0) = -k;
  m.block<3, 3>(7, 7) = k;
  for (const int i : {3, 4, 5, 6, 10, 11, 12, 13}) m(i, i) += x;
  return m;
}

Eigen::Matrix3d cable_reference_axial_tangent_from(const Eigen::Vector3d& chord, double ea, double l0) {
  const double k_reg = 1e-10 * ea / std::max(l0, 1e-12);
  // The e·eᵀ term below acts along the chord only; this small multiple of the identity is what
  // gives the two transverse directions any stiffness.
  Eigen::Matrix3d k = k_reg * Eigen::Matrix3d::Identity();
  const double length = chord.norm();
  if (length >= 1e-12) {
    const Eigen::Vector3d e = chord / length;
    k += (ea / l0) * e * e.transpose();
  }
  return k;
}

namespace {

// The horizontal unit vector of a chord without horizontal extent: global X,
// or global Y when "up" is nearly along X, with its component along up
// removed.
Eigen::Vector3d fallback_horizontal(const Eigen::Vector3d& up) {
  // The 0.9 limit keeps the chosen axis well away from up, so the remainder after the projection
  // is at least about 0.43 long and can be normalized.
  Eigen::Vector3d e = std::fabs(up.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
  e -= e.dot(up) * up;
  return e.normalized();
}

}  // namespace

CableState cable_state_from(const Vec3& start, const Vec3& end, dofs::ElementVector u, double ea,
                            double l0, double w, const Eigen::Vector3d& gravity_direction) {
  dofs::require_element_vector(u);
  const double weight = w * l0;

  const double g_norm = gravity_direction.norm();
  const Eigen::Vector3d up = g_norm > 1e-12 ? Eigen::Vector3d{-gravity_direction / g_norm} : Eigen::Vector3d::UnitY();

  const Eigen::Vector3d a{start[0] + u[0], start[1] + u[1], start[2] + u[2]};
  const Eigen::Vector3d b{end[0] + u[7], end[1] + u[8], end[2] + u[9]};
  const Eigen::Vector3d d = b - a;

  // With up along Y and d = (3, 4, 0), lv is 4, the horizontal part is (3, 0, 0), m is 3 and the
  // chord is 5.
  const double lv = d.dot(up);
  const Eigen::Vector3d horizontal = d - lv * up;
  const double m = horizontal.norm();
  const Eigen::Vector3d e_h = m > 1e-12 ? Eigen::Vector3d{horizontal / m} : fallback_horizontal(up);
  const Eigen::Vector3d e_n = up.cross(e_h).normalized();
  const double chord = std::sqrt(lv * lv + m * m);

  double h = 0.0;
  double v = 0.0;
  catenary::ChordTangent k{};
  bool converged = true;

  // Negligible weight must take the bar path, since the catenary equations divide by w.
  if (w <= 0.0 || weight <= 1e-9 * std::max(ea, 1.0)) {
    k = catenary::straight_bar(lv, m, chord, l0, ea);
    if (k.tension != 0.0) {
      h = k.tension * m / chord;
      v = k.tension * lv / chord;
    }
  } else if (const std::optional<catenary::CatenarySolution> s = catenary::catenary_newton(m, lv, chord, l0, ea, w)) {
    h = s->h;
    v = s->v;
    // The values follow the field order of ChordTangent. Its tension stays 0 because the end
    // tensions below come from h and v.
    k = {s->k_vv, s->k_hh, s->k_vh, s->k_nn, 0.0};
  } else {
    converged = false;
    k = catenary::straight_bar(lv, m, chord, l0, ea);
    // Zero tension gives zero chord forces also for a chord of zero length.
    h = k.tension != 0.0 ? k.tension * m / chord : 0.0;
    // Half the weight goes to each end: with no tension and a weight of 100, v is -50 and both end
    // forces become 50 along up.
    v = (k.tension != 0.0 ? k.tension * lv / chord : 0.0) - weight / 2.0;
  }

  CableState state;
  state.tangent = k.k_vv * up * up.transpose() + k.k_hh * e_h * e_h.transpose() + k.k_nn * e_n * e_n.transpose() +
                  k.k_vh * (up * e_h.transpose() + e_h * up.transpose());
  // The two end forces always sum to weight * up, which balances the self-weight whatever h and v
  // are.
  state.start_force = -(h * e_h + v * up);
  state.end_force = h * e_h + (v + weight) * up;
  state.start_tension = std::sqrt(h * h + v * v);
  state.end_tension = std::sqrt(h * h + (v + weight) * (v + weight));
  state.converged = converged;
  return state;
}

}  // namespace keld::elements

namespace keld::elements::catenary {

ChordTangent straight_bar(double lv, double m, double chord, double l0, double ea) {
  const double k_slack = 1e-10 * ea / std::max(l0, 1e-12);
  const double strain = (chord - l0) / l0;
  // The negated test sends a NaN strain to the slack branch as well.
  if (chord <= 1e-12 || !(strain > 0.0)) return {k_slack, k_slack, 0.0, k_slack, 0.0};

  const double tension = ea * strain;
  const double string = tension / chord;  // transverse stiffness of the tensioned string
  const double axial = ea / l0;
  const double c_v = lv / chord;
  const double c_h = m / chord;
  // For lv = 3, m = 4, l0 = 4 and ea = 1000 the strain is 0.25 and the tension 250, so string is
  // 50 and axial 250. That gives k_vv = 122, k_hh = 178 and k_vh = 96.
  return {
      string * (1.0 - c_v * c_v) + axial * c_v * c_v,
      string * (1.0 - c_h * c_h) + axial * c_h * c_h,
      c_v * c_h * (axial - string),
      string,
      tension,
  };
}

CatenaryEvaluation catenary_eval(double h, double v, double w, double l0, double ea, double m, double lv) {
  const double weight = w * l0;
  const double t_a = std::hypot(h, v);
  const double t_b = std::hypot(h, v + weight);
  // Needs h above zero; catenary_newton ensures this by never letting h fall below its positive
  // h_min.
  const double span_angle = std::asinh((v + weight) / h) - std::asinh(v / h);
  const double flex = l0 / ea;

  CatenaryEvaluation e;
  e.f1 = (h / w) * span_angle + h * flex - m;
  e.f2 = (t_b - t_a) / w + (v + weight / 2.0) * flex - lv;
  e.df1_dh = span_angle / w + flex + (v / t_a - (v + weight) / t_b) / w;
  e.df1_dv = (h / w) * (1.0 / t_b - 1.0 / t_a);
  e.df2_dv = ((v + weight) / t_b - v / t_a) / w + flex;
  return e;
}

std::optional<CatenarySolution> catenary_newton(double m, double lv, double chord, double l0, double ea,
                                                double w) {
  constexpr int kMaxIterations = 60;
  constexpr double kSingular = 1e-300;

  const double weight = w * l0;
  const double c = std::max(chord, 1e-12);
  // A stretched chord starts from the straight bar's tension, a slack one from a small share of
  // ea: l0 = 10 and ea = 1e6 give 10000 for a chord of 10.1, but 100 for a chord of 9.
  const double t0 = l0 < c ? (c - l0) * ea / l0 : 1e-4 * ea;
  const double v_start = std::fmax(std::fmax(weight / 2.0, t0), 1e-8);
  const double h_min = std::max(0.05 * weight, 1e-9);
  double h = std::fmax(m * v_start / c, h_min);
  // The guess points the tension along the chord at mid-cable; v belongs to the start, hence half
  // the weight less.
  double v = v_start * lv / c - weight / 2.0;
  const double tol = std::max(chord, 1e-9) * 1e-10;

  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const CatenaryEvaluation e = catenary_eval(h, v, w, l0, ea, m, lv);
    const double det = e.df1_dh * e.df2_dv - e.df1_dv * e.df1_dv;
    // Convergence is tested before singularity, so a converged point with a near-zero determinant
    // is still returned, with its in-plane tangent left at zero.
    if (std::fabs(e.f2) <= tol && std::fabs(e.f1) <= tol) {
      // The tangent inverts the flexibility d(M, Lv)/d(H, V); out of the
      // plane, the end force turns with the chord: H/M = 1/X.
      CatenarySolution s{h, v, 0.0, 0.0, 0.0, 0.0};
      if (std::fabs(det) > kSingular) {
        s.k_hh = e.df2_dv / det;
        s.k_vv = e.df1_dh / det;
        s.k_vh = -e.df1_dv / det;
      }
      const double k_slack = 1e-10 * ea / std::max(l0, 1e-12);
      const double x = l0 / ea + (std::asinh((v + weight) / h) - std::asinh(v / h)) / w;
      const double k_nn = 1.0 / x;
      // The slack stiffness is a floor for k_nn and also replaces a NaN or a division by a
      // vanishing x.
      s.k_nn = (std::fabs(x) <= kSingular || std::isnan(k_nn) || k_slack > k_nn) ? k_slack : k_nn;
      return s;
    }
    if (std::fabs(det) < kSingular) return std::nullopt;

    // Cramer's rule solves the symmetric 2 x 2 system for (f1, f2), so the step is subtracted
    // below.
    const double dh = (e.df2_dv * e.f1 - e.df1_dv * e.f2) / det;
    const double dv = (e.df1_dh * e.f2 - e.df1_dv * e.f1) / det;
    double step = 1.0;
    // With h = 10, dh = 40 and h_min = 1, steps 1, 0.5 and 0.25 fail and 0.125 gives h = 5. If
    // halving runs out, the clamp below holds h at h_min; v uses the same shortened step.
    while (h - step * dh <= h_min) {
      step *= 0.5;
      if (step < 1e-4) break;
    }
    v -= step * dv;
    h = std::fmax(h - step * dh, h_min);
  }
  return std::nullopt;
}

}  // namespace keld::elements::catenary

namespace keld::elements {

elements::AxialModes series_axial_modes(MemberType type, const hinge_and_release_operations::EndModes& modes) {
  if (type == MemberType::Normal) return {modes.start_translations[0], modes.end_translations[0]};
  // Held ends add no flexibility, so the release factor leaves these types their full axial
  // stiffness.
  return {hinge_and_release_operations::AxisMode::held(), hinge_and_release_operations::AxisMode::held()};
}

double axial_force_from(const Member& m, const Vec3& start, const Vec3& end, dofs::ElementVector u, double e_mod,
                        double area, bool use_displaced_geometry, const elements::AxialModes& modes,
                        Pretension pretension) {
  dofs::require_element_vector(u);
  const double l0 = geometry::distance(start, end);
  const double k = e_mod * area / l0;

  // Displaced positions only turn the axes; l0 and k above keep the undisplaced length.
  const auto [a, b] = use_displaced_geometry ? geometry::deformed_positions_from(m, start, end, u) : std::pair{start, end};
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(a, b, m.rotation_angle);

  const dofs::Vector14 u_nodes = u.head<14>();
  // Offsets are applied in global axes first, moving nodal displacements to the work points, and
  // only then does t rotate them into member axes.
  const dofs::Vector14 u_work = m.has_offset() ? dofs::Vector14{geometry::build_offset_transformation(m) * u_nodes} : u_nodes;
  const dofs::Vector14 v = t * u_work;

  // An elongation of 0.002 with k = 1e6 and a factor of 0.5 gives 1000. Pretension is added
  // afterwards and is not scaled by the factor.
  const double elastic = (v[7] - v[0]) * k * elements::axial_release_series_factor(k, modes);
  return pretension == Pretension::Included ? elastic + m.tc_pretension() : elastic;
}

namespace detail {

void throw_missing_section_data(const Member& m) {
  // A member without a section id is reported with section_id=0.
  throw std::logic_error(
      fmt::format("Missing section data: member_id={}, section_id={}", m.id, m.section.value_or(0)));
}

void throw_missing_material(const Member& m, const Section& section) {
  throw std::logic_error(fmt::format("Missing material for section: member_id={}, section_id={}, material_id={}",
                                     m.id, section.id, section.material));
}

}  // namespace detail

}  // namespace keld::elements
