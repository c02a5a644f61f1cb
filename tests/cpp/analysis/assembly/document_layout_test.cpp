// The per-solve lookup context and the node-id check that guards the DOF
// numbering.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "support/builders.h"

namespace keld::assembly {
namespace document_layout_test {

using dof_layout::AssemblyContext;

using test::member;

// Every node sits at the origin, so these documents carry ids and connectivity only; a test that
// needs member directions must place its nodes itself. The ids go in exactly as listed, with
// repeats, gaps and zero kept, because those are what the id check is tested on.
KELD document(std::vector<std::uint32_t> node_ids, std::vector<Member> members = {},
              std::vector<PlateElement> plates = {}) {
  KELD doc;
  for (std::uint32_t id : node_ids) doc.model.nodes.push_back(Node{id, 0.0, 0.0, 0.0, {}});
  doc.model.members = std::move(members);
  doc.model.plate_elements = std::move(plates);
  return doc;
}

PlateElement plate(std::uint32_t id, std::vector<std::uint32_t> nodes) {
  PlateElement p;
  p.id = id;
  p.node_ids = std::move(nodes);
  return p;
}

// The whole message is compared, so the table also pins the order of the checks: node ids first,
// then members, then plates, and within a member the start before the end. Rows with two faults
// show it: nodes {1, 3} with a member to node 9 must report the missing node 2, not the member.
TEST(ValidateNodeIds, ReportsTheFirstProblemInOrder) {
  struct Case {
    const char* what;
    KELD doc;
    std::string expected;  // empty: passes
  };
  // With ids 1 and 4294967295 the first missing id is 2, so the answer does not depend on how
  // large the stray id is. A table sized by the largest id would need over four billion entries
  // for two nodes.
  const std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
  const std::vector<Case> cases = {
      {"sound", document({1, 2, 3}, {member(1, 1, 2), member(2, 2, 3)}, {plate(1, {1, 2, 3})}), ""},
      {"nodes in any order, one listed twice", document({3, 1, 2, 1}, {member(1, 3, 1)}), ""},
      {"nothing at all", document({}), ""},
      {"gap", document({1, 2, 4}), "Node ID 3 is missing. Node IDs must be consecutive starting from 1."},
      {"no node 1", document({2, 3}), "Node ID 1 is missing. Node IDs must be consecutive starting from 1."},
      {"a huge id", document({1, largest}),
       "Node ID 2 is missing. Node IDs must be consecutive starting from 1."},
      // Node n owns DOFs 7(n - 1) ...: id 0 has none, so it is refused
      // before any index is derived from it.
      {"node 0", document({0, 1, 2}, {member(1, 0, 1)}),
       "Node ID 0 is invalid. Node IDs must be consecutive starting from 1."},
      {"only node 0", document({0}), "Node ID 0 is invalid. Node IDs must be consecutive starting from 1."},
      {"member end beyond the nodes", document({1, 2, 3}, {member(2, 1, 2), member(7, 3, 9)}),
       "Member 7 references missing node ID 9."},
      {"both member nodes missing: the start", document({1, 2}, {member(4, 8, 9)}),
       "Member 4 references missing node ID 8."},
      {"member at node 0", document({1, 2}, {member(5, 2, 0)}), "Member 5 references missing node ID 0."},
      {"member without nodes", document({}, {member(3, 1, 2)}), "Member 3 references missing node ID 1."},
      {"gap before a bad member", document({1, 3}, {member(1, 1, 9)}),
       "Node ID 2 is missing. Node IDs must be consecutive starting from 1."},
      {"plate node", document({1, 2, 3}, {member(1, 1, 2)}, {plate(1, {1, 2, 3}), plate(4, {1, 12, 3})}),
       "Plate 4 references missing node ID 12."},
      {"bad member before a bad plate", document({1, 2}, {member(6, 1, 5)}, {plate(4, {1, 12})}),
       "Member 6 references missing node ID 5."},
  };
  for (const Case& c : cases) {
    const std::expected<void, std::string> result = validate_node_ids(c.doc);
    // error() may only be read when the result holds no value. The text streamed into EXPECT_TRUE
    // is evaluated only on failure, when there is an error to print, and the ASSERT in the other
    // branch leaves the test before error() is compared.
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), c.expected) << c.what;
    }
  }
}

// Before anything is solved, a member whose element needs local axes and
// has none is named; those whose own element refuses it, or needs no axes,
// are left to it.
TEST(CheckMemberAxes, NamesTheFirstMemberWhoseElementHasNoDirection) {
  // The offset fits the nodes of the frame below: node 2 at x = 2.0 moved by -2.0 lands on x = 0,
  // where node 1 is. With another position for node 2 the two ends would no longer meet.
  const auto joined = [](std::uint32_t id, MemberType type) {
    Member m = member(id, 1, 2, type);
    m.end_offset = MemberEndOffset{-2.0, 0.0, 0.0};  // the end work point onto node 1
    return m;
  };
  const auto frame = [](std::vector<Member> members, RigidStrategy strategy = RigidStrategy::RigidMember) {
    // Node 3 is finite itself, but the square of 1e300 overflows a double (largest about 1.8e308),
    // so a length computed from squares becomes infinite. At the 1e150 named in the message the
    // square is 1e300, which still fits.
    KELD doc = test::document({test::node(1), test::node(2, 2.0), test::node(3, 1e300), test::node(4, 0.0, 3.0)},
                              std::move(members));
    // The strategy decides whether a rigid link needs axes: the same joined member 6 is refused
    // under RigidMember and passes under LinearMpc.
    doc.analysis.options.rigid_strategy = strategy;
    return doc;
  };
  const std::string coincident =
      ": Start and end nodes are the same or too close to define a direction. Its work points, its nodes moved by "
      "its end offsets, lie within 1e-12 m of each other: a member needs two distinct ends.";
  const std::string too_large =
      ": the distance between its work points is not a finite number, so the member has no direction. Its node "
      "coordinates or end offsets are too large to compute with; keep them below 1e150 in size.";
  struct Case {
    const char* what;
    KELD doc;
    std::string expected;  // empty: passes
  };
  // The joined geometry recurs with the member type or strategy changed, so those alone decide the
  // outcome. A tie is checked like a beam here, while a truss or cable with meeting ends passes.
  const std::vector<Case> cases = {
      {"sound members", frame({member(1, 1, 2), member(2, 2, 4, MemberType::Truss)}), ""},
      {"offsets joining a beam's ends", frame({member(1, 1, 4), joined(5, MemberType::Normal)}),
       "Member 5 (Normal) from node 1 to node 2" + coincident},
      {"a stiff stand-in of a rigid link", frame({joined(6, MemberType::Rigid)}),
       "Member 6 (Rigid) from node 1 to node 2" + coincident},
      {"a rigid link as a constraint needs no axes", frame({joined(6, MemberType::Rigid)}, RigidStrategy::LinearMpc),
       ""},
      // Their stiffness refuses them with its own text.
      {"a truss and a cable whose ends meet", frame({joined(7, MemberType::Truss), joined(8, MemberType::Cable)}),
       ""},
      {"a beam too long to measure", frame({member(1, 1, 2), member(9, 3, 1)}),
       "Member 9 (Normal) from node 3 to node 1" + too_large},
      {"a tie too long to measure", frame({member(10, 1, 3, MemberType::Tension)}),
       "Member 10 (Tension) from node 1 to node 3" + too_large},
  };
  for (const Case& c : cases) {
    const std::expected<void, std::string> result = check_member_axes(c.doc);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), c.expected) << c.what;
    }
  }
}

TEST(AssemblyContext, MapsPointAtTheDocumentsRecordsTheLaterOneWinning) {
  KELD doc = document({1, 2, 3}, {member(1, 1, 2), member(2, 2, 3)});
  Model& m = doc.model;
  m.materials.resize(3);
  m.materials[0].id = 1;
  m.materials[1].id = 2;
  m.materials[2].id = 1;  // repeats id 1: the later one counts
  m.sections.resize(1);
  m.sections[0].id = 4;
  m.member_hinges.resize(2);
  m.member_hinges[0].id = 9;
  m.member_hinges[1].id = 8;
  m.nodal_supports.resize(1);
  m.nodal_supports[0].id = 5;

  // The maps hold addresses of the document's records, so the context is built after all the
  // vectors have their final size. Growing one of them afterwards could move its records and leave
  // the pointers dangling.
  const AssemblyContext ctx = assembly_context(doc);
  // Three material records share two ids, so two entries remain.
  EXPECT_EQ(ctx.materials_by_id.size(), 2U);
  EXPECT_EQ(ctx.materials_by_id.at(1), &m.materials[2]);
  EXPECT_EQ(ctx.materials_by_id.at(2), &m.materials[1]);
  EXPECT_EQ(ctx.sections_by_id.at(4), &m.sections[0]);
  EXPECT_EQ(ctx.hinges_by_id.at(9), &m.member_hinges[0]);
  EXPECT_EQ(ctx.hinges_by_id.at(8), &m.member_hinges[1]);
  EXPECT_EQ(ctx.supports_by_id.at(5), &m.nodal_supports[0]);
  ASSERT_EQ(ctx.nodes_by_id.size(), 3U);
  for (const Node& n : m.nodes) EXPECT_EQ(ctx.nodes_by_id.at(n.id), &n);
  EXPECT_EQ(ctx.layout, cached_layout(doc));
  // Three nodes with seven DOFs each.
  EXPECT_EQ(ctx.layout->number_of_dofs(), 21U);

  // The mapped values are pointers, so equality here means the same records, not merely equal
  // contents.
  const dof_layout::LookupMaps maps = build_lookup_maps(doc);
  EXPECT_EQ(maps.materials_by_id, ctx.materials_by_id);
  EXPECT_EQ(node_map(doc), ctx.nodes_by_id);

  // The node map serves the member's work points.
  m.nodes[1].x = 2.5;
  // The context is not rebuilt after the move, yet the new x is seen because the map points at the
  // node itself. Member index 1 starts at node 2 and has no offset, so its work point is the
  // node's position.
  EXPECT_EQ(m.members[1].work_point_start(ctx.nodes_by_id), (Vec3{2.5, 0.0, 0.0}));
}

TEST(AssemblyContext, KeepsTheLayoutItWasBuiltWith) {
  KELD doc = document({1, 2, 3}, {member(1, 1, 3)});
  const AssemblyContext before = assembly_context(doc);
  // The member split at node 2.
  doc.model.members = {member(1, 1, 2), member(2, 2, 3)};
  const AssemblyContext after = assembly_context(doc);
  // The nodes are unchanged, so the new connectivity alone must give a new layout.
  EXPECT_NE(before.layout, after.layout);
  // Read after the second context was built: the first still holds its one-member layout, although
  // the cache now answers with the two-member one.
  EXPECT_EQ(before.layout->key().member_count, 1U);
  EXPECT_EQ(after.layout->key().member_count, 2U);
  EXPECT_EQ(after.layout, cached_layout(doc));
}

// The members other than rigid links meeting a node, in model order, each
// once; unknown or huge ids (not yet refused when a context is built) cost
// nothing, and a link (member 15) is not among them.
TEST(AssemblyContext, NonRigidMembersAtANodeInModelOrder) {
  const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
  KELD doc = document({1, 2, 3},
                      {member(10, 2, 3), member(11, 1, 2), member(12, 3, 3), member(13, 2, 1),
                       member(14, 3, huge), member(15, 1, 3)});
  // This must hit member 15, the last in the list. It joins nodes 1 and 3, so index 5 would appear
  // at both if links were counted.
  doc.model.members.back().member_type = MemberType::Rigid;
  const AssemblyContext context = assembly_context(doc);
  // The values are positions in the model's member list, not member ids: 0 stands for member 10.
  // They are copied into a vector so that whole lists can be compared.
  const auto at = [&](std::uint32_t node) {
    const auto indices = context.non_rigid_members_at(node);
    return std::vector<std::uint32_t>(indices.begin(), indices.end());
  };
  EXPECT_EQ(at(1), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(at(2), (std::vector<std::uint32_t>{0, 1, 3}));
  // Member 12 (index 2) has both ends at node 3 and is still listed once.
  EXPECT_EQ(at(3), (std::vector<std::uint32_t>{0, 2, 4}));
  // No node has this id, but member 14 names it as its end and is found under it.
  EXPECT_EQ(at(huge), (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(at(4).empty());
  // Id 0 must give an empty list too; an unsigned index formed as id - 1 would wrap round to the
  // largest value.
  EXPECT_TRUE(at(0).empty());
}

}  // namespace document_layout_test
}  // namespace keld::assembly
