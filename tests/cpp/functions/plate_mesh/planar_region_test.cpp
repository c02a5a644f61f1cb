// Unstructured meshing of a plane region: triangles of the unit square in
// either orientation, openings, repeated points, refinement to a target
// size, pairing into quadrilaterals, the convexity test and the failures.
#include "functions/plate_mesh/planar_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "base/cancellation.h"
#include "functions/plate_mesh/plane_geometry.h"

namespace keld::plate_mesh {
namespace planar_region_test {

const std::vector<PlanePoint> kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<std::vector<PlanePoint>> kNoOpenings;

double signed_area(const PlaneMesh& mesh, const MeshElement& e) {
  double twice = 0.0;
  for (std::size_t k = 0; k < e.size(); ++k) {
    const PlanePoint& a = mesh.points[e[k]];
    const PlanePoint& b = mesh.points[e[(k + 1) % e.size()]];
    twice += a.u * b.v - b.u * a.v;
  }
  return 0.5 * twice;
}

// Every element counter-clockwise; their areas add up to `area`.
void expect_ccw_cover(const PlaneMesh& mesh, double area) {
  double total = 0.0;
  for (const MeshElement& e : mesh.elements) {
    const double a = signed_area(mesh, e);
    EXPECT_GT(a, 0.0);
    total += a;
  }
  EXPECT_NEAR(total, area, 1e-12 * area);
}

PlanePoint centroid(const PlaneMesh& mesh, const MeshElement& e) {
  PlanePoint c;
  for (const std::size_t i : e) {
    c.u += mesh.points[i].u / static_cast<double>(e.size());
    c.v += mesh.points[i].v / static_cast<double>(e.size());
  }
  return c;
}

TEST(PlanarRegion, UnitSquareInEitherOrientationGivesTwoCcwTriangles) {
  std::vector<PlanePoint> clockwise(kUnitSquare.rbegin(), kUnitSquare.rend());
  for (const auto& loop : {kUnitSquare, clockwise}) {
    const auto mesh = mesh_planar_region(loop, kNoOpenings, std::nullopt, PlateElementShape::Auto, 1);
    ASSERT_TRUE(mesh.has_value()) << mesh.error();
    EXPECT_EQ(mesh->points, loop);
    ASSERT_EQ(mesh->elements.size(), 2U);
    for (const MeshElement& e : mesh->elements) EXPECT_EQ(e.size(), 3U);
    expect_ccw_cover(*mesh, 1.0);
  }
}

TEST(PlanarRegion, QuadShapeMergesTheSquareIntoOneCcwQuad) {
  const auto mesh = mesh_planar_region(kUnitSquare, kNoOpenings, std::nullopt, PlateElementShape::Quad, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  ASSERT_EQ(mesh->elements.size(), 1U);
  const MeshElement& quad = mesh->elements[0];
  ASSERT_EQ(quad.size(), 4U);
  EXPECT_TRUE(is_convex_ccw(mesh->points, {quad[0], quad[1], quad[2], quad[3]}));
  MeshElement sorted = quad;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (MeshElement{0, 1, 2, 3}));
}

TEST(PlanarRegion, OpeningIsLeftEmpty) {
  const std::vector<std::vector<PlanePoint>> opening{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}};
  const std::vector<PlanePoint> boundary{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const auto mesh = mesh_planar_region(boundary, opening, std::nullopt, PlateElementShape::Triangle, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_EQ(mesh->points.size(), 8U);
  for (const MeshElement& e : mesh->elements) EXPECT_FALSE(point_in_polygon(centroid(*mesh, e), opening[0]));
  expect_ccw_cover(*mesh, 16.0 - 4.0);
}

// An opening of one or two points cuts nothing, but its points become
// vertices of the mesh.
TEST(PlanarRegion, OpeningOfTwoPointsCutsNothing) {
  const std::vector<std::vector<PlanePoint>> opening{{{0.25, 0.5}, {0.75, 0.5}}, {}};
  const auto mesh = mesh_planar_region(kUnitSquare, opening, std::nullopt, PlateElementShape::Auto, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_EQ(mesh->points.size(), 6U);
  expect_ccw_cover(*mesh, 1.0);
}

TEST(PlanarRegion, RepeatedPointIsOneVertex) {
  const std::vector<PlanePoint> boundary{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<std::vector<PlanePoint>> opening{{{0.2, 0.2}, {0.4, 0.2}, {0.3, 0.4}}};
  const auto mesh = mesh_planar_region(boundary, opening, std::nullopt, PlateElementShape::Auto, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_EQ(std::vector<PlanePoint>(mesh->points.begin(), mesh->points.begin() + 4), kUnitSquare);
  EXPECT_EQ(mesh->loop_points, (std::vector<std::size_t>{0, 1, 1, 2, 3, 4, 5, 6}));
}

TEST(PlanarRegion, NonPositiveOrNanTargetSizeMeansNoRefinement) {
  for (const double size : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const auto mesh = mesh_planar_region(kUnitSquare, kNoOpenings, size, PlateElementShape::Auto, 1);
    ASSERT_TRUE(mesh.has_value()) << mesh.error();
    EXPECT_EQ(mesh->points.size(), 4U) << size;
    EXPECT_EQ(mesh->elements.size(), 2U) << size;
  }
}

// The unit square with every edge divided into ten equal segments, as the
// surface mesher divides loop edges for a target size of 0.1.
std::vector<PlanePoint> divided_unit_square() {
  std::vector<PlanePoint> loop;
  const std::vector<PlanePoint> corners = kUnitSquare;
  for (std::size_t k = 0; k < 4; ++k) {
    const PlanePoint& a = corners[k];
    const PlanePoint& b = corners[(k + 1) % 4];
    for (int j = 0; j < 10; ++j) loop.push_back({a.u + (b.u - a.u) * j / 10.0, a.v + (b.v - a.v) * j / 10.0});
  }
  return loop;
}

// Target size 0.1 on the divided square: no triangle larger than 0.5 · 0.1²,
// no angle below 30°, the loop's points first and no point added on its
// edges, new points inside.
TEST(PlanarRegion, TargetSizeRefinesAreaAndAngles) {
  const std::vector<PlanePoint> loop = divided_unit_square();
  const auto mesh = mesh_planar_region(loop, kNoOpenings, 0.1, PlateElementShape::Auto, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_EQ(std::vector<PlanePoint>(mesh->points.begin(), mesh->points.begin() + 40), loop);
  expect_ccw_cover(*mesh, 1.0);
  double smallest_angle = 180.0;
  for (const MeshElement& e : mesh->elements) {
    ASSERT_EQ(e.size(), 3U);
    EXPECT_LE(signed_area(*mesh, e), 0.005 * (1 + 1e-12));
    for (std::size_t k = 0; k < 3; ++k) {
      const PlanePoint& p = mesh->points[e[k]];
      const PlanePoint& q = mesh->points[e[(k + 1) % 3]];
      const PlanePoint& r = mesh->points[e[(k + 2) % 3]];
      const double angle = std::abs(std::atan2((q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u),
                                               (q.u - p.u) * (r.u - p.u) + (q.v - p.v) * (r.v - p.v)));
      smallest_angle = std::min(smallest_angle, angle * 180.0 / std::numbers::pi);
    }
  }
  EXPECT_GE(smallest_angle, 30.0 - 1e-9);
  const auto inside = [](const PlanePoint& p) { return p.u > 0.0 && p.u < 1.0 && p.v > 0.0 && p.v < 1.0; };
  ASSERT_GT(mesh->points.size(), 40U);
  EXPECT_TRUE(std::all_of(mesh->points.begin() + 40, mesh->points.end(), inside));
}

// A pentagon gives three triangles: at most one pair merges, and the
// remaining triangle follows the quadrilateral.
TEST(PlanarRegion, OddTriangleCountLeavesATriangleAfterTheQuads) {
  const std::vector<PlanePoint> pentagon{{0, 0}, {2, 0}, {2.5, 1.5}, {1, 2.5}, {-0.5, 1.5}};
  const auto mesh = mesh_planar_region(pentagon, kNoOpenings, std::nullopt, PlateElementShape::Quad, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  ASSERT_EQ(mesh->elements.size(), 2U);
  EXPECT_EQ(mesh->elements[0].size(), 4U);
  EXPECT_EQ(mesh->elements[1].size(), 3U);
  expect_ccw_cover(*mesh, 5.25);
}

TEST(PlanarRegion, Failures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<PlanePoint> boundary;
    std::vector<std::vector<PlanePoint>> openings;
    const char* message;
  };
  const std::vector<Case> cases{
      {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, {}, "PlateSurface 5 meshing failed: boundary or opening edges cross"},
      {"opening across the boundary",
       kUnitSquare,
       {{{0.5, 0.5}, {1.5, 0.5}, {1.5, 0.8}, {0.5, 0.8}}},
       "PlateSurface 5 meshing failed: boundary or opening edges cross"},
      {"not a number", {{0, 0}, {1, 0}, {nan, 1}}, {}, "PlateSurface 5 meshing failed: NaN"},
      {"infinite opening point",
       kUnitSquare,
       {{{0.5, std::numeric_limits<double>::infinity()}}},
       "PlateSurface 5 meshing failed: Infinite"},
      {"opening covers the region",
       kUnitSquare,
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
       "PlateSurface 5 produced no elements; check the boundary ordering."},
      {"collinear boundary", {{0, 0}, {1, 0}, {2, 0}}, {}, "PlateSurface 5 produced no elements; check the boundary ordering."},
  };
  for (const Case& c : cases) {
    const auto mesh = mesh_planar_region(c.boundary, c.openings, 0.5, PlateElementShape::Auto, 5);
    ASSERT_FALSE(mesh.has_value()) << c.name;
    EXPECT_EQ(mesh.error(), c.message) << c.name;
  }
}

// A region a few float steps wide far from the origin: the target size
// asks for vertices between neighbouring floats, which cannot be placed.
TEST(PlanarRegion, TargetBelowFloatResolutionFails) {
  const double x = 1e8;
  const double step = std::nextafter(x, 2 * x) - x;
  const std::vector<PlanePoint> tiny{{x, x}, {x + 2 * step, x}, {x + 2 * step, x + 2 * step}, {x, x + 2 * step}};
  const auto mesh = mesh_planar_region(tiny, kNoOpenings, 1e-12, PlateElementShape::Auto, 3);
  ASSERT_FALSE(mesh.has_value());
  EXPECT_EQ(mesh.error(), "PlateSurface 3 meshing failed: refinement could not place a vertex");
}

// A target size whose mesh would pass the point limit (about 1.5 million
// points on the unit square at 1e-3): the mesh keeps within the limit,
// uses most of it, and reports the size it reached, which every triangle
// meets and which is larger than the size asked. A target size that fits
// reports none.
TEST(PlanarRegion, PointLimitCoarsensTheMeshAndReportsTheSizeReached) {
  const auto mesh = mesh_planar_region(kUnitSquare, kNoOpenings, 1e-3, PlateElementShape::Auto, 1);
  ASSERT_TRUE(mesh.has_value()) << mesh.error();
  EXPECT_LE(mesh->points.size(), kMaxMeshPoints);
  EXPECT_GT(mesh->points.size(), kMaxMeshPoints / 2);
  ASSERT_TRUE(mesh->coarsened_size.has_value());
  const double reached = *mesh->coarsened_size;
  EXPECT_GT(reached, 1e-3);
  double largest = 0.0;
  for (const MeshElement& e : mesh->elements) largest = std::max(largest, signed_area(*mesh, e));
  EXPECT_DOUBLE_EQ(largest, 0.5 * reached * reached);
  expect_ccw_cover(*mesh, 1.0);

  const auto fits = mesh_planar_region(divided_unit_square(), kNoOpenings, 0.1, PlateElementShape::Auto, 1);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_FALSE(fits->coarsened_size.has_value());
}

// A stopped call ends the refinement with base::Interrupted instead of
// meshing on.
TEST(PlanarRegion, RefinementStopsWhenTheCallIsStopped) {
  base::CancellationToken token;
  token.cancel();
  const base::CancellationScope scope(&token);
  EXPECT_THROW((void)mesh_planar_region(kUnitSquare, kNoOpenings, 0.01, PlateElementShape::Auto, 1),
               base::Interrupted);
}

TEST(PlanarRegion, IsConvexCcw) {
  const std::vector<PlanePoint> points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.7, 0.3}, {2, 1e-10}};
  struct Case {
    std::array<std::size_t, 4> corners;
    bool convex_ccw;
  };
  const std::vector<Case> cases{
      {{0, 1, 2, 3}, true},   // counter-clockwise square
      {{1, 2, 3, 0}, true},   // another start
      {{0, 3, 2, 1}, false},  // clockwise
      {{0, 1, 2, 4}, false},  // re-entrant corner at 4
      {{0, 2, 1, 3}, false},  // self-crossing
      {{0, 5, 1, 3}, false},  // 0, 5, 1 nearly collinear: a corner product below 1e-9
  };
  for (const Case& c : cases) EXPECT_EQ(is_convex_ccw(points, c.corners), c.convex_ccw);
}

// Two triangles whose union is not a convex quadrilateral stay triangles;
// pairs are taken in ascending edge order, each triangle once.
TEST(PlanarRegion, PairingKeepsTrianglesThatDoNotMakeAConvexQuad) {
  // A dart: corner 2 of the union is re-entrant.
  const std::vector<PlanePoint> dart{{0, 0}, {2, 0}, {1, 0.5}, {1, 2}};
  EXPECT_EQ(pair_triangles_into_quads(std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}, dart),
            (std::vector<MeshElement>{{0, 1, 2}, {0, 2, 3}}));
  // Three corners nearly in line: refused by the 1e-9 tolerance.
  const std::vector<PlanePoint> flat{{0, 0}, {1, 0}, {2, 1e-10}, {1, 1}};
  EXPECT_EQ(pair_triangles_into_quads(std::vector<Triangle>{{0, 1, 3}, {1, 2, 3}}, flat),
            (std::vector<MeshElement>{{0, 1, 3}, {1, 2, 3}}));
  // A strip of three triangles over a row of two squares: edge (1, 3) sorts
  // before (1, 4), so triangles 0 and 1 pair and the last stays alone.
  const std::vector<PlanePoint> strip{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};
  const std::vector<Triangle> triangles{{0, 1, 3}, {1, 4, 3}, {1, 2, 4}};
  EXPECT_EQ(pair_triangles_into_quads(triangles, strip), (std::vector<MeshElement>{{0, 1, 4, 3}, {1, 2, 4}}));
  EXPECT_EQ(merge_quad(triangles[0], triangles[1], 1, 3, strip), (std::array<std::size_t, 4>{0, 1, 4, 3}));
}

}  // namespace planar_region_test
}  // namespace keld::plate_mesh
