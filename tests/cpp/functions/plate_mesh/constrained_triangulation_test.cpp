// The triangulation behind the plate mesher: handles in creation order,
// repeated positions, refused coordinates, crossing constraints, the region
// that refinement works in, and the cap on added vertices.
#include "functions/plate_mesh/constrained_triangulation.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace keld::plate_mesh {
namespace constrained_triangulation_test {

// Inserts a closed loop with its constraint edges.
void add_loop(ConstrainedTriangulation& cdt, const std::vector<PlanePoint>& loop) {
  std::vector<ConstrainedTriangulation::VertexHandle> handles;
  for (const PlanePoint& p : loop) handles.push_back(cdt.insert(p).value());
  for (std::size_t k = 0; k < handles.size(); ++k) ASSERT_TRUE(cdt.add_constraint(handles[k], handles[(k + 1) % handles.size()]));
}

TEST(ConstrainedTriangulation, HandlesInCreationOrderAndRepeatedPositions) {
  ConstrainedTriangulation cdt;
  EXPECT_EQ(cdt.insert({2, 0}), 0U);
  EXPECT_EQ(cdt.insert({0, 1}), 1U);
  EXPECT_EQ(cdt.insert({2, 0}), 0U);  // already there: nothing added
  EXPECT_EQ(cdt.insert({0, 0}), 2U);
  EXPECT_EQ(cdt.vertices(), (std::vector<PlanePoint>{{2, 0}, {0, 1}, {0, 0}}));
  const auto faces = cdt.inner_faces();
  ASSERT_EQ(faces.size(), 1U);
  // Listed counter-clockwise, although the points were inserted clockwise.
  const auto& f = faces[0];
  const auto points = cdt.vertices();
  const auto cross = (points[f[1]].u - points[f[0]].u) * (points[f[2]].v - points[f[0]].v) -
                     (points[f[1]].v - points[f[0]].v) * (points[f[2]].u - points[f[0]].u);
  EXPECT_GT(cross, 0.0);
}

TEST(ConstrainedTriangulation, RefusedCoordinates) {
  ConstrainedTriangulation cdt;
  EXPECT_EQ(cdt.insert({std::numeric_limits<double>::quiet_NaN(), 0}).error(), "NaN");
  EXPECT_EQ(cdt.insert({0, -std::numeric_limits<double>::infinity()}).error(), "Infinite");
  EXPECT_TRUE(cdt.vertices().empty());
}

TEST(ConstrainedTriangulation, CrossingConstraintIsRefused) {
  ConstrainedTriangulation cdt;
  const auto a = cdt.insert({0, 0}).value();
  const auto b = cdt.insert({1, 1}).value();
  const auto c = cdt.insert({1, 0}).value();
  const auto d = cdt.insert({0, 1}).value();
  ASSERT_TRUE(cdt.add_constraint(a, b));
  EXPECT_EQ(cdt.add_constraint(c, d).error(), "boundary or opening edges cross");
}

// Refinement adds vertices only inside the boundary and outside the
// opening, never in the hole or beyond.
TEST(ConstrainedTriangulation, RefinementStaysInTheRegion) {
  ConstrainedTriangulation cdt;
  add_loop(cdt, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  add_loop(cdt, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  // A constraint-free point outside the boundary widens the hull, so that
  // there are outside faces to leave alone.
  ASSERT_TRUE(cdt.insert({8, 2}));
  ASSERT_TRUE(cdt.refine({.max_area = 0.02, .min_angle_degrees = 30.0, .max_added_vertices = 100000}));
  const auto points = cdt.vertices();
  EXPECT_GT(points.size(), 50U);
  for (std::size_t i = 9; i < points.size(); ++i) {
    const PlanePoint& p = points[i];
    EXPECT_TRUE(p.u >= 0 && p.u <= 4 && p.v >= 0 && p.v <= 4) << p.u << "," << p.v;
    EXPECT_FALSE(p.u > 1 && p.u < 3 && p.v > 1 && p.v < 3) << p.u << "," << p.v;
  }
}

// The cap ends refinement after exactly that many new vertices, and the
// triangulation stays usable.
TEST(ConstrainedTriangulation, RefinementStopsAtTheVertexCap) {
  ConstrainedTriangulation cdt;
  add_loop(cdt, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_TRUE(cdt.refine({.max_area = 1e-12, .min_angle_degrees = 30.0, .max_added_vertices = 500}));
  EXPECT_EQ(cdt.vertices().size(), 4U + 500U);
  EXPECT_GT(cdt.inner_faces().size(), 500U);
}

// Refinement adds no vertex on a constraint edge, however long the edge is
// against the area bound, yet ends with every triangle of the region within
// that bound (and well below the vertex cap, with the 30° angle limit).
TEST(ConstrainedTriangulation, RefinementLeavesConstraintEdgesWhole) {
  ConstrainedTriangulation cdt;
  add_loop(cdt, {{0, 0}, {1, 0}, {1, 0.5}, {2, 0.5}, {2, 1}, {0, 1}});
  const double max_area = 0.004;
  const std::size_t cap = 100000;
  ASSERT_TRUE(cdt.refine({.max_area = max_area, .min_angle_degrees = 30.0, .max_added_vertices = cap}));
  const auto points = cdt.vertices();
  ASSERT_GT(points.size(), 6U + 100U);
  EXPECT_LT(points.size(), 6U + cap);
  const auto on_outline = [](const PlanePoint& p) {
    return p.u == 0 || p.v == 0 || p.v == 1 || (p.u == 1 && p.v <= 0.5) || (p.v == 0.5 && p.u >= 1) || p.u == 2;
  };
  for (std::size_t i = 6; i < points.size(); ++i) EXPECT_FALSE(on_outline(points[i])) << points[i].u << "," << points[i].v;
  for (const auto& f : cdt.inner_faces()) {
    const PlanePoint& a = points[f[0]];
    const PlanePoint& b = points[f[1]];
    const PlanePoint& c = points[f[2]];
    const PlanePoint centroid{(a.u + b.u + c.u) / 3, (a.v + b.v + c.v) / 3};
    if (centroid.u > 1 && centroid.v < 0.5) continue;  // the notch, outside the region
    const double area = ((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u)) / 2;
    EXPECT_LE(area, max_area * (1 + 1e-12));
  }
}

}  // namespace constrained_triangulation_test
}  // namespace keld::plate_mesh
