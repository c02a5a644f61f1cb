/*
 * Checks the refresh that turns a document's surface loads and self weight into line loads on
 * members, stored per load case. The helpers build a small frame, panel loads and a leftover line
 * load, and each test changes the document, runs the refresh and reads the lists back from it. The
 * lists are rebuilt from scratch, so the tests plant old entries to see whether they are replaced
 * or kept. Cases are handled in list order, and the first failure ends the run with a text that
 * names the case.
 */
#include "analysis/loads/load_expansion.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::loads {
namespace load_expansion_test {

LoadCase load_case(std::uint32_t id) {
  LoadCase c;
  c.id = id;
  c.name = "LC" + std::to_string(id);
  return c;
}

// The panel is horizontal, 6 m by 4 m, at height y. The default of 3 puts it in the plane of the
// two beams of the frame; another height takes it away from them.
SurfaceLoad panel_load(std::uint32_t id, double y = 3.0) {
  SurfaceLoad s;
  s.id = id;
  s.polygon = {{0, y, 0}, {6, y, 0}, {6, y, 4}, {0, y, 4}};
  s.magnitude = 1.0e3;
  s.direction = {0.0, -1.0, 0.0};
  return s;
}

// Two beams along X at Y = 3 (Z = 0 and 4) and one vertical column.
KELD frame() {
  // Member 3 only touches the plane Y = 3 with its top end, so a panel there loads members 1 and 2
  // and gives two lines, not three.
  KELD doc = test::document({test::node(1, 0, 3, 0), test::node(2, 6, 3, 0), test::node(3, 0, 3, 4),
                             test::node(4, 6, 3, 4), test::node(5, 0, 0, 0)},
                            {test::member(1, 1, 2), test::member(2, 3, 4), test::member(3, 5, 1)});
  doc.model.sections[0].area = 0.01;  // steel of 7850 kg/m³
  return doc;
}

// No load of these tests has the id 99, so an entry that survives a refresh is recognised at once.
DistributedLoad stale() {
  DistributedLoad l;
  l.id = 99;
  l.member = 1;
  l.magnitude = 1.0;
  return l;
}

void enable_self_weight(KELD& doc, std::uint32_t case_id) {
  doc.analysis.options.enable_self_weight = true;
  // The length of 2 and the negative factor are deliberate: the resulting lines must still have
  // the unit direction (0, -1, 0) and a positive magnitude.
  doc.analysis.options.gravity_direction = {0.0, -2.0, 0.0};
  doc.analysis.options.gravity_factor = -9.81;
  doc.analysis.options.self_weight_load_case_id = case_id;
}

TEST(LoadExpansion, EachCaseGetsTheLinesOfItsSurfaceLoadsInOrderAndNothingElse) {
  KELD doc = frame();
  LoadCase c1 = load_case(1);
  c1.surface_loads = {panel_load(4), panel_load(5)};
  c1.expanded_distributed_loads = {stale()};
  LoadCase c2 = load_case(2);
  // Case 2 has no surface loads, yet its old entry must go: a case with nothing to expand ends
  // with an empty list.
  c2.expanded_distributed_loads = {stale()};
  doc.analysis.load_cases = {c1, c2};
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());
  const auto& lines = doc.analysis.load_cases[0].expanded_distributed_loads;
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0].id, 4U);
  EXPECT_EQ(lines[1].id, 4U);
  EXPECT_EQ(lines[2].id, 5U);
  EXPECT_EQ(lines[3].id, 5U);
  // Each beam takes half the 4 m width: 1.0e3 × 2 m = 2.0e3 per metre. Over 6 m and two beams that
  // is 24e3, the panel's 1.0e3 × 24 m².
  EXPECT_DOUBLE_EQ(lines[0].magnitude, 2.0e3);  // strips of 2 m
  EXPECT_TRUE(doc.analysis.load_cases[1].expanded_distributed_loads.empty());
}

TEST(LoadExpansion, SelfWeightFromSectionAndMaterialOrFromTheMembersWeight) {
  KELD doc = frame();
  // The id 3 sits at index 1, so the self weight has to be found by case id and not by position.
  doc.analysis.load_cases = {load_case(1), load_case(3)};
  enable_self_weight(doc, 3);
  // A weight set on the member is taken as its load per length and replaces the value from section
  // and material.
  doc.model.members[1].weight = 500.0;
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());
  EXPECT_TRUE(doc.analysis.load_cases[0].expanded_distributed_loads.empty());
  const auto& weights = doc.analysis.load_cases[1].expanded_distributed_loads;
  ASSERT_EQ(weights.size(), 3U);
  // Members 1 and 3 give 7850 × 0.01 × 9.81 = 770.085 per metre.
  const std::array<double, 3> magnitudes{770.085, 500.0, 770.085};
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Self-weight lines carry id 0, which tells them apart from lines that bear the id of their
    // surface load.
    EXPECT_EQ(weights[i].id, 0U);
    EXPECT_EQ(weights[i].member, i + 1);
    EXPECT_NEAR(weights[i].magnitude, magnitudes[i], 1e-9 * magnitudes[i]);
    EXPECT_EQ(weights[i].end_magnitude, weights[i].magnitude);
    EXPECT_EQ(weights[i].direction, (std::array<double, 3>{0.0, -1.0, 0.0}));
    EXPECT_EQ(weights[i].start_frac, 0.0);
    EXPECT_EQ(weights[i].end_frac, 1.0);
  }
}

TEST(LoadExpansion, SelfWeightByMemberTypeAndSettings) {
  struct Case {
    const char* name;
    MemberType type;
    // Lambdas without captures convert to this plain function pointer.
    void (*change)(KELD&);
    bool loaded;
  };
  const std::vector<Case> cases{
      {"normal", MemberType::Normal, [](KELD&) {}, true},
      {"truss", MemberType::Truss, [](KELD&) {}, true},
      {"tension", MemberType::Tension, [](KELD&) {}, true},
      {"compression", MemberType::Compression, [](KELD&) {}, true},
      {"rigid", MemberType::Rigid, [](KELD&) {}, false},
      {"cable", MemberType::Cable, [](KELD&) {}, false},
      {"gravity factor 0", MemberType::Normal, [](KELD& d) { d.analysis.options.gravity_factor = 0.0; }, false},
      {"no gravity direction", MemberType::Normal,
       [](KELD& d) { d.analysis.options.gravity_direction = {0.0, 0.0, 0.0}; }, false},
      {"disabled", MemberType::Normal, [](KELD& d) { d.analysis.options.enable_self_weight = false; }, false},
      {"no case id", MemberType::Normal, [](KELD& d) { d.analysis.options.self_weight_load_case_id.reset(); },
       false},
      {"case id of no case", MemberType::Normal, [](KELD& d) { d.analysis.options.self_weight_load_case_id = 8; },
       false},
      {"no material", MemberType::Normal, [](KELD& d) { d.model.materials.clear(); }, false},
      {"zero density", MemberType::Normal, [](KELD& d) { d.model.materials[0].density = 0.0; }, false},
  };
  // Every row must succeed: a missing material, case or direction means no self weight, not an
  // error.
  for (const Case& c : cases) {
    KELD doc = test::document({test::node(1), test::node(2, 3.0)}, {test::member(1, 1, 2, c.type)});
    doc.analysis.load_cases = {load_case(3)};
    enable_self_weight(doc, 3);
    // The change has to follow the enabling, or the settings it alters would be overwritten.
    c.change(doc);
    ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value()) << c.name;
    EXPECT_EQ(doc.analysis.load_cases[0].expanded_distributed_loads.size(), c.loaded ? 1U : 0U) << c.name;
  }
}

TEST(LoadExpansion, RepeatedCallsGiveTheSameLists) {
  KELD doc = frame();
  LoadCase c = load_case(3);
  c.surface_loads = {panel_load(4)};
  doc.analysis.load_cases = {c};
  enable_self_weight(doc, 3);
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());
  // A copy, since the second refresh rewrites the list in the document.
  const std::vector<DistributedLoad> once = doc.analysis.load_cases[0].expanded_distributed_loads;
  // Two lines from the panel and three of self weight.
  EXPECT_EQ(once.size(), 2U + 3U);
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());
  EXPECT_EQ(doc.analysis.load_cases[0].expanded_distributed_loads, once);
}

TEST(LoadExpansion, AnErrorKeepsTheListsOfTheFailingCaseAndThoseAfterIt) {
  KELD doc = frame();
  // Self weight goes to case 1, which expands without error. Its absence afterwards shows that it
  // is added only once all cases have been expanded; otherwise case 1 would hold 2 + 3 lines.
  enable_self_weight(doc, 1);
  LoadCase c1 = load_case(1);
  c1.surface_loads = {panel_load(4)};
  c1.expanded_distributed_loads = {stale()};
  LoadCase c2 = load_case(2);
  c2.surface_loads = {panel_load(6, 50.0)};  // a plane without members
  c2.expanded_distributed_loads = {stale()};
  // Without surface loads this case would be emptied if the run reached it, so its kept entry
  // shows that the run stopped at case 2.
  LoadCase c3 = load_case(3);
  c3.expanded_distributed_loads = {stale()};
  doc.analysis.load_cases = {c1, c2, c3};
  const auto result = refresh_surface_load_expansions(doc);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Load case 2 'LC2': SurfaceLoad 6 does not overlap any coplanar members.");
  // Case 1 has its new lines and no self weight; cases 2 and 3 their old lists.
  ASSERT_EQ(doc.analysis.load_cases[0].expanded_distributed_loads.size(), 2U);
  EXPECT_EQ(doc.analysis.load_cases[0].expanded_distributed_loads[0].id, 4U);
  EXPECT_EQ(doc.analysis.load_cases[1].expanded_distributed_loads, std::vector<DistributedLoad>{stale()});
  EXPECT_EQ(doc.analysis.load_cases[2].expanded_distributed_loads, std::vector<DistributedLoad>{stale()});
}

// A surface load that covers a plate acts on the plates only: the members
// in its plane get nothing of it.
TEST(LoadExpansion, SurfaceLoadsCoveringPlatesAreNotHandedToTheMembers) {
  KELD doc = frame();
  PlateElement plate;
  plate.id = 7;
  // The corners go round the rectangle; in the order 1, 2, 3, 4 the outline would cross itself.
  plate.node_ids = {1, 2, 4, 3};
  plate.material = 1;
  plate.thickness = 0.2;
  doc.model.plate_elements.push_back(plate);
  LoadCase on_plate = load_case(1);
  on_plate.surface_loads = {panel_load(4)};
  LoadCase plain = load_case(2);
  plain.expanded_distributed_loads = {stale()};
  doc.analysis.load_cases = {on_plate, plain};
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());
  EXPECT_TRUE(doc.analysis.load_cases[0].expanded_distributed_loads.empty());
  EXPECT_TRUE(doc.analysis.load_cases[1].expanded_distributed_loads.empty());
  // Without the plate the same load goes to the two beams in its plane.
  KELD without = doc.clone();
  without.model.plate_elements.clear();
  ASSERT_TRUE(refresh_surface_load_expansions(without).has_value());
  EXPECT_FALSE(without.analysis.load_cases[0].expanded_distributed_loads.empty());

  // A degenerate polygon fails the matching with its text.
  doc.analysis.load_cases[1].surface_loads = {panel_load(5)};
  // Three points on one line enclose no area. Case 1 still passes first, so the error names case
  // 2.
  doc.analysis.load_cases[1].surface_loads[0].polygon = {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}};
  const auto result = refresh_surface_load_expansions(doc);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Load case 2 'LC2': SurfaceLoad 5: SurfaceLoad polygon is degenerate.");
}

}  // namespace load_expansion_test
}  // namespace keld::loads
