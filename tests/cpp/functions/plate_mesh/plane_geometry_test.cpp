// Loops in a surface's plane: the crossing rule, the edge test before it,
// segments that cross, and a surface's loops projected into its plane.
#include "functions/plate_mesh/plane_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keld::plate_mesh {
namespace plane_geometry_test {

const std::vector<PlanePoint> kLShape{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

TEST(PlaneGeometry, PointInPolygonCrossingRule) {
  EXPECT_TRUE(point_in_polygon({0.5, 0.5}, kLShape));
  EXPECT_TRUE(point_in_polygon({0.5, 1.5}, kLShape));
  EXPECT_FALSE(point_in_polygon({1.5, 1.5}, kLShape));  // the notch
  EXPECT_FALSE(point_in_polygon({-0.5, 0.5}, kLShape));
  EXPECT_FALSE(point_in_polygon({0.5, 0.5}, std::vector<PlanePoint>{{0, 0}, {1, 1}}));
  EXPECT_FALSE(point_in_polygon({0, 0}, std::vector<PlanePoint>{}));
  // Without tolerance: the edges on the left and bottom hold their points,
  // those on the right and top do not (the point must lie strictly left of
  // a crossing, and an edge counts when exactly one end lies above).
  const std::vector<PlanePoint> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  EXPECT_TRUE(point_in_polygon({0, 1}, square));
  EXPECT_FALSE(point_in_polygon({2, 1}, square));
  EXPECT_TRUE(point_in_polygon({1, 0}, square));
  EXPECT_FALSE(point_in_polygon({1, 2}, square));
  // Either orientation.
  const std::vector<PlanePoint> clockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  EXPECT_TRUE(point_in_polygon({1, 1}, clockwise));
}

TEST(PlaneGeometry, PointInOrOnPolygonTestsTheEdgesFirst) {
  const std::vector<PlanePoint> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  struct Case {
    PlanePoint p;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{{1, 1}, true},
                                         {{3, 1}, false},
                                         {{2, 1}, true},         // on an edge
                                         {{1, 2}, true},         // on an edge the crossing rule leaves out
                                         {{0, 0}, true},         // a corner
                                         {{2 + 5e-9, 1}, true},  // within the absolute edge tolerance
                                         {{2 + 1e-6, 1}, false},
                                         {{2, 2 + 1e-6}, false}}) {  // past the end of an edge
    EXPECT_EQ(point_in_or_on_polygon(c.p, square, kOnEdgeTolerance), c.inside) << c.p.u << ", " << c.p.v;
  }
  EXPECT_FALSE(point_in_or_on_polygon({0, 0}, std::vector<PlanePoint>{}, kOnEdgeTolerance));
  // The products are absolute: on an edge 100 long, 1e-9 off it is 1e-7 of
  // cross product, more than the tolerance.
  EXPECT_TRUE(point_on_segment({50, 1e-11}, {0, 0}, {100, 0}, kOnEdgeTolerance));
  EXPECT_FALSE(point_on_segment({50, 1e-9}, {0, 0}, {100, 0}, kOnEdgeTolerance));
}

TEST(PlaneGeometry, SegmentsCrossOnlyInsideBoth) {
  struct Case {
    const char* what;
    std::array<PlanePoint, 4> ends;
    bool cross;
  };
  for (const Case& c : std::vector<Case>{
           {"an X", {{{0, 0}, {2, 2}, {0, 2}, {2, 0}}}, true},
           {"meeting at an end", {{{0, 0}, {1, 1}, {1, 1}, {2, 0}}}, false},
           {"one end on the other segment (a T)", {{{0, 0}, {2, 0}, {1, 0}, {1, 1}}}, false},
           {"overlapping along a line", {{{0, 0}, {2, 0}, {1, 0}, {3, 0}}}, false},
           {"parallel", {{{0, 0}, {2, 0}, {0, 1}, {2, 1}}}, false},
           {"the line of one through an end of the other", {{{0, 0}, {1, 1}, {2, 0}, {3, -1}}}, false},
           {"past the end of the other", {{{0, 0}, {1, 0}, {2, -1}, {2, 1}}}, false},
       }) {
    SCOPED_TRACE(c.what);
    const auto& [a, b, p, q] = c.ends;
    EXPECT_EQ(segments_cross(a, b, p, q), c.cross);
    EXPECT_EQ(segments_cross(p, q, a, b), c.cross);
  }
  EXPECT_DOUBLE_EQ(orientation({0, 0}, {2, 0}, {0, 3}), 6.0);
  EXPECT_DOUBLE_EQ(orientation({0, 0}, {0, 3}, {2, 0}), -6.0);
}

TEST(PlaneGeometry, FirstCrossingEdgeOfALoop) {
  // Its three points inside the L, its edge from (1.8, 0.5) to (0.5, 1.8)
  // crosses the notch.
  const std::vector<PlanePoint> across{{0.2, 0.2}, {1.8, 0.5}, {0.5, 1.8}};
  EXPECT_EQ(first_crossing_edge(across, kLShape), (std::pair<std::size_t, std::size_t>{1, 2}));
  const std::vector<PlanePoint> inside{{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}};
  EXPECT_EQ(first_crossing_edge(inside, kLShape), std::nullopt);
  // Wholly outside, or touching the boundary at a corner: no crossing.
  const std::vector<PlanePoint> outside{{3, 0}, {4, 0}, {4, 1}};
  EXPECT_EQ(first_crossing_edge(outside, kLShape), std::nullopt);
  const std::vector<PlanePoint> touching{{1, 1}, {1.5, 1.5}, {1, 1.5}};
  EXPECT_EQ(first_crossing_edge(touching, kLShape), std::nullopt);
  // The closing edge, from the last point back to the first (the second
  // point lies on the boundary, the third in the notch).
  const std::vector<PlanePoint> closing{{0.5, 0.5}, {1, 1.5}, {1.5, 1.2}};
  EXPECT_EQ(first_crossing_edge(closing, kLShape), (std::pair<std::size_t, std::size_t>{2, 0}));
  EXPECT_EQ(first_crossing_edge(std::vector<PlanePoint>{{0.5, 0.5}}, kLShape), std::nullopt);
}

TEST(PlaneGeometry, SurfaceLoopsInTheBoundarysPlane) {
  // A square in the plane y = 2, its opening's corner 0.5 off that plane.
  const std::unordered_map<std::uint32_t, Vec3> points{
      {1, {0, 2, 0}}, {2, {4, 2, 0}}, {3, {4, 2, 4}}, {4, {0, 2, 4}},
      {5, {1, 2, 1}}, {6, {2, 2, 1}}, {7, {2, 2.5, 2}}, {8, {0, 2, 0}}};
  const auto position = [&](std::uint32_t id) -> std::optional<Vec3> {
    const auto it = points.find(id);
    if (it == points.end()) return std::nullopt;
    return it->second;
  };
  PlateSurface s;
  s.id = 3;
  s.boundary_node_ids = {1, 2, 3, 4};
  s.openings = {PlateOpening{9, {5, 6, 7}}, PlateOpening{10, {}}};
  const auto loops = surface_loops(s, position);
  ASSERT_TRUE(loops.has_value());
  EXPECT_EQ(loops->boundary, (std::vector<PlanePoint>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
  ASSERT_EQ(loops->openings.size(), 2U);
  EXPECT_EQ(loops->openings[0], (std::vector<PlanePoint>{{1, 1}, {2, 1}, {2, 2}}));
  EXPECT_TRUE(loops->openings[1].empty());

  PlateSurface missing = s;
  missing.openings[0].boundary_node_ids = {5, 6, 70};
  EXPECT_FALSE(surface_loops(missing, position).has_value());
  PlateSurface two_corners = s;
  two_corners.boundary_node_ids = {1, 2};
  EXPECT_FALSE(surface_loops(two_corners, position).has_value());
  PlateSurface no_plane = s;
  no_plane.boundary_node_ids = {1, 2, 8};  // 8 lies on 1
  EXPECT_FALSE(surface_loops(no_plane, position).has_value());
}

}  // namespace plane_geometry_test
}  // namespace keld::plate_mesh
