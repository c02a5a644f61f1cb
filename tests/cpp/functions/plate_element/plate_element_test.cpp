// Plate element global stiffness: node coordinates, area, Poisson's ratio,
// the seven-DOF triangle and quadrilateral matrices, the theory that `Auto`
// takes, and a simply supported square plate assembled from the elements.
#include "functions/plate_element/plate_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>

#include "support/matrix_checks.h"

namespace keld::plate_element {
namespace plate_element_test {

using test::rel;

constexpr double kE = 2.0e11;
constexpr double kNu = 0.3;

PlateElement plate(std::vector<std::uint32_t> node_ids, double thickness = 0.01) {
  PlateElement p;
  p.id = 4;
  p.node_ids = std::move(node_ids);
  p.material = 1;
  p.thickness = thickness;
  return p;
}

// Largest entry of |a − b| against the largest entry of |b|.
double relative_difference(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff();
}

double asymmetry(const Eigen::MatrixXd& k) { return relative_difference(k.transpose(), k); }

// ---- Simply supported square plate under uniform pressure

struct PlateRun {
  PlateTheory theory = PlateTheory::Auto;
  int n = 16;                     // cells per side
  double thickness_ratio = 0.01;  // t / a
  bool quads = false;             // one quadrilateral per cell, else two triangles
};

// Centre deflection of a square plate of side a = 1 m with hard simple
// supports (w = 0 and the rotation along the edge held on every edge node)
// under q = 1 kPa, each element's load q·A shared equally by its corners,
// solved densely on the free w, rx, ry of the nodes.
double centre_deflection(const PlateRun& run) {
  constexpr double kSide = 1.0;
  constexpr double kQ = 1.0e3;
  const int n = run.n;
  const int per_side = n + 1;
  std::vector<Eigen::Vector3d> nodes;
  for (int j = 0; j < per_side; ++j) {
    for (int i = 0; i < per_side; ++i) nodes.emplace_back(kSide * i / n, kSide * j / n, 0.0);
  }
  // Free unknowns: w, rx, ry (global components 2, 3, 4) where the supports
  // leave them.
  std::vector<int> index(nodes.size() * 7, -1);
  int unknowns = 0;
  for (int j = 0; j < per_side; ++j) {
    for (int i = 0; i < per_side; ++i) {
      const int node = j * per_side + i;
      const bool edge_x = i == 0 || i == n;  // along y: w and rx held
      const bool edge_y = j == 0 || j == n;  // along x: w and ry held
      if (!edge_x && !edge_y) index[7 * node + 2] = unknowns++;
      if (!edge_x) index[7 * node + 3] = unknowns++;
      if (!edge_y) index[7 * node + 4] = unknowns++;
    }
  }
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(unknowns, unknowns);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(unknowns);
  PlateElement element = plate({0, 1, 2}, run.thickness_ratio * kSide);
  element.theory = run.theory;
  const auto add = [&](const std::vector<int>& corners) {
    const auto count = static_cast<int>(corners.size());
    std::vector<Eigen::Vector3d> coords;
    for (const int c : corners) coords.push_back(nodes[c]);
    element.node_ids.resize(corners.size());
    const auto ke = element_global_k(element, coords, std::nullopt, kE, kNu);
    ASSERT_TRUE(ke.has_value()) << ke.error();
    const double load = kQ * element_area(coords, corners.size()) / count;
    for (int a = 0; a < 7 * count; ++a) {
      const int row = index[7 * corners[a / 7] + a % 7];
      if (row < 0) continue;
      if (a % 7 == 2) f[row] += load;
      for (int b = 0; b < 7 * count; ++b) {
        const int col = index[7 * corners[b / 7] + b % 7];
        if (col >= 0) k(row, col) += (*ke)(a, b);
      }
    }
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int p00 = j * per_side + i;
      if (run.quads) {
        add({p00, p00 + 1, p00 + per_side + 1, p00 + per_side});
      } else {
        add({p00, p00 + 1, p00 + per_side + 1});
        add({p00, p00 + per_side + 1, p00 + per_side});
      }
    }
  }
  const Eigen::LLT<Eigen::MatrixXd> llt(k);
  EXPECT_EQ(llt.info(), Eigen::Success);
  const Eigen::VectorXd u = llt.solve(f);
  const int centre = (n / 2) * per_side + n / 2;
  return u[index[7 * centre + 2]];
}

// Kirchhoff: w = 0.00406235·q·a⁴/D. Mindlin (hard support, by the moment-sum
// analogy) adds 0.0736713·q·a²/(κ·G·t): the centre value of −∇²M = q on the
// square.
double exact_centre_deflection(double thickness_ratio, bool with_shear) {
  const double t = thickness_ratio;
  const double d = kE * t * t * t / (12.0 * (1.0 - kNu * kNu));
  const double g = kE / (2.0 * (1.0 + kNu));
  const double kirchhoff = 0.00406235 * 1.0e3 / d;
  return with_shear ? kirchhoff + 0.0736713 * 1.0e3 / (5.0 / 6.0 * g * t) : kirchhoff;
}

// Auto resolves to the discrete Kirchhoff triangle on thin elements, where
// the shear-deformable one locks, and keeps the shear-deformable one where
// the mesh resolves the thickness. Triangles (two per cell) and
// quadrilaterals alike, 16 cells a side.
TEST(PlateElement, SimplySupportedSquarePlate) {
  const struct {
    double thickness_ratio;
    bool quads;
    bool with_shear;  // closed form with shear deformation
    double tolerance;
  } cases[] = {
      {0.001, false, false, 0.005}, {0.001, true, false, 0.005}, {0.01, false, false, 0.005},
      {0.01, true, false, 0.006},   {0.05, false, true, 0.025},  {0.05, true, true, 0.025},
  };
  for (const auto& c : cases) {
    const double w = centre_deflection({PlateTheory::Auto, 16, c.thickness_ratio, c.quads});
    const double exact = exact_centre_deflection(c.thickness_ratio, c.with_shear);
    EXPECT_LT(rel(w, exact), c.tolerance) << "t/a " << c.thickness_ratio << (c.quads ? " quads" : " triangles");
    // Which triangle Auto took.
    const PlateTheory taken = c.with_shear ? PlateTheory::Mindlin : PlateTheory::Kirchhoff;
    EXPECT_EQ(w, centre_deflection({taken, 16, c.thickness_ratio, c.quads})) << c.thickness_ratio;
  }
  // What Auto avoids: the shear-deformable triangle locks on thin elements.
  EXPECT_LT(centre_deflection({PlateTheory::Mindlin, 16, 0.01, true}), 0.9 * exact_centre_deflection(0.01, false));
  EXPECT_LT(centre_deflection({PlateTheory::Mindlin, 16, 0.001, true}), 0.1 * exact_centre_deflection(0.001, false));
}

// Auto weighs the thickness against the largest corner distance: below half
// of it the discrete Kirchhoff triangle, from half of it on the
// shear-deformable one; an explicit theory stays.
TEST(PlateElement, TheoryResolution) {
  const std::vector<Eigen::Vector3d> triangle{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};    // diameter √5
  const std::vector<Eigen::Vector3d> quad{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 4, 0}};  // diameter 5
  const struct {
    const std::vector<Eigen::Vector3d>* coords;
    PlateTheory theory;
    double thickness;
    PlateTheory resolved;
  } cases[] = {
      {&triangle, PlateTheory::Auto, 0.999 * std::sqrt(5.0) / 2, PlateTheory::Kirchhoff},
      {&triangle, PlateTheory::Auto, std::sqrt(5.0) / 2, PlateTheory::Mindlin},
      {&quad, PlateTheory::Auto, 2.49, PlateTheory::Kirchhoff},
      {&quad, PlateTheory::Auto, 2.5, PlateTheory::Mindlin},
      {&quad, PlateTheory::Mindlin, 0.001, PlateTheory::Mindlin},
      {&quad, PlateTheory::Kirchhoff, 10.0, PlateTheory::Kirchhoff},
  };
  for (const auto& c : cases) {
    PlateElement p = plate(std::vector<std::uint32_t>(c.coords->size(), 1), c.thickness);
    p.theory = c.theory;
    EXPECT_EQ(resolve_theory(p, *c.coords), c.resolved) << c.thickness;
  }

  // The element matrix follows the resolved theory.
  const std::vector<Eigen::Vector3d> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const double t : {0.01, 1.0}) {
    PlateElement p = plate({1, 2, 3, 4}, t);
    const Eigen::MatrixXd k_auto = *element_global_k(p, square, std::nullopt, kE, kNu);
    p.theory = t < 0.5 * std::sqrt(2.0) ? PlateTheory::Kirchhoff : PlateTheory::Mindlin;
    EXPECT_EQ(k_auto, *element_global_k(p, square, std::nullopt, kE, kNu)) << t;
    p.theory = t < 0.5 * std::sqrt(2.0) ? PlateTheory::Mindlin : PlateTheory::Kirchhoff;
    EXPECT_GT(relative_difference(k_auto, *element_global_k(p, square, std::nullopt, kE, kNu)), 1e-3) << t;
  }
}

// ---- Element data

TEST(PlateElement, NodeCoordinatesInNodeOrder) {
  const std::unordered_map<std::uint32_t, Node> nodes{
      {1, Node{1, 0.0, 0.0, 0.0, {}}}, {2, Node{2, 1.0, 0.5, 0.0, {}}}, {3, Node{3, 0.0, 2.0, 3.0, {}}}};
  const auto coords = plate_node_coords(plate({3, 1, 2}), nodes);
  ASSERT_TRUE(coords.has_value());
  ASSERT_EQ(coords->size(), 3u);
  EXPECT_EQ((*coords)[0], Eigen::Vector3d(0.0, 2.0, 3.0));
  EXPECT_EQ((*coords)[2], Eigen::Vector3d(1.0, 0.5, 0.0));

  const auto missing = plate_node_coords(plate({1, 9, 2, 8}), nodes);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Plate 4 references unknown node 9");
}

TEST(PlateElement, ElementArea) {
  const std::vector<Eigen::Vector3d> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // A quadrilateral folded along 0–2: the two triangles in different planes.
  const std::vector<Eigen::Vector3d> folded{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 2}};
  const std::vector<Eigen::Vector3d> five{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1.5, 0}};
  EXPECT_DOUBLE_EQ(element_area(square, 4), 1.0);
  EXPECT_DOUBLE_EQ(element_area(square, 3), 0.5);
  EXPECT_DOUBLE_EQ(element_area(folded, 4), 2.0 + 2.0 * std::sqrt(3.0));
  EXPECT_EQ(element_area(std::span(square).first(2), 2), 0.0);
  EXPECT_EQ(element_area(five, 5), 0.0);
}

TEST(PlateElement, PoissonRatioFromShearModulus) {
  Material m;
  m.id = 3;
  m.e_mod = kE;
  m.g_mod = kE / 2.5;
  EXPECT_NEAR(*poisson_ratio(m), 0.25, 1e-15);
  for (const double g : {0.0, 1e-9, -1e-9}) {
    m.g_mod = g;
    const auto nu = poisson_ratio(m);
    ASSERT_FALSE(nu.has_value()) << g;
    EXPECT_EQ(nu.error(), "Material 3 has zero shear modulus.");
  }
}

// ---- Global matrices

// Symmetric, with zero warping rows and columns, for a triangle and a
// quadrilateral, in a tilted plane.
TEST(PlateElement, SevenDofLayout) {
  const Eigen::Vector3d o{0.3, 0.1, -0.2};
  const Eigen::Vector3d u{0.8, 0.0, 0.6}, v{0.0, 1.0, 0.0};
  const std::vector<Eigen::Vector3d> quad{o, o + 2.0 * u, o + 2.0 * u + 1.5 * v, o + 1.5 * v};
  for (const std::size_t count : {3u, 4u}) {
    PlateElement p = plate(std::vector<std::uint32_t>(count, 1), 0.05);
    p.offset = 0.02;
    const auto k = element_global_k(p, std::span(quad).first(count), std::nullopt, kE, kNu);
    ASSERT_TRUE(k.has_value()) << k.error();
    ASSERT_EQ(k->rows(), static_cast<Eigen::Index>(7 * count));
    EXPECT_LT(asymmetry(*k), 1e-15) << count;
    for (std::size_t node = 0; node < count; ++node) {
      const auto w = static_cast<Eigen::Index>(7 * node + 6);
      EXPECT_EQ(k->row(w).cwiseAbs().maxCoeff(), 0.0) << w;
      EXPECT_EQ(k->col(w).cwiseAbs().maxCoeff(), 0.0) << w;
    }
  }
}

// The quadrilateral is half the sum of its four triangles (both splits),
// each placed at its corners' positions.
TEST(PlateElement, QuadIsHalfOfBothSplits) {
  const std::vector<Eigen::Vector3d> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.1}, {0, 1, 0}};
  PlateElement p = plate({1, 2, 3, 4}, 0.02);
  p.local_x_direction = std::array<double, 3>{1.0, 1.0, 0.0};
  p.theory = PlateTheory::Mindlin;
  const auto k = element_global_k(p, square, std::nullopt, kE, kNu);
  ASSERT_TRUE(k.has_value());
  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(28, 28);
  for (const std::array<int, 3> c : {std::array{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {1, 3, 0}}) {
    const auto kt = triangle_global_k({square[c[0]], square[c[1]], square[c[2]]}, p, p.behavior, kE, kNu,
                                      p.thickness, 0.0, PlateTheory::Mindlin, p.plane_state, std::nullopt, {});
    ASSERT_TRUE(kt.has_value());
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) expected.block<7, 7>(7 * c[i], 7 * c[j]) += 0.5 * kt->block<7, 7>(7 * i, 7 * j);
    }
  }
  EXPECT_LT(relative_difference(*k, expected), 1e-15);
}

// A plate in the global XY plane with its first edge along X has the local
// matrix itself, embedded: Kirchhoff gives the discrete Kirchhoff block.
TEST(PlateElement, TriangleInGlobalPlaneIsItsLocalMatrix) {
  const std::array<Eigen::Vector3d, 3> corners{Eigen::Vector3d{0, 0, 0}, {1.2, 0, 0}, {0.3, 0.8, 0}};
  const PlateElement p = plate({1, 2, 3}, 0.03);
  const auto g = triangle_geometry(corners[0], corners[1], corners[2], p);
  ASSERT_TRUE(g.has_value());
  const Matrix18 local = plate_local_stiffness(*g, PlateBehavior::Shell, PlateTheory::Kirchhoff,
                                               PlaneState::PlaneStress, std::nullopt, kE, kNu, 0.03, 0.0, {});
  const auto k = triangle_global_k(corners, p, PlateBehavior::Shell, kE, kNu, 0.03, 0.0, PlateTheory::Kirchhoff,
                                   PlaneState::PlaneStress, std::nullopt, {});
  ASSERT_TRUE(k.has_value());
  EXPECT_LT(relative_difference(*k, embed_shell_matrix(local)), 1e-15);
  const Matrix9 dkt = dkt_stiffness(g->corners, std::nullopt, kE, kNu, 0.03);
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) EXPECT_EQ((*k)(7 * (i / 3) + 2 + i % 3, 7 * (j / 3) + 2 + j % 3), dkt(i, j));
  }
}

TEST(PlateElement, Errors) {
  const std::vector<Eigen::Vector3d> collinear_first{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  const std::vector<Eigen::Vector3d> five{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1.5, 0}};
  const struct {
    const char* name;
    std::size_t count;
    const std::vector<Eigen::Vector3d>* coords;
    std::string message;
  } cases[] = {
      // The split along 1–3 would be valid; the first triangle (0, 1, 2) stops it.
      {"corners 0, 1, 2 collinear", 4, &collinear_first,
       "Plate 4 (triangle of nodes 11, 12, 13): Plate element triangle is degenerate."},
      {"two nodes", 2, &five, "Plate 4 has unsupported node count 2 (only triangles and quads are supported)."},
      {"five nodes", 5, &five, "Plate 4 has unsupported node count 5 (only triangles and quads are supported)."},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> ids(c.count);
    std::iota(ids.begin(), ids.end(), 11U);
    const PlateElement p = plate(ids);
    const auto k = element_global_k(p, std::span(*c.coords).first(c.count), std::nullopt, kE, kNu);
    ASSERT_FALSE(k.has_value()) << c.name;
    EXPECT_EQ(k.error(), c.message) << c.name;
  }
}

}  // namespace plate_element_test
}  // namespace keld::plate_element
