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
