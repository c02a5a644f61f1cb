// The plate mesh refresh on whole documents: elements and nodes generated
// from surfaces, ids, merging by coordinate key across surfaces, repeated
// refreshes, the removal of earlier generated records, and the failures.
#include "analysis/plates/plate_mesh_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cancellation.h"
#include "functions/plate_mesh/plane_mesh.h"
#include "support/builders.h"

namespace keld::plates {
namespace plate_mesh_refresh_test {

PlateSurface surface(std::uint32_t id, std::vector<std::uint32_t> boundary) {
  PlateSurface s;
  s.id = id;
  s.boundary_node_ids = std::move(boundary);
  s.material = 1;
  s.thickness = 0.2;
  return s;
}

PlateMeshSettings structured(std::uint32_t u, std::uint32_t v) {
  PlateMeshSettings m;
  m.method = PlateMeshMethod::Structured;
  m.divisions = PlateMeshDivisions{u, v};
  return m;
}

// The unit square on nodes 1–4 (counter-clockwise seen from +Z) and a
// stray node 20.
KELD unit_square_document() {
  return test::document({test::node(1, 0, 0, 0), test::node(2, 1, 0, 0), test::node(3, 1, 1, 0),
                         test::node(4, 0, 1, 0), test::node(20, 5, 5, 5)},
                        {});
}

PlateElement user_plate(std::uint32_t id, std::optional<std::uint32_t> source = std::nullopt) {
  PlateElement e;
  e.id = id;
  e.source_surface_id = source;
  e.node_ids = {1, 2, 3};
  e.material = 1;
  e.thickness = 0.1;
  return e;
}

std::vector<std::uint32_t> node_ids(const KELD& doc) {
  std::vector<std::uint32_t> ids;
  for (const Node& n : doc.model.nodes) ids.push_back(n.id);
  return ids;
}

// Unstructured, without settings: two triangles on the four existing
// nodes, numbered after the largest user element, carrying the surface's
// properties; no node is created.
TEST(PlateMeshRefresh, SquareWithoutSettingsGivesTwoTrianglesOnItsNodes) {
  KELD doc = unit_square_document();
  doc.model.plate_elements = {user_plate(10)};
  PlateSurface s = surface(7, {1, 2, 3, 4});
  s.behavior = PlateBehavior::Membrane;
  s.theory = PlateTheory::Kirchhoff;
  s.plane_state = PlaneState::PlaneStrain;
  s.local_x_direction = std::array<double, 3>{0, 1, 0};
  s.offset = 0.05;
  s.stiffness_modifiers = PlateStiffnessModifiers{0.5, 0.6, 0.7};
  doc.model.plate_surfaces = {s};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  EXPECT_EQ(node_ids(doc), (std::vector<std::uint32_t>{1, 2, 3, 4, 20}));
  EXPECT_TRUE(doc.runtime.generated_plate_node_ids.empty());
  const auto& elements = doc.model.plate_elements;
  ASSERT_EQ(elements.size(), 3U);
  EXPECT_EQ(elements[0], user_plate(10));
  EXPECT_EQ(doc.model.plate_surfaces[0].generated_plate_element_ids, (std::vector<std::uint32_t>{11, 12}));
  for (std::size_t i = 1; i < 3; ++i) {
    const PlateElement& e = elements[i];
    EXPECT_EQ(e.id, 10 + i);
    EXPECT_EQ(e.source_surface_id, 7U);
    ASSERT_EQ(e.node_ids.size(), 3U);
    for (const std::uint32_t n : e.node_ids) EXPECT_TRUE(n >= 1 && n <= 4) << n;
    EXPECT_EQ(e.material, 1U);
    EXPECT_EQ(e.thickness, 0.2);
    EXPECT_EQ(e.behavior, PlateBehavior::Membrane);
    EXPECT_EQ(e.theory, PlateTheory::Kirchhoff);
    EXPECT_EQ(e.plane_state, PlaneState::PlaneStrain);
    EXPECT_EQ(e.local_x_direction, s.local_x_direction);
    EXPECT_EQ(e.offset, 0.05);
    EXPECT_EQ(e.stiffness_modifiers, s.stiffness_modifiers);
  }
}

// Structured u 2, v 2: four quadrilaterals and five new nodes from the
// largest node id plus one: midpoint of the first edge, of the fourth edge,
// the centre, then the midpoints of the second and third edges.
TEST(PlateMeshRefresh, StructuredTwoByTwoNumbersTheNewNodesRowByRow) {
  KELD doc = unit_square_document();
  PlateSurface s = surface(7, {1, 2, 3, 4});
  s.mesh = structured(2, 2);
  doc.model.plate_surfaces = {s};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  const std::vector<Node> expected_new{test::node(21, 0.5, 0, 0), test::node(22, 0, 0.5, 0),
                                       test::node(23, 0.5, 0.5, 0), test::node(24, 1, 0.5, 0),
                                       test::node(25, 0.5, 1, 0)};
  ASSERT_EQ(doc.model.nodes.size(), 10U);
  EXPECT_EQ(std::vector<Node>(doc.model.nodes.begin() + 5, doc.model.nodes.end()), expected_new);
  EXPECT_EQ(doc.runtime.generated_plate_node_ids.size(), 5U);
  for (std::uint32_t id = 21; id <= 25; ++id) EXPECT_TRUE(doc.runtime.generated_plate_node_ids.contains(id));
  std::vector<std::vector<std::uint32_t>> connectivity;
  for (const PlateElement& e : doc.model.plate_elements) connectivity.push_back(e.node_ids);
  EXPECT_EQ(connectivity, (std::vector<std::vector<std::uint32_t>>{
                              {1, 21, 23, 22}, {21, 2, 24, 23}, {22, 23, 25, 4}, {23, 24, 3, 25}}));
  EXPECT_EQ(doc.model.plate_surfaces[0].generated_plate_element_ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// Two coplanar squares sharing the edge 2–5: its generated midpoint is one
// node, used by elements of both surfaces.
TEST(PlateMeshRefresh, SurfacesSharingAnEdgeShareItsMidpoint) {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 1, 0, 0), test::node(3, 2, 0, 0),
                             test::node(4, 0, 1, 0), test::node(5, 1, 1, 0), test::node(6, 2, 1, 0)},
                            {});
  PlateSurface a = surface(1, {1, 2, 5, 4});
  PlateSurface b = surface(2, {2, 3, 6, 5});
  a.mesh = structured(2, 2);
  b.mesh = structured(2, 2);
  doc.model.plate_surfaces = {a, b};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  EXPECT_EQ(doc.model.nodes.size(), 6U + 5U + 4U);
  std::vector<std::uint32_t> at_midpoint;
  for (const Node& n : doc.model.nodes) {
    if (n.x == 1.0 && n.y == 0.5 && n.z == 0.0) at_midpoint.push_back(n.id);
  }
  ASSERT_EQ(at_midpoint.size(), 1U);
  const auto uses = [&](std::uint32_t surface_id) {
    return std::ranges::count_if(doc.model.plate_elements, [&](const PlateElement& e) {
      return e.source_surface_id == surface_id && std::ranges::count(e.node_ids, at_midpoint[0]) == 1;
    });
  };
  EXPECT_EQ(uses(1), 2);
  EXPECT_EQ(uses(2), 2);
}

// Two coplanar rectangles of different widths on the tilted plane
// z = 0.3·x + 0.2·y, sharing the edge 2–5 (run through in opposite
// directions), refined to a target size: every node on the shared edge is
// used by elements of both surfaces, so none hangs.
TEST(PlateMeshRefresh, RefinedSurfacesSharingAnEdgeConnectAlongIt) {
  const auto at = [](std::uint32_t id, double x, double y) { return test::node(id, x, y, 0.3 * x + 0.2 * y); };
  KELD doc = test::document({at(1, 0, 0), at(2, 2.1, 0), at(3, 2.6, 0), at(4, 0, 1.7), at(5, 2.1, 1.7),
                             at(6, 2.6, 1.7)},
                            {});
  PlateSurface wide = surface(1, {1, 2, 5, 4});
  PlateSurface narrow = surface(2, {2, 3, 6, 5});
  wide.mesh = PlateMeshSettings{.target_size = 0.23};
  narrow.mesh = PlateMeshSettings{.target_size = 0.23, .element_shape = PlateElementShape::Quad};
  doc.model.plate_surfaces = {wide, narrow};

  const auto refreshed = refresh_plate_meshes(doc);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
  EXPECT_TRUE(refreshed->empty());  // both meshes meet their target size

  std::vector<std::uint32_t> on_edge;
  for (const Node& n : doc.model.nodes) {
    if (std::abs(n.x - 2.1) < 1e-9 && n.y > -1e-9 && n.y < 1.7 + 1e-9) on_edge.push_back(n.id);
  }
  // 1.7 / 0.23 → 8 segments.
  EXPECT_EQ(on_edge.size(), 9U);
  for (const std::uint32_t surface_id : {1U, 2U}) {
    std::vector<std::uint32_t> used;
    for (const PlateElement& e : doc.model.plate_elements) {
      if (e.source_surface_id == surface_id) used.insert(used.end(), e.node_ids.begin(), e.node_ids.end());
    }
    for (const std::uint32_t id : on_edge) EXPECT_GE(std::ranges::count(used, id), 1) << surface_id << ": " << id;
  }
}

// A quadrilateral whose edges run askew to the axes, refined to a target
// size: its divided edges' points lie a rounding off straight lines, and no
// sliver between them and the straight edge becomes an element. Every
// triangle is within the area bound and well-shaped (measured: smallest
// area 0.25 of the bound, smallest angle 30.2°; slightly below 30° only
// where a point that would fix an angle falls too near a loop edge).
TEST(PlateMeshRefresh, DividedEdgesLeaveNoSlivers) {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 5, 0, 0), test::node(3, 5.2, 0.35, 0),
                             test::node(4, 0.1, 3, 0)},
                            {});
  PlateSurface s = surface(1, {1, 2, 3, 4});
  s.mesh = PlateMeshSettings{.target_size = 0.1};
  doc.model.plate_surfaces = {s};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  std::unordered_map<std::uint32_t, const Node*> by_id;
  for (const Node& n : doc.model.nodes) by_id[n.id] = &n;
  const double bound = 0.5 * 0.1 * 0.1;
  ASSERT_GT(doc.model.plate_elements.size(), 1000U);
  for (const PlateElement& e : doc.model.plate_elements) {
    ASSERT_EQ(e.node_ids.size(), 3U);
    const Node& a = *by_id.at(e.node_ids[0]);
    const Node& b = *by_id.at(e.node_ids[1]);
    const Node& c = *by_id.at(e.node_ids[2]);
    const double area = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    EXPECT_GT(area, 0.2 * bound) << e.id;
    EXPECT_LE(area, bound * (1 + 1e-9)) << e.id;
    const double ab = std::hypot(b.x - a.x, b.y - a.y);
    const double bc = std::hypot(c.x - b.x, c.y - b.y);
    const double ca = std::hypot(a.x - c.x, a.y - c.y);
    // sin of the smallest angle = 2·area / (product of the two longer edges)
    const double shortest = std::min({ab, bc, ca});
    EXPECT_GT(2 * area * shortest / (ab * bc * ca), std::sin(25.0 * std::numbers::pi / 180)) << e.id;
  }
}

// A square in the tilted plane z = x + 2 (away from zero coordinates):
// the lifted corners print to the corner nodes' keys, so no node is added,
// and refinement's new nodes lie in the plane.
TEST(PlateMeshRefresh, TiltedSurfaceMeetsItsCornerNodesAgain) {
  KELD doc = test::document({test::node(1, 1, 2, 3), test::node(2, 3, 2, 5), test::node(3, 3, 4, 5),
                             test::node(4, 1, 4, 3)},
                            {});
  PlateSurface s = surface(3, {1, 2, 3, 4});
  s.mesh = PlateMeshSettings{.target_size = 1.0};
  doc.model.plate_surfaces = {s};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  ASSERT_GT(doc.model.nodes.size(), 4U);
  EXPECT_EQ(std::ranges::count_if(doc.model.nodes, [](const Node& n) { return n.id <= 4; }), 4);
  for (const Node& n : doc.model.nodes) EXPECT_NEAR(n.z, n.x + 2.0, 1e-12) << n.id;
  EXPECT_EQ(doc.runtime.generated_plate_node_ids.size(), doc.model.nodes.size() - 4);
}

// Corners whose coordinates lie next to the key's rounding tie in a tilted
// plane: the round trip through the plane basis moves corners 2 and 3 across
// the tie, so only the mapping by index finds their nodes again.
TEST(PlateMeshRefresh, CornersNextToARoundingTieStayTheirNodes) {
  const double x0 = 0.1234567895;
  const double x1 = x0 + 0.7;
  KELD doc = test::document({test::node(1, x0, 0.2, 0.5 * x0), test::node(2, x1, 0.2, 0.5 * x1),
                             test::node(3, x1, 0.9, 0.5 * x1), test::node(4, x0, 0.9, 0.5 * x0)},
                            {});
  doc.model.plate_surfaces = {surface(3, {1, 2, 3, 4})};

  ASSERT_TRUE(refresh_plate_meshes(doc));

  EXPECT_EQ(node_ids(doc), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  ASSERT_EQ(doc.model.plate_elements.size(), 2U);
  std::vector<std::uint32_t> used;
  for (const PlateElement& e : doc.model.plate_elements) used.insert(used.end(), e.node_ids.begin(), e.node_ids.end());
  for (std::uint32_t id = 1; id <= 4; ++id) EXPECT_GE(std::ranges::count(used, id), 1) << id;
}

// A second refresh removes the generated nodes and elements and makes the
// same ones again; a refresh without surfaces leaves none; an element whose
// source names no surface is the user's and stays.
TEST(PlateMeshRefresh, RepeatedRefreshesReplaceEarlierResults) {
  KELD doc = unit_square_document();
  doc.model.plate_elements = {user_plate(3), user_plate(40, 99)};
  PlateSurface refined = surface(7, {1, 2, 3, 4});
  refined.mesh = PlateMeshSettings{.target_size = 0.4, .element_shape = PlateElementShape::Quad};
  PlateSurface grid = surface(8, {1, 2, 3, 4});
  grid.mesh = structured(3, 1);
  doc.model.plate_surfaces = {refined, grid};

  ASSERT_TRUE(refresh_plate_meshes(doc));
  const KELD first = doc;
  EXPECT_EQ(first.model.plate_elements[0], user_plate(3));
  EXPECT_EQ(first.model.plate_elements[1], user_plate(40, 99));
  EXPECT_EQ(first.model.plate_elements[2].id, 41U);
  ASSERT_FALSE(first.runtime.generated_plate_node_ids.empty());

  ASSERT_TRUE(refresh_plate_meshes(doc));
  EXPECT_EQ(doc.model, first.model);
  EXPECT_EQ(doc.runtime.generated_plate_node_ids, first.runtime.generated_plate_node_ids);

  doc.model.plate_surfaces.clear();
  ASSERT_TRUE(refresh_plate_meshes(doc));
  EXPECT_EQ(node_ids(doc), (std::vector<std::uint32_t>{1, 2, 3, 4, 20}));
  EXPECT_EQ(doc.model.plate_elements, (std::vector<PlateElement>{user_plate(3), user_plate(40, 99)}));
  EXPECT_TRUE(doc.runtime.generated_plate_node_ids.empty());
}

// A document that holds an earlier mesh without the runtime state that
// lists it (one read back after a refresh): the refresh finds the same
// nodes by their keys and numbers the elements the same, so loads and
// supports on generated nodes keep pointing at them.
TEST(PlateMeshRefresh, RefreshOfAMeshedDocumentKeepsItsIds) {
  KELD doc = unit_square_document();
  doc.model.plate_elements = {user_plate(3)};
  PlateSurface refined = surface(7, {1, 2, 3, 4});
  refined.mesh = PlateMeshSettings{.target_size = 0.3};
  PlateSurface grid = surface(8, {1, 2, 3, 4});
  grid.mesh = structured(2, 3);
  doc.model.plate_surfaces = {refined, grid};
  ASSERT_TRUE(refresh_plate_meshes(doc));
  const Model first = doc.model;

  doc.runtime = RuntimeState{};
  ASSERT_TRUE(refresh_plate_meshes(doc));

  EXPECT_EQ(doc.model, first);
}

TEST(PlateMeshRefresh, Failures) {
  struct Case {
    const char* name;
    PlateSurface surface;
    const char* message;
  };
  PlateSurface missing_opening_node = surface(7, {1, 2, 3, 4});
  missing_opening_node.openings = {PlateOpening{5, {1, 98}}};
  PlateSurface structured_without_divisions = surface(7, {1, 2, 3, 4});
  structured_without_divisions.mesh = PlateMeshSettings{.method = PlateMeshMethod::Structured};
  structured_without_divisions.openings = {PlateOpening{5, {}}};
  PlateSurface structured_with_opening = surface(7, {1, 2, 3, 4});
  structured_with_opening.mesh = structured(2, 2);
  structured_with_opening.openings = {PlateOpening{5, {}}};
  PlateSurface structured_triangle = surface(7, {1, 2, 3});
  structured_triangle.mesh = structured(2, 2);
  // Dividing the loop edges shares the refinement's vertex cap: one edge
  // needing too many points, and four edges that each fit but not together
  // (an opening's edges count too).
  PlateSurface tiny_target = surface(7, {1, 2, 3, 4});
  tiny_target.mesh = PlateMeshSettings{.target_size = 1e-6};
  PlateSurface edges_together = surface(7, {1, 2, 3, 4});
  edges_together.mesh = PlateMeshSettings{.target_size = 1.0 / 60000.0};
  PlateSurface structured_past_the_limit = surface(7, {1, 2, 3, 4});
  structured_past_the_limit.mesh = structured(999, 1000);
  PlateSurface with_opening = surface(7, {1, 2, 3, 4});
  with_opening.mesh = PlateMeshSettings{.target_size = 1.0 / 40000.0};
  with_opening.openings = {PlateOpening{5, {33, 34, 35, 36}}};
  const std::vector<Case> cases{
      {"missing boundary node", surface(7, {1, 2, 99, 4}), "PlateSurface 7 references missing boundary node id 99."},
      {"missing opening node", missing_opening_node, "PlateSurface 7 opening 5 references missing node id 98."},
      {"two boundary nodes", surface(7, {1, 2}), "PlateSurface 7 needs at least three boundary nodes."},
      {"collinear", surface(7, {1, 2, 31}), "PlateSurface polygon is degenerate."},
      {"off the plane", surface(7, {1, 2, 3, 32}), "PlateSurface polygon must be planar."},
      {"structured without divisions", structured_without_divisions,
       "PlateSurface 7 uses Structured meshing but has no mesh.divisions."},
      {"structured with an opening", structured_with_opening,
       "PlateSurface 7 Structured meshing does not support openings."},
      {"structured on three nodes", structured_triangle,
       "PlateSurface 7 Structured meshing requires exactly 4 boundary nodes (got 3)."},
      {"structured past the point limit", structured_past_the_limit,
       "PlateSurface 7 Structured meshing with divisions u 999 and v 1000 needs 1001000 nodes, more than the 200000 "
       "a plate surface's mesh may have; use fewer divisions."},
      {"crossing boundary", surface(7, {1, 3, 2, 4}), "PlateSurface 7 meshing failed: boundary or opening edges cross"},
      {"tiny target size", tiny_target,
       "PlateSurface 7 meshing failed: its loop edges divided to the target size 1e-06 need more than 200000 points; "
       "give a larger target_size"},
      {"edges together", edges_together,
       "PlateSurface 7 meshing failed: its loop edges divided to the target size 1.6666666666666667e-05 need more "
       "than 200000 points; give a larger target_size"},
      {"opening edges", with_opening,
       "PlateSurface 7 meshing failed: its loop edges divided to the target size 2.5e-05 need more than 200000 "
       "points; give a larger target_size"},
  };
  for (const Case& c : cases) {
    KELD doc = unit_square_document();
    doc.model.nodes.push_back(test::node(31, 2, 0, 0));
    doc.model.nodes.push_back(test::node(32, 0, 1, 2e-6));
    doc.model.nodes.push_back(test::node(33, 0.25, 0.25, 0));
    doc.model.nodes.push_back(test::node(34, 0.25, 0.75, 0));
    doc.model.nodes.push_back(test::node(35, 0.75, 0.75, 0));
    doc.model.nodes.push_back(test::node(36, 0.75, 0.25, 0));
    doc.model.plate_surfaces = {c.surface};
    const auto refreshed = refresh_plate_meshes(doc);
    ASSERT_FALSE(refreshed.has_value()) << c.name;
    EXPECT_EQ(refreshed.error(), c.message) << c.name;
  }
}

// A target size whose mesh would pass the point limit: the surface is
// meshed coarser, within the limit, and one warning names the surface, the
// size asked and the size reached (the largest triangle's, as a target size
// reads it) in the document's length unit; the document holds the SI
// working copy, as the pipeline refreshes it.
TEST(PlateMeshRefresh, MeshCoarsenedByThePointLimitIsWarnedOf) {
  KELD doc = unit_square_document();
  doc.settings.unit_settings.length_unit = LengthUnit::mm;
  PlateSurface s = surface(7, {1, 2, 3, 4});
  s.mesh = PlateMeshSettings{.target_size = 1e-3};
  doc.model.plate_surfaces = {s};

  const auto refreshed = refresh_plate_meshes(doc);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error();

  EXPECT_LE(doc.runtime.generated_plate_node_ids.size(), plate_mesh::kMaxMeshPoints);
  std::unordered_map<std::uint32_t, const Node*> nodes;
  for (const Node& n : doc.model.nodes) nodes.emplace(n.id, &n);
  double largest = 0.0;
  for (const PlateElement& e : doc.model.plate_elements) {
    ASSERT_EQ(e.node_ids.size(), 3U);
    const Node& a = *nodes.at(e.node_ids[0]);
    const Node& b = *nodes.at(e.node_ids[1]);
    const Node& c = *nodes.at(e.node_ids[2]);
    largest = std::max(largest, 0.5 * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
  }
  const double reached_mm = std::sqrt(2.0 * largest) * 1000.0;
  EXPECT_GT(reached_mm, 1.0);
  ASSERT_EQ(refreshed->size(), 1U);
  EXPECT_EQ((*refreshed)[0].code, "plate_mesh_coarsened");
  // Six significant digits: the size from the 3-D nodes against the plane's.
  const std::string prefix =
      "PlateSurface 7 is meshed coarser than its target_size of 1 mm asks: a plate surface's mesh has at most "
      "200000 nodes, and with them its elements reach a size of ";
  const std::string& message = (*refreshed)[0].message;
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  EXPECT_NEAR(std::stod(message.substr(prefix.size())), reached_mm, 1e-5 * reached_mm) << message;
  EXPECT_TRUE(message.ends_with(" mm (every triangle within half its square in area, as a target_size asks). The "
                                "results are those of this coarser mesh."))
      << message;
}

// Any target size meshes: zero, a negative size and NaN ask for no
// refinement, infinity for no area limit (the square's two right
// triangles meet the angle limit); no edge is divided, no node made.
TEST(PlateMeshRefresh, TargetSizeOfAnyValueMeshes) {
  for (const double size : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(size);
    KELD doc = unit_square_document();
    PlateSurface s = surface(7, {1, 2, 3, 4});
    s.mesh = PlateMeshSettings{.target_size = size};
    doc.model.plate_surfaces = {s};
    const auto refreshed = refresh_plate_meshes(doc);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_TRUE(refreshed->empty());
    EXPECT_EQ(doc.model.plate_elements.size(), 2U);
    EXPECT_TRUE(doc.runtime.generated_plate_node_ids.empty());
  }
}

// Openings with nodes outside the boundary: one wholly outside, one whose
// corners lie on the boundary and beyond it, one of a single node outside.
// The mesh keeps what lies inside the boundary and outside every opening,
// so of the four only the one inside cuts the square; each of the other
// three gets a warning naming its nodes outside (not those on the
// boundary), with refinement to a target size or without.
TEST(PlateMeshRefresh, OpeningsOutsideTheBoundaryCutNothingAndAreWarnedOf) {
  for (const std::optional<double> target_size : {std::optional<double>{}, std::optional<double>{0.25}}) {
    SCOPED_TRACE(target_size ? "refined" : "not refined");
    KELD doc = unit_square_document();
    for (const Node& n : {test::node(21, 2, 0, 0), test::node(22, 3, 0, 0), test::node(23, 3, 1, 0),
                          test::node(24, 0.25, 0.25, 0), test::node(25, 0.75, 0.25, 0), test::node(26, 0.5, 0.75, 0),
                          test::node(27, 1.5, 0.5, 0), test::node(28, 0.5, 2, 0)}) {
      doc.model.nodes.push_back(n);
    }
    PlateSurface s = surface(7, {1, 2, 3, 4});
    if (target_size) s.mesh = PlateMeshSettings{.target_size = target_size};
    s.openings = {PlateOpening{5, {21, 22, 23}}, PlateOpening{6, {24, 25, 26}}, PlateOpening{8, {2, 27, 3}},
                  PlateOpening{9, {28}}};
    doc.model.plate_surfaces = {s};

    const auto refreshed = refresh_plate_meshes(doc);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    ASSERT_EQ(refreshed->size(), 3U);
    for (const SolverMessage& w : *refreshed) EXPECT_EQ(w.code, "plate_opening_outside_surface");
    EXPECT_EQ((*refreshed)[0].message,
              "PlateSurface 7 opening 5: node(s) 21, 22, 23 lie outside the surface's boundary. The mesh keeps what "
              "lies inside the boundary and outside every opening, so an opening cuts the surface only where it lies "
              "inside the boundary, and one wholly outside cuts nothing. Check the opening's boundary_node_ids.");
    EXPECT_TRUE((*refreshed)[1].message.starts_with("PlateSurface 7 opening 8: node(s) 27 lie outside "))
        << (*refreshed)[1].message;
    EXPECT_TRUE((*refreshed)[2].message.starts_with("PlateSurface 7 opening 9: node(s) 28 lie outside "))
        << (*refreshed)[2].message;

    // The square less the inner opening's triangle of 0.125.
    std::unordered_map<std::uint32_t, const Node*> nodes;
    for (const Node& n : doc.model.nodes) nodes.emplace(n.id, &n);
    double area = 0.0;
    for (const PlateElement& e : doc.model.plate_elements) {
      ASSERT_EQ(e.node_ids.size(), 3U);
      const Node& a = *nodes.at(e.node_ids[0]);
      const Node& b = *nodes.at(e.node_ids[1]);
      const Node& c = *nodes.at(e.node_ids[2]);
      area += 0.5 * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(area, 0.875, 1e-12);
  }
}

// A stopped call ends the refresh while it turns a mesh into nodes and
// elements (here a structured one, which the triangulation's own polls
// never see), with base::Interrupted.
TEST(PlateMeshRefresh, StopsWhenTheCallIsStopped) {
  KELD doc = unit_square_document();
  PlateSurface s = surface(7, {1, 2, 3, 4});
  s.mesh = structured(300, 300);
  doc.model.plate_surfaces = {s};
  base::CancellationToken token;
  token.cancel();
  const base::CancellationScope scope(&token);
  EXPECT_THROW((void)refresh_plate_meshes(doc), base::Interrupted);
}

// The planarity tolerance is 1e-6 m: a corner 5e-7 m off passes.
TEST(PlateMeshRefresh, CornerWithinThePlanarityToleranceIsMeshed) {
  KELD doc = unit_square_document();
  doc.model.nodes[3].z = 5e-7;
  doc.model.plate_surfaces = {surface(7, {1, 2, 3, 4})};
  ASSERT_TRUE(refresh_plate_meshes(doc));
  EXPECT_EQ(doc.model.plate_elements.size(), 2U);
}

}  // namespace plate_mesh_refresh_test
}  // namespace keld::plates
