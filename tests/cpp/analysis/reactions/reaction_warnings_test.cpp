// The two reaction warnings, their texts byte for byte, and the model
// situations that do and do not raise them.
#include "analysis/reactions/reaction_warnings.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support/builders.h"

namespace keld::reactions {
namespace reaction_warnings_test {

using test::document;
using test::member;
using test::node;

std::string rigid_text(const std::string& groups) {
  return "Supported nodes are joined by rigid members, and the force a rigid link carries between them is not a "
         "member result, so their held reactions cannot be told apart where statics leaves them open. Each "
         "group's held reactions are reported at " +
         groups +
         ": the other nodes of a group report only what its first node cannot hold, such as the forces of a "
         "couple about an axis that node lets turn, and the first node reports the rest. A spring support in "
         "such a group still reports its own k\u00b7u.";
}

std::string truss_text(const std::string& lines) {
  return "Hinge translations are set on a truss, tie or strut (" + lines +
         "). These members carry axial force only, so the engine applies each such spring from the node to the "
         "ground, not between the member and its node. Its force is no support's reaction: the reactions miss the "
         "load by its share, and past 1 % of the load the result is refused as a mechanism. Model a flexible "
         "connection on a Normal member, and a restraint as a spring support.";
}

NodalSupport support(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  return s;
}

// A result whose reaction nodes report `forces` (fx, fy, fz, mx, my, mz).
Results reporting(const std::vector<std::pair<std::uint32_t, std::array<double, 6>>>& forces) {
  Results r;
  for (const auto& [id, f] : forces) {
    ReactionNodeResult node_result;
    node_result.nodal_forces = NodeForces{f[0], f[1], f[2], f[3], f[4], f[5], 0.0};
    r.reaction_nodes.emplace(id, node_result);
  }
  return r;
}

NodalSupport holding_out_of_plane(std::uint32_t id) {
  NodalSupport s = support(id);
  s.x = test::condition(SupportConditionType::Free);
  s.y = test::condition(SupportConditionType::Free);
  s.rz = test::condition(SupportConditionType::Free);
  return s;
}

TEST(ReactionWarnings, RigidSupportsCombinedWhereStaticsLeavesTheShareOpen) {
  // Group 1: nodes 1-2 along X, both fully held (master 1). Group 2:
  // 3-4-7-9 with 3, 7 and 9 supported; 3 is reached by an elastic member,
  // so it is master.
  KELD doc = document({node(1), node(2, 1.0), node(3, 0.0, 5.0), node(4, 1.0, 5.0), node(5, 0.0, 9.0),
                       node(6, 0.0, 12.0), node(7, 2.0, 5.0), node(8, 3.0, 9.0), node(9, 3.0, 5.0)},
                      {member(1, 1, 2, MemberType::Rigid), member(2, 3, 4, MemberType::Rigid),
                       member(3, 4, 7, MemberType::Rigid), member(4, 7, 9, MemberType::Rigid), member(5, 5, 3)});
  doc.model.nodal_supports = {support(1)};
  for (const std::uint32_t id : {1, 2, 3, 7, 9}) doc.model.nodes[id - 1].nodal_support = 1;
  const SupportGroups groups = SupportGroups::of(doc.model);

  // A pull along link 1 kept whole at its master, and a load down on group
  // 2 kept at its master: both lumped where the other supports hold it too.
  const auto both = groups.rigid_supports_combined_warning(
      reporting({{1, {-5.0, 0, 0, 0, 0, 0}}, {2, {}}, {3, {0, 10.0, 0, 0, 0, 0}}, {7, {}}, {9, {}}}));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->code, "rigid_supports_combined");
  EXPECT_EQ(both->message, rigid_text("node 1 (with 2); node 3 (with 7, 9)"));
  // The same loads shared evenly leave nothing that depends on the rule.
  const auto even = groups.rigid_supports_combined_warning(
      reporting({{1, {-2.5, 0, 0, 0, 0, 0}}, {2, {-2.5, 0, 0, 0, 0, 0}}, {3, {}}, {7, {}}, {9, {}}}));
  EXPECT_FALSE(even.has_value());
  // Round-off beside the result's largest reaction names nothing, in N or
  // in kN alike.
  for (const double unit : {1.0, 1e-3}) {
    const auto quiet = groups.rigid_supports_combined_warning(
        reporting({{1, {2e-12 * unit, 0, 0, 0, 0, 0}}, {2, {}}, {5, {0, 1e4 * unit, 0, 0, 0, 0}}}));
    EXPECT_FALSE(quiet.has_value()) << unit;
  }

  // One supported node per group: nothing to lump.
  doc.model.nodes[1].nodal_support.reset();
  doc.model.nodes[6].nodal_support.reset();
  doc.model.nodes[8].nodal_support.reset();
  EXPECT_FALSE(SupportGroups::of(doc.model)
                   .rigid_supports_combined_warning(reporting({{1, {-5.0, 0, 0, 0, 0, 0}}, {3, {0, 1, 0, 0, 0, 0}}}))
                   .has_value());

  // A rigid graph that cannot be built raises nothing here.
  doc.model.nodes[1].nodal_support = 1;
  doc.model.nodes[1].x = 0.0;  // member 1 of zero length
  EXPECT_FALSE(SupportGroups::of(doc.model)
                   .rigid_supports_combined_warning(reporting({{1, {-5.0, 0, 0, 0, 0, 0}}, {2, {}}}))
                   .has_value());
}

TEST(ReactionWarnings, RigidSupportsCombinedNeitherOutOfPlaneNorOverAHingedLink) {
  // A 4 m link pinned at node 1 (RZ free) and held out of plane at its top
  // node 2, as a planar model holds every node: its in-plane reactions are
  // the foot's alone, and the out-of-plane ones, held at both ends, carry
  // nothing under loads in the plane.
  KELD doc = document({node(1), node(2, 0.0, 4.0)}, {member(1, 1, 2, MemberType::Rigid)});
  NodalSupport pin = support(1);
  pin.rz = test::condition(SupportConditionType::Free);
  doc.model.nodal_supports = {pin, holding_out_of_plane(2)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  const Results planar = reporting({{1, {10.0, 1000.0, 1e-13, 0, 0, 0}}, {2, {0, 0, -1e-13, 0, 0, 0}}});
  EXPECT_FALSE(SupportGroups::of(doc.model).rigid_supports_combined_warning(planar).has_value());
  // Out of plane, the foot's Z and the top's RX hold the same freedoms:
  // a force across the plane kept at the foot is lumped.
  const Results across = reporting({{1, {0, 0, 3.0, 0, 0, 0}}, {2, {}}});
  EXPECT_TRUE(SupportGroups::of(doc.model).rigid_supports_combined_warning(across).has_value());

  // A link with a hinge joins no group, whatever its reactions.
  MemberHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_mz = 0.0;
  doc.model.member_hinges = {hinge};
  doc.model.members[0].end_hinge = 1;
  EXPECT_FALSE(SupportGroups::of(doc.model).rigid_supports_combined_warning(across).has_value());
}

struct TrussCase {
  const char* what;
  MemberType type;
  std::optional<double> release_vy;  // start hinge, translation vy
  std::optional<SupportCondition> start_y;  // Y condition of the start node's support; none: node unsupported
  bool start_fully_fixed;                  // the start node's support holds X, Y, Z (absent components)
  const char* expected_lines;              // nullptr: no message
};

SupportCondition cond(SupportConditionType t, std::optional<double> k = std::nullopt) {
  SupportCondition c;
  c.condition_type = t;
  c.stiffness = k;
  return c;
}

TEST(ReactionWarnings, TrussHingeSpringsGrounded) {
  const std::vector<TrussCase> cases{
      {"truss, spring hinge, free start node", MemberType::Truss, 1.0e6, std::nullopt, false, "member 1 at node 1"},
      {"truss, spring hinge, start node fixed", MemberType::Truss, 1.0e6, std::nullopt, true, nullptr},
      {"fixed Y condition", MemberType::Compression, 1.0e6, cond(SupportConditionType::Fixed), true, nullptr},
      {"spring support counts as not grounded", MemberType::Truss, 1.0e6,
       cond(SupportConditionType::Spring, 5.0), true, "member 1 at node 1"},
      {"free support component", MemberType::Tension, 1.0e6, cond(SupportConditionType::Free), true,
       "member 1 at node 1"},
      {"normal member", MemberType::Normal, 1.0e6, std::nullopt, false, nullptr},
      {"free release, no stiffness", MemberType::Tension, 0.0, std::nullopt, false, nullptr},
      {"no release", MemberType::Truss, std::nullopt, std::nullopt, false, nullptr},
  };
  for (const TrussCase& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = document({node(1), node(2, 3.0)}, {member(1, 1, 2, c.type)});
    MemberHinge hinge;
    hinge.id = 1;
    hinge.translational_release_vy = c.release_vy;
    doc.model.member_hinges = {hinge};
    doc.model.members[0].start_hinge = 1;
    if (c.start_fully_fixed) {
      NodalSupport s = support(1);
      s.y = c.start_y;
      doc.model.nodal_supports = {s};
      doc.model.nodes[0].nodal_support = 1;
    }
    const auto message = truss_hinge_springs_grounded_warning(doc.model);
    if (c.expected_lines == nullptr) {
      EXPECT_FALSE(message.has_value());
      continue;
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->code, "truss_hinge_springs_grounded");
    EXPECT_EQ(message->message, truss_text(c.expected_lines));
  }
}

// Lines keep member order, start end before end end; a support id that names
// no support is not grounded.
TEST(ReactionWarnings, TrussHingeLinesInMemberOrder) {
  KELD doc = document({node(1), node(2, 3.0), node(3, 6.0)},
                      {member(4, 2, 3, MemberType::Truss), member(2, 1, 2, MemberType::Tension)});
  MemberHinge hinge;
  hinge.id = 7;
  hinge.translational_release_vz = 2.0e5;
  doc.model.member_hinges = {hinge};
  for (Member& m : doc.model.members) m.start_hinge = m.end_hinge = 7;
  doc.model.nodal_supports = {support(1)};
  doc.model.nodes[2].nodal_support = 1;  // node 3 grounded
  doc.model.nodes[0].nodal_support = 5;  // undefined: node 1 not grounded
  const auto message = truss_hinge_springs_grounded_warning(doc.model);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->message, truss_text("member 4 at node 2, member 2 at node 1, member 2 at node 2"));
}

}  // namespace reaction_warnings_test
}  // namespace keld::reactions
