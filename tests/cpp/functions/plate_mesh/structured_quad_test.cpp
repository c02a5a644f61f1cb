// Structured quad meshing: the grid's points and elements, divisions of 0,
// a trapezoid, and the refusals (corner count, oversized grids).
#include "functions/plate_mesh/structured_quad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace keld::plate_mesh {
namespace structured_quad_test {

const std::vector<PlanePoint> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(StructuredQuad, ZeroDivisionsCountAsOne) {
  const std::vector<PlanePoint> corners{{0, 0}, {2, 0}, {3, 1}, {0, 2}};
  const auto mesh = structured_quad_region(corners, 0, 0, 7);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  // Row by row: p0, p1, then p3, p2.
  EXPECT_EQ(mesh->points, (std::vector<PlanePoint>{corners[0], corners[1], corners[3], corners[2]}));
  EXPECT_EQ(mesh->elements, (std::vector<MeshElement>{{0, 1, 3, 2}}));
}

TEST(StructuredQuad, TwoByOneOnTheUnitSquare) {
  const auto mesh = structured_quad_region(kUnitSquare, 2, 1, 7);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_EQ(mesh->points, (std::vector<PlanePoint>{{0, 0}, {0.5, 0}, {1, 0}, {0, 1}, {0.5, 1}, {1, 1}}));
  EXPECT_EQ(mesh->elements, (std::vector<MeshElement>{{0, 1, 4, 3}, {1, 2, 5, 4}}));
  EXPECT_EQ(mesh->loop_points, (std::vector<std::size_t>{0, 2, 5, 3}));
}

// On a trapezoid the grid lines join points spaced evenly along opposite
// edges: row j runs straight from the j-th point of edge p0–p3 to the j-th
// point of edge p1–p2, its points evenly spaced.
TEST(StructuredQuad, TrapezoidGridLinesAreStraightAndEven) {
  const std::vector<PlanePoint> corners{{0, 0}, {4, 0}, {3, 2}, {1, 2}};
  constexpr std::uint32_t nu = 4;
  constexpr std::uint32_t nv = 2;
  const auto mesh = structured_quad_region(corners, nu, nv, 7);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  ASSERT_EQ(mesh->points.size(), (nu + 1) * (nv + 1));
  ASSERT_EQ(mesh->elements.size(), nu * nv);
  for (std::uint32_t j = 0; j <= nv; ++j) {
    const double t = static_cast<double>(j) / nv;
    const PlanePoint left{corners[0].u + t * (corners[3].u - corners[0].u), corners[0].v + t * (corners[3].v - corners[0].v)};
    const PlanePoint right{corners[1].u + t * (corners[2].u - corners[1].u), corners[1].v + t * (corners[2].v - corners[1].v)};
    for (std::uint32_t i = 0; i <= nu; ++i) {
      const double s = static_cast<double>(i) / nu;
      const PlanePoint& p = mesh->points[j * (nu + 1) + i];
      EXPECT_NEAR(p.u, left.u + s * (right.u - left.u), 1e-12) << i << "," << j;
      EXPECT_NEAR(p.v, left.v + s * (right.v - left.v), 1e-12) << i << "," << j;
    }
  }
}

TEST(StructuredQuad, RefusesAnyCornerCountButFour) {
  const std::vector<PlanePoint> three{{0, 0}, {1, 0}, {0, 1}};
  const std::vector<PlanePoint> five{{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
  EXPECT_EQ(structured_quad_region(three, 2, 2, 7).error(),
            "PlateSurface 7 Structured meshing requires exactly 4 boundary nodes (got 3).");
  EXPECT_EQ(structured_quad_region(five, 2, 2, 9).error(),
            "PlateSurface 9 Structured meshing requires exactly 4 boundary nodes (got 5).");
}

// Divisions whose grid passes the point limit fail at once, before
// anything is allocated, naming the divisions and the nodes they need: a
// grid of a million quadrilaterals (999 × 1000) meshed in a blink but
// exhausted memory in its assembly; the largest divisions need 2^64 nodes,
// one past what 64 bits hold. A grid of exactly the limit is built.
TEST(StructuredQuad, RefusesGridsAboveThePointLimit) {
  struct Case {
    std::uint32_t u;
    std::uint32_t v;
    const char* nodes;
  };
  const std::vector<Case> refused{
      {4294967295U, 4294967295U, "18446744073709551616"},
      {999, 1000, "1001000"},
      {4294967295U, 0, "8589934592"},  // 0 divisions count as 1
      {400, 499, "200500"},
  };
  for (const Case& c : refused) {
    const auto mesh = structured_quad_region(kUnitSquare, c.u, c.v, 7);
    ASSERT_FALSE(mesh.has_value()) << c.u << " x " << c.v;
    EXPECT_EQ(mesh.error(), fmt::format("PlateSurface 7 Structured meshing with divisions u {} and v {} needs {} nodes, "
                                        "more than the 200000 a plate surface's mesh may have; use fewer divisions.",
                                        c.u, c.v, c.nodes));
  }
  const auto at_limit = structured_quad_region(kUnitSquare, 399, 499, 7);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->points.size(), kMaxMeshPoints);
  EXPECT_EQ(at_limit->elements.size(), 399U * 499U);
}

}  // namespace structured_quad_test
}  // namespace keld::plate_mesh
