// Plate loads: the matching of surface loads to plates
// and the list of nodes that carry structure.
#include "functions/plate_element/plate_loads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace keld::plate_element {
namespace plate_loads_test {

using NodeMap = std::unordered_map<std::uint32_t, Node>;

NodeMap unit_square_nodes(double z = 0.0) {
  return {{1, Node{1, 0, 0, z, {}}}, {2, Node{2, 1, 0, z, {}}}, {3, Node{3, 1, 1, z, {}}}, {4, Node{4, 0, 1, z, {}}}};
}

PlateElement square_plate() {
  PlateElement p;
  p.id = 3;
  p.node_ids = {1, 2, 3, 4};
  return p;
}

SurfaceLoad polygon(std::vector<SurfaceLoadVertex> vertices) {
  SurfaceLoad s;
  s.polygon = std::move(vertices);
  s.magnitude = 1.0;
  s.direction = {0, 0, -1};
  return s;
}

TEST(PlateLoads, SurfaceLoadsMatchPlatesByTheirCentroid) {
  const NodeMap nodes = unit_square_nodes();
  const PlateElement plate = square_plate();
  // The centroid (0.5, 0.5) lies on the edge x = 0.5 of this polygon: covered.
  EXPECT_EQ(surface_load_matches_plate(polygon({{0.5, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0.5, 2, 0}}), plate, nodes), true);
  EXPECT_EQ(surface_load_matches_plate(polygon({{0.6, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0.6, 2, 0}}), plate, nodes), false);
  // 2e-6 out of the polygon's plane: not covered.
  const NodeMap lifted = unit_square_nodes(2e-6);
  EXPECT_EQ(surface_load_matches_plate(polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), plate, lifted), false);
  // Two vertices never match and raise nothing; collinear ones are degenerate.
  EXPECT_EQ(surface_load_matches_plate(polygon({{0, 0, 0}, {1, 0, 0}}), plate, nodes), false);
  SurfaceLoad line = polygon({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  line.id = 12;
  const auto collinear = surface_load_matches_plate(line, plate, nodes);
  ASSERT_FALSE(collinear.has_value());
  EXPECT_EQ(collinear.error(), "SurfaceLoad 12: SurfaceLoad polygon is degenerate.");
  PlateElement missing = plate;
  missing.node_ids[2] = 9;
  const auto unknown = surface_load_matches_plate(polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), missing, nodes);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Plate 3 references unknown node 9");
}

// The plate area a polygon covers, against areas worked by hand: polygons of
// either orientation, one that is not convex, one turned 45° and one off the
// plate's plane, on the unit square (as its two triangles) and on a triangle.
TEST(PlateLoads, PolygonsCoverThePlateAreaTheyOverlap) {
  const std::vector<Eigen::Vector3d> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<Eigen::Vector3d> triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::vector<SurfaceLoadVertex> polygon;
    double on_square;
    double on_triangle;
  };
  const std::vector<Case> cases{
      {"the plate itself", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0, 0.5},
      {"clockwise, past the plate", {{-1, -1, 0}, {-1, 0.5, 0}, {2, 0.5, 0}, {2, -1, 0}}, 0.5, 0.375},
      {"inside the plate", {{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.4, 0.4, 0}, {0.2, 0.4, 0}}, 0.04, 0.04},
      // An L of three unit cells with its corner at the plate's centre.
      {"not convex", {{0.5, 0.5, 0}, {2.5, 0.5, 0}, {2.5, 2.5, 0}, {-1.5, 2.5, 0}, {-1.5, -1.5, 0}, {0.5, -1.5, 0}},
       0.75, 0.5 - 0.125},
      // A square turned 45° about the plate's centre, its corners on the midpoints of the edges.
      // Its halves lie either side of the triangle's hypotenuse x + y = 1.
      {"turned 45°", {{0.5, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}, {0, 0.5, 0}}, 0.5, 0.25},
      {"beside the plate", {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}, 0.0, 0.0},
      {"across the plate's plane", {{0.5, -1, -1}, {0.5, 2, -1}, {0.5, 2, 1}, {0.5, -1, 1}}, 0.0, 0.0},
      {"above its plane", {{0, 0, 1e-3}, {1, 0, 1e-3}, {1, 1, 1e-3}, {0, 1, 1e-3}}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const auto p = load_polygon(polygon(c.polygon));
    ASSERT_TRUE(p.has_value() && p->has_value()) << c.name;
    EXPECT_NEAR((*p)->covered_area(square), c.on_square, 1e-12) << c.name;
    EXPECT_NEAR((*p)->covered_area(triangle), c.on_triangle, 1e-12) << c.name;
  }
  const auto l_shape = load_polygon(polygon(cases[3].polygon));
  EXPECT_NEAR((*l_shape)->area(), 12.0, 1e-12);
  EXPECT_NEAR((*l_shape)->perimeter(), 16.0, 1e-12);
}

TEST(PlateLoads, NodeListTakesMembersThenPlatesInFirstOccurrence) {
  std::vector<Member> members(2);
  members[0].start_node_id = 1;
  members[0].end_node_id = 2;
  members[1].start_node_id = 2;
  members[1].end_node_id = 3;
  PlateElement plate;
  plate.node_ids = {3, 4, 5};
  EXPECT_EQ(unique_node_ids_with_plates(members, std::vector<PlateElement>{plate}),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

}  // namespace plate_loads_test
}  // namespace keld::plate_element
