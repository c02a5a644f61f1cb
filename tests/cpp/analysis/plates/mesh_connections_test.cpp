// Members and supports that a meshed surface does not join: member nodes in
// a slab that the mesh does not use, edge members not split at the mesh's
// edge nodes, supported nodes off the mesh and joined to nothing else, what
// the mesher itself joins (grid points, dividing points, boundary and
// one-node opening nodes), the tolerance, and the text of the warning.
#include "analysis/plates/mesh_connections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/plates/plate_mesh_refresh.h"
#include "support/builders.h"

namespace keld::plates {
namespace mesh_connections_test {

constexpr std::uint32_t kTop = 10;      // the tested column's top node
constexpr std::uint32_t kColumn = 10;   // the tested column
constexpr std::uint32_t kEdgeBeam = 20;  // the first (or only) edge member

PlateMeshSettings structured(std::uint32_t u, std::uint32_t v) {
  PlateMeshSettings m;
  m.method = PlateMeshMethod::Structured;
  m.divisions = PlateMeshDivisions{u, v};
  return m;
}

PlateMeshSettings target(double size, PlateElementShape shape = PlateElementShape::Auto) {
  PlateMeshSettings m;
  m.target_size = size;
  m.element_shape = shape;
  return m;
}

// A 6 m × 6 m slab at Z = 3 on nodes 1–4, on four columns from nodes 5–8
// at Z = 0; nodes 12–15 are the corners of a 2 m square in its middle, for
// an opening. Every coordinate is multiplied by `scale`.
struct Slab {
  KELD doc;
  PlateSurface surface;
  double scale = 1.0;

  explicit Slab(double s = 1.0) : scale(s) {
    doc = test::document({at(1, 0, 0, 3), at(2, 6, 0, 3), at(3, 6, 6, 3), at(4, 0, 6, 3), at(5, 0, 0, 0),
                          at(6, 6, 0, 0), at(7, 6, 6, 0), at(8, 0, 6, 0), at(12, 2, 2, 3), at(13, 4, 2, 3),
                          at(14, 4, 4, 3), at(15, 2, 4, 3)},
                         {test::member(1, 5, 1), test::member(2, 6, 2), test::member(3, 7, 3), test::member(4, 8, 4)});
    surface.id = 1;
    surface.boundary_node_ids = {1, 2, 3, 4};
    surface.material = 1;
    surface.thickness = 0.2 * scale;
  }

  [[nodiscard]] Node at(std::uint32_t id, double x, double y, double z) const {
    return test::node(id, x * scale, y * scale, z * scale);
  }

  // A column from the ground to a top node `top` at (x, y, z).
  void column(std::uint32_t id, std::uint32_t top, double x, double y, double z) {
    doc.model.nodes.push_back(at(top, x, y, z));
    doc.model.nodes.push_back(at(top + 100, x, y, 0));
    doc.model.members.push_back(test::member(id, top + 100, top));
  }

  // A node on a support, used by nothing but what meshes it.
  void supported(std::uint32_t id, double x, double y, double z) {
    Node n = at(id, x, y, z);
    n.nodal_support = 1;
    doc.model.nodes.push_back(n);
  }

  void opening(std::vector<std::uint32_t> nodes) {
    PlateOpening o;
    o.id = static_cast<std::uint32_t>(surface.openings.size() + 1);
    o.boundary_node_ids = std::move(nodes);
    surface.openings.push_back(std::move(o));
  }

  // Members along the line from node `from` through new nodes at the given
  // points to node `to`, numbered from kEdgeBeam (new nodes from 30).
  void chain(std::uint32_t from, std::uint32_t to, const std::vector<std::array<double, 3>>& through) {
    std::uint32_t previous = from;
    std::uint32_t id = kEdgeBeam;
    for (std::size_t k = 0; k < through.size(); ++k) {
      const auto node_id = static_cast<std::uint32_t>(30 + k);
      doc.model.nodes.push_back(at(node_id, through[k][0], through[k][1], through[k][2]));
      doc.model.members.push_back(test::member(id++, previous, node_id));
      previous = node_id;
    }
    doc.model.members.push_back(test::member(id, previous, to));
  }

  // The warnings of the meshed slab.
  std::vector<SolverMessage> warnings() {
    doc.model.plate_surfaces = {surface};
    if (surface.mesh && surface.mesh->target_size) *doc.model.plate_surfaces[0].mesh->target_size *= scale;
    const auto meshed = refresh_plate_meshes(doc);
    if (!meshed) ADD_FAILURE() << meshed.error();
    return surface_join_warnings(doc.model);
  }

  [[nodiscard]] bool is_mesh_node(std::uint32_t id) const {
    for (const PlateElement& e : doc.model.plate_elements) {
      if (std::ranges::find(e.node_ids, id) != e.node_ids.end()) return true;
    }
    return false;
  }
};

// What the warning names: the text between "PlateSurface 1: " and the first
// ". ", or nothing when there is no warning.
std::optional<std::string> named(const std::vector<SolverMessage>& warnings) {
  if (warnings.empty()) return std::nullopt;
  EXPECT_EQ(warnings.size(), 1U);
  const SolverMessage& w = warnings.front();
  EXPECT_EQ(w.code, "plate_surface_not_joined");
  const std::string head = "PlateSurface 1: ";
  EXPECT_EQ(w.message.substr(0, head.size()), head);
  return w.message.substr(head.size(), w.message.find(". ") - head.size());
}

std::string loose(const std::string& ids) {
  return "node(s) " + ids + " of members lie in the surface but are not nodes of its mesh";
}
std::string unsplit(const std::string& ids) {
  return "member(s) " + ids + " run along its edge past nodes of its mesh without being split at them";
}
std::string unheld(const std::string& ids) {
  return "supported node(s) " + ids + " lie in the surface but are not nodes of its mesh";
}

struct ColumnCase {
  const char* name;
  std::array<double, 3> top;
  std::optional<PlateMeshSettings> mesh;
  std::vector<std::vector<std::uint32_t>> openings;
  std::vector<std::uint32_t> boundary;  // empty: the four corners
  double scale = 1.0;
  bool warned = false;
};

// A column top meets the slab only where the mesh uses its node: a grid
// point, an edge's dividing point (both merged by position), a boundary node
// or the node of a one-node opening. Anywhere else in the slab it is named;
// in an opening, under the slab or beside it, it is not.
TEST(MeshConnections, ColumnTopIsNamedUnlessTheMeshUsesItsNode) {
  const std::vector<ColumnCase> cases{
      {"structured grid point (12 x 12)", {3, 3, 3}, structured(12, 12), {}, {}, 1.0, false},
      {"structured, between grid points (11 x 11)", {3, 3, 3}, structured(11, 11), {}, {}, 1.0, true},
      {"the same in millimetres", {3, 3, 3}, structured(11, 11), {}, {}, 1000.0, true},
      {"unstructured, no refinement", {3, 3, 3}, std::nullopt, {}, {}, 1.0, true},
      {"refined, off every mesh point", {2.93, 3.07, 3}, target(0.5, PlateElementShape::Quad), {}, {}, 1.0, true},
      {"refined, its own one-node opening", {2.93, 3.07, 3}, target(0.5), {{kTop}}, {}, 1.0, false},
      {"one-node opening, no refinement", {2.93, 3.07, 3}, std::nullopt, {{kTop}}, {}, 1.0, false},
      {"within a relative 2e-6 of the plane", {3, 3, 3 + 1e-5}, std::nullopt, {}, {}, 1.0, true},
      {"inside an opening", {3, 3, 3}, std::nullopt, {{12, 13, 14, 15}}, {}, 1.0, false},
      {"on an opening's edge", {2, 3, 3}, std::nullopt, {{12, 13, 14, 15}}, {}, 1.0, true},
      {"0.3 m under the slab", {3, 3, 2.7}, std::nullopt, {}, {}, 1.0, false},
      {"beside the slab", {7, 3, 3}, std::nullopt, {}, {}, 1.0, false},
      {"on an edge, between dividing points", {3, 0, 3}, target(0.7), {}, {}, 1.0, true},
      {"on an edge, at a dividing point", {3, 0, 3}, target(0.5), {}, {}, 1.0, false},
      {"on an edge, listed as a boundary node", {3, 0, 3}, target(0.7), {}, {1, kTop, 2, 3, 4}, 1.0, false},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Slab slab(c.scale);
    slab.column(kColumn, kTop, c.top[0], c.top[1], c.top[2]);
    slab.surface.mesh = c.mesh;
    for (const auto& o : c.openings) slab.opening(o);
    if (!c.boundary.empty()) slab.surface.boundary_node_ids = c.boundary;
    const auto name = named(slab.warnings());
    if (c.warned) {
      EXPECT_EQ(name, loose("10"));
    } else {
      EXPECT_EQ(name, std::nullopt);
    }
    // The warning and the mesh agree: an unnamed top in the slab's plane
    // and region is one of its mesh's nodes.
    const bool in_slab = c.top[2] == 3 && c.top[0] <= 6 && (c.openings.empty() || c.openings[0].size() == 1);
    if (c.warned) {
      EXPECT_FALSE(slab.is_mesh_node(kTop));
    } else if (in_slab) {
      EXPECT_TRUE(slab.is_mesh_node(kTop));
    }
  }
}

constexpr std::uint32_t kHeld = 9;  // the tested supported node

struct SupportCase {
  const char* name;
  std::array<double, 3> at;
  std::optional<PlateMeshSettings> mesh;
  std::vector<std::vector<std::uint32_t>> openings;
  double scale = 1.0;
  bool warned = false;
};

// A supported node in the slab holds it only where the mesh takes the node;
// off the mesh, inside or on the edge, nothing else reaches it and it is
// named. Outside the slab, in its opening or off its plane it is not.
TEST(MeshConnections, SupportedNodeIsNamedUnlessTheMeshUsesIt) {
  const std::vector<SupportCase> cases{
      {"structured, inside, between grid points (11 x 11)", {3, 3, 3}, structured(11, 11), {}, 1.0, true},
      {"the same in millimetres", {3, 3, 3}, structured(11, 11), {}, 1000.0, true},
      {"structured, on an edge, between grid points", {3, 0, 3}, structured(11, 11), {}, 1.0, true},
      {"structured, inside, on a grid point (12 x 12)", {3, 3, 3}, structured(12, 12), {}, 1.0, false},
      {"structured, on an edge, on a grid point", {3, 0, 3}, structured(12, 12), {}, 1.0, false},
      {"the same in millimetres, on a grid point", {3, 0, 3}, structured(12, 12), {}, 1000.0, false},
      {"unstructured, inside, no refinement", {3, 3, 3}, std::nullopt, {}, 1.0, true},
      {"refined, off every mesh point", {2.93, 3.07, 3}, target(0.5, PlateElementShape::Quad), {}, 1.0, true},
      {"refined, on an edge between dividing points", {3, 0, 3}, target(0.7), {}, 1.0, true},
      {"refined, on an edge at a dividing point", {3, 0, 3}, target(0.5), {}, 1.0, false},
      {"refined, its own one-node opening", {2.93, 3.07, 3}, target(0.5), {{kHeld}}, 1.0, false},
      {"on an opening's edge", {2, 3, 3}, std::nullopt, {{12, 13, 14, 15}}, 1.0, true},
      {"inside an opening", {3, 3, 3}, std::nullopt, {{12, 13, 14, 15}}, 1.0, false},
      {"0.3 m under the slab", {3, 3, 2.7}, structured(11, 11), {}, 1.0, false},
      {"beside the slab", {7, 3, 3}, structured(11, 11), {}, 1.0, false},
  };
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Slab slab(c.scale);
    slab.supported(kHeld, c.at[0], c.at[1], c.at[2]);
    slab.surface.mesh = c.mesh;
    for (const auto& o : c.openings) slab.opening(o);
    const auto name = named(slab.warnings());
    if (c.warned) {
      EXPECT_EQ(name, unheld("9"));
      EXPECT_FALSE(slab.is_mesh_node(kHeld));
    } else {
      EXPECT_EQ(name, std::nullopt);
    }
    const bool in_slab = c.at[2] == 3 && c.at[0] <= 6 && (c.openings.empty() || c.openings[0].size() == 1);
    if (!c.warned && in_slab) {
      EXPECT_TRUE(slab.is_mesh_node(kHeld));
    }
  }
}

// A supported node off the mesh that something else joins is not named as
// a support: a member's end is named once, as the member's; a node of a
// plate element of its own holds that element.
TEST(MeshConnections, SupportedNodeJoinedToSomethingElseIsNotNamedAsASupport) {
  {
    Slab slab;
    slab.surface.mesh = structured(11, 11);
    slab.column(kColumn, kTop, 3, 3, 3);
    slab.doc.model.nodes[slab.doc.model.nodes.size() - 2].nodal_support = 1;  // the column's top
    EXPECT_EQ(named(slab.warnings()), loose("10"));
  }
  {
    Slab slab;
    slab.surface.mesh = structured(11, 11);
    slab.supported(kHeld, 3, 3, 3);
    for (const Node& n : {slab.at(16, 3, 3, 4), slab.at(17, 3, 4, 4)}) slab.doc.model.nodes.push_back(n);
    PlateElement fin;
    fin.id = 1000;
    fin.node_ids = {kHeld, 16, 17};
    fin.material = 1;
    fin.thickness = 0.1;
    slab.doc.model.plate_elements.push_back(fin);
    EXPECT_EQ(named(slab.warnings()), std::nullopt);
  }
}

struct EdgeCase {
  const char* name;
  std::uint32_t from;
  std::uint32_t to;
  std::vector<std::array<double, 3>> through;  // split points
  std::optional<PlateMeshSettings> mesh;
  bool with_opening = false;
  bool boundary_through = false;  // the split points listed in the boundary between nodes 4 and 3
  bool warned = false;
};

std::vector<std::array<double, 3>> points_along_top_edge(double spacing) {
  std::vector<std::array<double, 3>> points;
  for (double x = spacing; x < 6 - 1e-9; x += spacing) points.push_back({x, 6, 3});
  return points;
}

// An edge member drawn as one piece between two corner nodes is joined to
// the slab at its ends only; split at the mesh's edge nodes (those the mesh
// divides the edge into, or nodes the boundary lists closer than the target
// size) it is joined all along.
TEST(MeshConnections, EdgeMemberIsNamedUnlessSplitAtTheMeshEdgeNodes) {
  // Each half-metre point of the top edge from x = 6 (node 3) towards x = 0
  // (node 4): the points the mesher divides it into at target size 0.5.
  std::vector<std::array<double, 3>> half_metres;
  for (int k = 11; k >= 1; --k) half_metres.push_back({0.5 * k, 6, 3});
  const std::vector<EdgeCase> cases{
      {"one member, edge divided", 4, 3, {}, target(0.5), false, false, true},
      {"one member, structured", 4, 3, {}, structured(12, 12), false, false, true},
      {"one member, edge not divided", 4, 3, {}, std::nullopt, false, false, false},
      {"split at the dividing points", 3, 4, half_metres, target(0.5), false, false, false},
      {"split at the grid points", 3, 4, half_metres, structured(12, 12), false, false, false},
      {"split every metre, edge divided every half", 4, 3, points_along_top_edge(1.0), target(0.5), false, false,
       true},
      {"split at boundary nodes 0.4 m apart", 4, 3, points_along_top_edge(0.4), target(0.5), false, true, false},
      {"along an opening's edge", 12, 13, {}, target(0.5), true, false, true},
      {"across the slab, corner to corner", 1, 3, {}, target(0.5), false, false, false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Slab slab;
    slab.chain(c.from, c.to, c.through);
    slab.surface.mesh = c.mesh;
    if (c.with_opening) slab.opening({12, 13, 14, 15});
    if (c.boundary_through) {
      std::vector<std::uint32_t> boundary{1, 2, 3};
      for (std::size_t k = c.through.size(); k-- > 0;) boundary.push_back(static_cast<std::uint32_t>(30 + k));
      boundary.push_back(4);
      slab.surface.boundary_node_ids = boundary;
    }
    const auto name = named(slab.warnings());
    if (!c.warned) {
      EXPECT_EQ(name, std::nullopt);
      continue;
    }
    // Every piece spans a mesh node; none of the ends is loose.
    std::string ids;
    for (std::size_t k = 0; k <= c.through.size(); ++k) ids += (k ? ", " : "") + std::to_string(kEdgeBeam + k);
    EXPECT_EQ(name, unsplit(ids));
  }
}

// The whole text: both findings, the surface's id, the advice for the
// mesher it uses; a long list names twenty ids and counts the rest.
TEST(MeshConnections, WarningTextNamesTheSurfaceAndCutsLongLists) {
  const std::string preamble =
      ". A member and a meshed surface act on each other only at nodes of the surface's mesh, so these members "
      "pass nothing to the surface there: a column under it carries none of its load, and an edge beam only what "
      "reaches its two ends. ";
  const std::string unstructured_advice =
      "To join a node inside the region, give the surface an opening of that node alone (an opening of one node "
      "cuts nothing and makes the node a point of the mesh); to join a node on the edge, list it in "
      "boundary_node_ids at its place along the loop. Split an edge member at nodes listed in boundary_node_ids, "
      "closer together than target_size when one is set: the mesh then adds no point between them.";
  const std::string structured_advice =
      "A Structured mesh takes its four corner nodes and no opening: put the node on a point of the grid (the "
      "mesh then uses the node), split the edge member at the grid points of its edge, or mesh the surface "
      "Unstructured and list the nodes there.";
  {
    Slab slab;
    slab.surface.id = 7;
    slab.surface.mesh = structured(11, 11);
    slab.column(kColumn, kTop, 3, 3, 3);
    slab.chain(4, 3, {});
    const auto warnings = slab.warnings();
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].code, "plate_surface_not_joined");
    EXPECT_EQ(warnings[0].message,
              "PlateSurface 7: " + loose("10") + "; " + unsplit("20") + preamble + structured_advice);
  }
  {
    // 25 columns in a slab of two triangles, ids 250 down to 226: listed
    // in ascending order, the first twenty.
    Slab slab;
    for (std::uint32_t k = 0; k < 25; ++k) slab.column(250 - k, 250 - k, 0.5 + 0.2 * k, 2.5, 3);
    const auto warnings = slab.warnings();
    ASSERT_EQ(warnings.size(), 1U);
    std::string first;
    for (std::uint32_t id = 226; id < 246; ++id) first += (id > 226 ? ", " : "") + std::to_string(id);
    EXPECT_EQ(warnings[0].message,
              "PlateSurface 1: " + loose(first + " and 5 more") + preamble + unstructured_advice);
  }
  const std::string held_nothing =
      "No member or plate element is joined to the supported nodes: their supports hold nothing, and their "
      "reactions are zero. ";
  {
    // Supported nodes alone: their own explanation before the advice.
    Slab slab;
    slab.surface.mesh = structured(11, 11);
    slab.supported(11, 3, 0, 3);
    slab.supported(kHeld, 3, 3, 3);
    const auto warnings = slab.warnings();
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].code, "plate_surface_not_joined");
    EXPECT_EQ(warnings[0].message,
              "PlateSurface 1: " + unheld("9, 11") +
                  ". A support holds a meshed surface only at nodes of the surface's mesh, and no member or plate "
                  "element is joined to these nodes: their supports hold nothing, and their reactions are zero. " +
                  structured_advice);
  }
  {
    // With members: the members' text, the supports' sentence before the
    // advice.
    Slab slab;
    slab.column(kColumn, kTop, 3, 3, 3);
    slab.supported(kHeld, 2.5, 2.5, 3);
    const auto warnings = slab.warnings();
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].message,
              "PlateSurface 1: " + loose("10") + "; " + unheld("9") + preamble + held_nothing + unstructured_advice);
  }
}

// A model without surfaces, or with a surface no refresh has meshed, gives
// nothing; one warning comes per surface that needs it.
TEST(MeshConnections, OneWarningPerMeshedSurface) {
  Slab slab;
  slab.column(kColumn, kTop, 3, 3, 3);
  EXPECT_TRUE(surface_join_warnings(slab.doc.model).empty());
  slab.doc.model.plate_surfaces = {slab.surface};
  EXPECT_TRUE(surface_join_warnings(slab.doc.model).empty());  // not meshed yet

  // A second slab at Z = 6 on its own corner nodes, and a column from the
  // first slab's centre to the second's: each surface names its own end.
  for (const Node& n : std::vector<Node>{test::node(41, 0, 0, 6), test::node(42, 6, 0, 6), test::node(43, 6, 6, 6),
                                         test::node(44, 0, 6, 6), test::node(45, 3, 3, 6)}) {
    slab.doc.model.nodes.push_back(n);
  }
  slab.doc.model.members.push_back(test::member(11, kTop, 45));
  PlateSurface upper = slab.surface;
  upper.id = 2;
  upper.boundary_node_ids = {41, 42, 43, 44};
  slab.doc.model.plate_surfaces = {slab.surface, upper};
  ASSERT_TRUE(refresh_plate_meshes(slab.doc));
  const auto warnings = surface_join_warnings(slab.doc.model);
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[0].message.substr(0, 16 + loose("10").size()), "PlateSurface 1: " + loose("10"));
  EXPECT_EQ(warnings[1].message.substr(0, 16 + loose("45").size()), "PlateSurface 2: " + loose("45"));
}

}  // namespace mesh_connections_test
}  // namespace keld::plates
