#include "functions/elements/beam_element.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace keld::elements {

namespace {

// One bending plane with DOFs (v_a, r_a, v_b, r_b). `sign` is +1 where the
// rotation is the slope (x–y: RZ = dv/dx) and −1 where it is minus the slope
// (x–z: RY = −dw/dx). φ is the shear parameter 12 E I / (G A_s L²), 0 without
// shear deformation.
void add_bending_plane(dofs::Matrix14& k, int v_a, int r_a, int v_b, int r_b, double sign, double ei, double length,
                       double phi) {
  const double l = length;
  const double d = 1.0 + phi;
  const double k_vv = 12.0 * ei / (l * l * l * d);
  const double k_vr = sign * 6.0 * ei / (l * l * d);
  const double k_rr = (4.0 + phi) * ei / (l * d);
  const double k_rr_far = (2.0 - phi) * ei / (l * d);

  k(v_a, v_a) = k_vv;
  k(v_b, v_b) = k_vv;
  dofs::set_symmetric(k, v_a, v_b, -k_vv);
  dofs::set_symmetric(k, v_a, r_a, k_vr);
  dofs::set_symmetric(k, v_a, r_b, k_vr);
  dofs::set_symmetric(k, r_a, v_b, -k_vr);
  dofs::set_symmetric(k, v_b, r_b, -k_vr);
  k(r_a, r_a) = k_rr;
  k(r_b, r_b) = k_rr;
  dofs::set_symmetric(k, r_a, r_b, k_rr_far);
}

double shear_parameter(double ei, double g_mod, const std::optional<double>& shear_area, double length) {
  if (!shear_area) return 0.0;
  return 12.0 * ei / (g_mod * *shear_area * length * length);
}

}  // namespace

dofs::Matrix14 beam_stiffness_matrix_local(const SectionProperties& p, double length) {
  const double e = p.e_mod;
  const double g = p.g_mod;
  const double l = length;
  const double i_w = p.i_w;

  dofs::Matrix14 k = dofs::Matrix14::Zero();

  // Axial.
  const double k_axial = e * p.area / l;
  k(0, 0) = k_axial;
  k(7, 7) = k_axial;
  dofs::set_symmetric(k, 0, 7, -k_axial);

  // x–y plane about z' (shear Vy, area a_sz); x–z plane about y' (shear Vz,
  // area a_sy).
  const double ei_z = e * p.i_z_prime;
  const double ei_y = e * p.i_y_prime;
  add_bending_plane(k, 1, 5, 8, 12, +1.0, ei_z, l, shear_parameter(ei_z, g, p.a_sz, l));
  add_bending_plane(k, 2, 4, 9, 11, -1.0, ei_y, l, shear_parameter(ei_y, g, p.a_sy, l));

  // Torsion with warping: St Venant GJ/L on the twists, the warping part in
  // the Hermite pattern of the x–y plane on (RX, W).
  const double ei_w = e * i_w;
  const double t = g * p.j / l + 12.0 * ei_w / (l * l * l);
  const double t_w = 6.0 * ei_w / (l * l);
  k(3, 3) = t;
  k(10, 10) = t;
  dofs::set_symmetric(k, 3, 10, -t);
  dofs::set_symmetric(k, 3, 6, t_w);
  dofs::set_symmetric(k, 3, 13, t_w);
  dofs::set_symmetric(k, 6, 10, -t_w);
  dofs::set_symmetric(k, 10, 13, -t_w);
  k(6, 6) = 4.0 * ei_w / l;
  k(13, 13) = 4.0 * ei_w / l;
  dofs::set_symmetric(k, 6, 13, 2.0 * ei_w / l);
  if (std::fabs(i_w) < 1e-30) {
    const double regularisation = 1e-10 * k_axial;
    k(6, 6) += regularisation;
    k(13, 13) += regularisation;
  }

  // Shear-centre coupling, in principal axes.
  bool coupled = false;
  const double y_sc = p.y_s;
  const double z_sc = p.z_s;
  if (std::fabs(y_sc) > 1e-12 || std::fabs(z_sc) > 1e-12) {
    dofs::Matrix14 s = dofs::Matrix14::Identity();
    s(1, 3) = -z_sc;
    s(2, 3) = y_sc;
    s(8, 10) = -z_sc;
    s(9, 10) = y_sc;
    k = (s.transpose() * k * s).eval();
    coupled = true;
  }

  // Principal axes to member axes.
  bool transformed = coupled;
  if (const std::optional<dofs::Matrix14> rotation = geometry::principal_axis_rotation_matrix(p.angle_deg)) {
    k = (rotation->transpose() * k * *rotation).eval();
    transformed = true;
  }
  // The products round the two triangles differently; keep K exactly
  // symmetric for the solvers that read one triangle only.
  if (transformed) k = (0.5 * (k + k.transpose())).eval();
  return k;
}

dofs::Matrix14 beam_stiffness_matrix_local(const Section& section, const Material& material, bool mirror,
                                           double length) {
  return beam_stiffness_matrix_local(resolve_section_properties(section, material, mirror), length);
}

namespace detail {

void throw_missing_section(const Member& m) {
  throw std::logic_error(fmt::format("Member {} ({}) missing section id required to compute axial force.", m.id,
                                     to_string(m.member_type)));
}

}  // namespace detail

}  // namespace keld::elements
