#pragma once
// A textbook Euler-Bernoulli beam in local axes (14 DOFs: start UX, UY, UZ,
// RX, RY, RZ, warping, then the same at the end), written out here so that
// the release tests check the condensation against closed forms without
// depending on the element kernels.
//
// Bending in x-y (UY, RZ) with EI_z, in x-z (UZ, RY) with EI_y (RY = −dUZ/dx),
// torsion-warping (RX, warping = dθ/dx) as the cubic Vlasov element with EI_w
// and GJ; with I_w = 0 the torsion is plain St Venant GJ/L and warping has no
// stiffness.

#include <array>

#include <Eigen/Dense>

#include "functions/dofs/element_dofs.h"

namespace keld::test {

struct BeamProps {
  double e = 210e9;   // Pa
  double g = 81e9;    // Pa
  double a = 5e-3;    // m²
  double iy = 8e-5;   // m⁴
  double iz = 3e-5;   // m⁴
  double j = 2e-7;    // m⁴
  double iw = 4e-8;   // m⁶
  double l = 3.0;     // m
};

inline void add_block4(dofs::Matrix14& k, const std::array<int, 4>& dofs, const Eigen::Matrix4d& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) k(dofs[r], dofs[c]) += b(r, c);
  }
}

inline dofs::Matrix14 beam_k(const BeamProps& p) {
  const double l = p.l;
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  const double ea = p.e * p.a / l;
  k(0, 0) = ea;
  k(7, 7) = ea;
  k(0, 7) = -ea;
  k(7, 0) = -ea;

  Eigen::Matrix4d xy;
  xy << 12, 6 * l, -12, 6 * l,  //
      6 * l, 4 * l * l, -6 * l, 2 * l * l,  //
      -12, -6 * l, 12, -6 * l,  //
      6 * l, 2 * l * l, -6 * l, 4 * l * l;
  add_block4(k, {1, 5, 8, 12}, p.e * p.iz / (l * l * l) * xy);

  Eigen::Matrix4d xz;
  xz << 12, -6 * l, -12, -6 * l,  //
      -6 * l, 4 * l * l, 6 * l, 2 * l * l,  //
      -12, 6 * l, 12, 6 * l,  //
      -6 * l, 2 * l * l, 6 * l, 4 * l * l;
  add_block4(k, {2, 4, 9, 11}, p.e * p.iy / (l * l * l) * xz);

  const double gj = p.g * p.j;
  if (p.iw == 0.0) {
    k(3, 3) = gj / l;
    k(10, 10) = gj / l;
    k(3, 10) = -gj / l;
    k(10, 3) = -gj / l;
  } else {
    Eigen::Matrix4d st;
    st << 36, 3 * l, -36, 3 * l,  //
        3 * l, 4 * l * l, -3 * l, -l * l,  //
        -36, -3 * l, 36, -3 * l,  //
        3 * l, -l * l, -3 * l, 4 * l * l;
    add_block4(k, {3, 6, 10, 13}, p.e * p.iw / (l * l * l) * xy + gj / (30 * l) * st);
  }
  return k;
}

}  // namespace keld::test
