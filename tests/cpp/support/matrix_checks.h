#pragma once
// Dense-matrix helpers of the stiffness tests: a dense copy of a sparse
// matrix, solves with held DOFs, chains of collinear elements, the rigid
// motions of a member, random rotations, and the relative difference.

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "functions/dofs/element_dofs.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/nodes/node.h"

namespace keld::test {

// Relative difference |a − b| / |b|, with |b| = 0 giving |a|.
inline double rel(double a, double b) { return b == 0.0 ? std::fabs(a) : std::fabs(a - b) / std::fabs(b); }

// The seven values of one node or member end: UX, UY, UZ, RX, RY, RZ, W.
using Seven = Eigen::Matrix<double, 7, 1>;

inline Seven seven(double ux, double uy, double uz, double rx, double ry, double rz, double w = 0.0) {
  Seven v;
  v << ux, uy, uz, rx, ry, rz, w;
  return v;
}

// Each component within 1e-9 relative of the closed form; components the
// closed form gives as 0 within 1e-12 of the largest one.
inline void expect_closed_form(const Seven& got, const Seven& want, const std::string& what) {
  const double scale = want.cwiseAbs().maxCoeff();
  for (int i = 0; i < 7; ++i) {
    if (want[i] == 0.0) {
      EXPECT_LE(std::fabs(got[i]), 1e-12 * scale) << what << " component " << i << ": " << got[i];
    } else {
      EXPECT_LT(rel(got[i], want[i]), 1e-9) << what << " component " << i << ": " << got[i] << " vs " << want[i];
    }
  }
}

// A dense copy of a sparse matrix, entry for entry (no symmetrisation, so an
// unsymmetric assembly shows).
inline Eigen::MatrixXd to_dense(const sparse::SparseMatrix& k) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(k.nrows()), static_cast<Eigen::Index>(k.ncols()));
  for (std::size_t c = 0; c < k.ncols(); ++c) {
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      d(static_cast<Eigen::Index>(rows[p]), static_cast<Eigen::Index>(c)) += values[p];
    }
  }
  return d;
}

// Solves K u = f with the DOFs in `held` at zero (dense LU with full
// pivoting on the free DOFs); the held entries of u are 0.
inline Eigen::VectorXd solve_held(const Eigen::MatrixXd& k, const std::vector<int>& held, const Eigen::VectorXd& f) {
  std::vector<int> free;
  for (int i = 0; i < k.rows(); ++i) {
    if (std::find(held.begin(), held.end(), i) == held.end()) free.push_back(i);
  }
  const auto n = static_cast<Eigen::Index>(free.size());
  // Everything held: nothing to solve (an LU of an empty matrix is an error).
  if (n == 0) return Eigen::VectorXd::Zero(k.rows());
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

// The start DOFs 0..6 of an element.
inline std::vector<int> start_dofs() { return {0, 1, 2, 3, 4, 5, 6}; }

// A cantilever of one element clamped at the start (warping included) and
// loaded at the end by the seven end components `tip_load`; the seven end
// displacements.
inline Eigen::Matrix<double, 7, 1> cantilever_tip(const dofs::Matrix14& k,
                                                  const Eigen::Matrix<double, 7, 1>& tip_load) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f.tail<7>() = tip_load;
  return solve_held(k, start_dofs(), f).tail<7>();
}

// n equal elements in a row along local x, assembled on 7 (n + 1) DOFs.
inline Eigen::MatrixXd chain(const dofs::Matrix14& k, int n) {
  Eigen::MatrixXd g = Eigen::MatrixXd::Zero(7 * (n + 1), 7 * (n + 1));
  for (int e = 0; e < n; ++e) g.block<14, 14>(7 * e, 7 * e) += k;
  return g;
}

// The six rigid motions of two element ends at p and q: unit translations
// along x, y, z, and unit rotations θ about x, y, z through the origin (an
// end moves by θ × x and turns by θ); warping 0.
inline std::array<dofs::Vector14, 6> rigid_motions(const Eigen::Vector3d& p, const Eigen::Vector3d& q) {
  std::array<dofs::Vector14, 6> r{};
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d e = Eigen::Vector3d::Unit(i);
    r[i] = dofs::Vector14::Zero();
    r[i].segment<3>(0) = e;
    r[i].segment<3>(7) = e;
    r[3 + i] = dofs::Vector14::Zero();
    r[3 + i].segment<3>(0) = e.cross(p);
    r[3 + i].segment<3>(3) = e;
    r[3 + i].segment<3>(7) = e.cross(q);
    r[3 + i].segment<3>(10) = e;
  }
  return r;
}

inline std::array<dofs::Vector14, 6> rigid_motions(const Node& p, const Node& q) {
  return rigid_motions(Eigen::Vector3d{p.x, p.y, p.z}, Eigen::Vector3d{q.x, q.y, q.z});
}

// Those of a straight member from (0, 0, 0) to (L, 0, 0): rotations are
// about the start.
inline std::array<dofs::Vector14, 6> rigid_motions(double length) {
  return rigid_motions(Eigen::Vector3d::Zero(), Eigen::Vector3d{length, 0.0, 0.0});
}

// The same six motions as the columns of one matrix.
inline Eigen::Matrix<double, 14, 6> rigid_modes(double length) {
  const std::array<dofs::Vector14, 6> motions = rigid_motions(length);
  Eigen::Matrix<double, 14, 6> r;
  for (int i = 0; i < 6; ++i) r.col(i) = motions[i];
  return r;
}

// A random proper rotation.
inline Eigen::Matrix3d random_rotation(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  Eigen::Matrix3d m;
  for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = n(rng);
  Eigen::HouseholderQR<Eigen::Matrix3d> qr(m);
  Eigen::Matrix3d q = qr.householderQ();
  if (q.determinant() < 0) q.col(0) = -q.col(0);
  return q;
}

}  // namespace keld::test
