#pragma once
// Helpers of the element tests: dense solves with clamped DOFs, the rigid
// motions of a straight member, chains of collinear elements.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "functions/geometry/member_geometry.h"

namespace keld::elements::testing {


// Solves K u = f with the DOFs in `clamped` held at zero (dense LU with full
// pivoting on the free DOFs); the clamped entries of u are 0.
inline Eigen::VectorXd solve_clamped(const Eigen::MatrixXd& k, const std::vector<int>& clamped,
                                     const Eigen::VectorXd& f) {
  std::vector<int> free;
  for (int i = 0; i < k.rows(); ++i) {
    if (std::find(clamped.begin(), clamped.end(), i) == clamped.end()) free.push_back(i);
  }
  const auto n = static_cast<Eigen::Index>(free.size());
  Eigen::MatrixXd kf(n, n);
  Eigen::VectorXd ff(n);
  for (Eigen::Index a = 0; a < n; ++a) {
    ff[a] = f[free[a]];
    for (Eigen::Index b = 0; b < n; ++b) kf(a, b) = k(free[a], free[b]);
  }
  const Eigen::VectorXd uf = kf.fullPivLu().solve(ff);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(k.rows());
  for (Eigen::Index a = 0; a < n; ++a) u[free[a]] = uf[a];
  return u;
}

// The start DOFs 0..6.
inline std::vector<int> start_dofs() { return {0, 1, 2, 3, 4, 5, 6}; }

// A cantilever of one element clamped at the start (warping included) and
// loaded at the end by the seven end components `tip_load`; the seven end
// displacements.
inline Eigen::Matrix<double, 7, 1> cantilever_tip(const dofs::Matrix14& k, const Eigen::Matrix<double, 7, 1>& tip_load) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f.tail<7>() = tip_load;
  return solve_clamped(k, start_dofs(), f).tail<7>();
}

// n equal elements in a row along local x, assembled on 7 (n + 1) DOFs.
inline Eigen::MatrixXd chain(const dofs::Matrix14& k, int n) {
  Eigen::MatrixXd g = Eigen::MatrixXd::Zero(7 * (n + 1), 7 * (n + 1));
  for (int e = 0; e < n; ++e) g.block<14, 14>(7 * e, 7 * e) += k;
  return g;
}

// The six rigid motions of a straight member from (0, 0, 0) to (L, 0, 0):
// unit translations along x, y, z and unit rotations about x, y, z through
// the start. A point p moves by t + θ × p; rotations are the same at both
// ends and warping stays 0.
inline std::array<dofs::Vector14, 6> rigid_motions(double length) {
  std::array<dofs::Vector14, 6> r{};
  for (int a = 0; a < 3; ++a) {
    r[a] = dofs::Vector14::Zero();
    r[a][a] = 1.0;
    r[a][a + 7] = 1.0;
    const Eigen::Vector3d theta = Eigen::Vector3d::Unit(a);
    const Eigen::Vector3d end_move = theta.cross(Eigen::Vector3d{length, 0.0, 0.0});
    dofs::Vector14& q = r[3 + a];
    q = dofs::Vector14::Zero();
    q.segment<3>(3) = theta;
    q.segment<3>(10) = theta;
    q.segment<3>(7) = end_move;
  }
  return r;
}

// Relative difference |a − b| / |b|, with |b| = 0 giving |a|.
inline double rel(double a, double b) { return b == 0.0 ? std::fabs(a) : std::fabs(a - b) / std::fabs(b); }

}  // namespace keld::elements::testing
