#pragma once
// Test matrices of the sparse solver tests: closed-form spring chains and a
// frame-like 3-D grid whose values can be scaled on one pattern.

#include <cstddef>
#include <initializer_list>

#include <Eigen/Core>

#include "functions/sparse/sparse_matrix.h"

namespace keld::sparse::test_matrices {

// Every entry of a dense matrix, zeros included, stored.
inline SparseMatrix from_dense(const Eigen::MatrixXd& d) {
  SparseAssembler a(static_cast<std::size_t>(d.rows()));
  for (Eigen::Index c = 0; c < d.cols(); ++c) {
    for (Eigen::Index r = 0; r < d.rows(); ++r) a.add(static_cast<std::size_t>(r), static_cast<std::size_t>(c), d(r, c));
  }
  return a.to_csc();
}

// A dense matrix written row by row.
inline Eigen::MatrixXd dense(std::initializer_list<std::initializer_list<double>> rows) {
  Eigen::MatrixXd m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.begin()->size()));
  Eigen::Index r = 0;
  for (const auto& row : rows) {
    Eigen::Index c = 0;
    for (const double v : row) m(r, c++) = v;
    ++r;
  }
  return m;
}

// One column.
inline Eigen::MatrixXd column(std::initializer_list<double> values) {
  Eigen::MatrixXd v(static_cast<Eigen::Index>(values.size()), 1);
  Eigen::Index i = 0;
  for (const double x : values) v(i++, 0) = x;
  return v;
}

// Two symmetric positive definite 4 × 4 matrices with the same column
// pointers (two entries in every column) but different row indices: A
// couples DOFs (0, 1) and (2, 3), B couples (0, 2) and (1, 3).
inline SparseMatrix couples_01_23(double scale = 1.0) {
  return from_dense(scale * dense({{4, 1, 0, 0}, {1, 4, 0, 0}, {0, 0, 4, 1}, {0, 0, 1, 4}}));
}
inline SparseMatrix couples_02_13() {
  return from_dense(dense({{4, 0, 1, 0}, {0, 4, 0, 1}, {1, 0, 4, 0}, {0, 1, 0, 4}}));
}

// Which entries of a symmetric test matrix are stored.
enum class Stored { Full, UpperTriangle };

// A chain of n springs of stiffness k: spring 0 from the ground to node 0,
// spring i between nodes i - 1 and i. Under a load P at the last node every
// spring carries P, so u_i = (i + 1) P / k.
inline SparseMatrix spring_chain(std::size_t n, double k, Stored stored = Stored::Full) {
  SparseAssembler a(n);
  a.add(0, 0, k);
  for (std::size_t i = 1; i < n; ++i) {
    a.add(i - 1, i - 1, k);
    a.add(i, i, k);
    a.add(i - 1, i, -k);
    if (stored == Stored::Full) a.add(i, i - 1, -k);
  }
  return a.to_csc();
}

// A 3-D grid of nodes with three DOFs each, every pair of neighbours coupled
// by a symmetric positive definite 6 × 6 block [S −S; −S S] and every node
// held by a weak spring: symmetric positive definite, frame-like pattern.
// `scale` varies the values on the same pattern.
inline SparseMatrix grid_stiffness(int side, double scale) {
  const auto node = [side](int i, int j, int k) { return static_cast<std::size_t>((k * side + j) * side + i); };
  const std::size_t n = 3 * static_cast<std::size_t>(side * side * side);
  Eigen::Matrix3d s;
  s << 4.0, 1.0, 0.5, 1.0, 3.0, -0.5, 0.5, -0.5, 2.0;
  s *= scale;
  SparseAssembler a(n);
  auto couple = [&](std::size_t p, std::size_t q) {
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) {
        const double v = s(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
        a.add(3 * p + r, 3 * p + c, v);
        a.add(3 * q + r, 3 * q + c, v);
        a.add(3 * p + r, 3 * q + c, -v);
        a.add(3 * q + r, 3 * p + c, -v);
      }
    }
  };
  for (int k = 0; k < side; ++k) {
    for (int j = 0; j < side; ++j) {
      for (int i = 0; i < side; ++i) {
        if (i + 1 < side) couple(node(i, j, k), node(i + 1, j, k));
        if (j + 1 < side) couple(node(i, j, k), node(i, j + 1, k));
        if (k + 1 < side) couple(node(i, j, k), node(i, j, k + 1));
        for (std::size_t c = 0; c < 3; ++c) a.add(3 * node(i, j, k) + c, 3 * node(i, j, k) + c, 0.01 * scale);
      }
    }
  }
  return a.to_csc();
}

}  // namespace keld::sparse::test_matrices
