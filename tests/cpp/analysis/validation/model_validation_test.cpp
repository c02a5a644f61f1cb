// Model validation: the rules on ids, references, materials, sections,
// members, loads, combinations and imperfections, their exact texts, the
// order in which they are reported and the joined failure text.
#include "analysis/validation/model_validation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/validation/validation_fixture.h"
#include "support/builders.h"

namespace keld::validation {
namespace model_validation_test {

using test::messages_of;
using test::valid_frame;

// NaN fails every ordered comparison, so a rule written as "reject when value <= 0" would let it
// through. The tables below use it to hold the rules to a finiteness test as well. The expected
// texts spell it NaN, and infinity as inf or -inf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of a table test: mutate edits a fresh valid frame in place, and expected is the complete
// list of messages in report order. An empty list therefore states that the edited document must
// still pass.
struct Case {
  const char* what;
  std::function<void(KELD&)> mutate;
  std::vector<std::string> expected;
};

// Each case gets its own valid_frame(), so an edit cannot leak into the next one. The whole vector
// is compared, so an extra, missing or reordered message fails the case. The trace puts the case's
// text in the failure output, and EXPECT_EQ lets the remaining cases run.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = valid_frame();
    c.mutate(doc);
    EXPECT_EQ(messages_of(doc), c.expected);
  }
}

// Gives ids 1 to count - 1 and then last_id, count nodes in total. nodes_numbered(2000, 20000)
// holds 1 to 1999 and 20000, so the first gap is 2000. The last node sits at x = -1, away from the
// others at x = 1, 2 and so on. A count of 0 still yields the one node last_id.
std::vector<Node> nodes_numbered(std::uint32_t count, std::uint32_t last_id) {
  std::vector<Node> nodes;
  for (std::uint32_t i = 1; i < count; ++i) nodes.push_back(test::node(i, i, 0, 0));
  nodes.push_back(test::node(last_id, -1, 0, 0));
  return nodes;
}

TEST(ModelValidation, ValidDocumentsPass) {
  EXPECT_TRUE(validate_model(valid_frame()).has_value());
  EXPECT_TRUE(validate_model(KELD{}).has_value()) << "an empty model has no largest node id to bound";
}

// The entire text is compared: a header with the number of problems, then one " - " line per
// problem, with no newline after the last. The material comes before the member because the
// materials are checked first, not because of the order of the edits here.
TEST(ModelValidation, FailureTextListsEveryProblemOnItsOwnLine) {
  KELD doc = valid_frame();
  doc.model.materials[0].density = -1;
  doc.model.members[0].section = 9;
  const auto result = validate_model(doc);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Model validation failed with 2 error(s):\n"
            " - material 1 has density = -1: must be a finite value of zero or more\n"
            " - member 1 references missing section 9");
}

// Covers the checks that come first: schema version, repeated ids, then the numbering of the
// nodes. Where the bound on the largest node id is exceeded, the gap below it is not reported too,
// so those cases expect one message even though node 1 or node 2000 is also missing.
TEST(ModelValidation, SchemaDuplicatesAndNodeIds) {
  run({
      {"schema 4 is reported with the rest",
       [](KELD& d) {
         // A version above 3 does not stop the validation: the missing section of member 2 must
         // still appear after it.
         d.schema_version = 4;
         d.model.members[1].section = 7;
       },
       {"schema_version 4 is newer than this solver supports (3); solve it with a newer KELD engine",
        "member 2 references missing section 7"}},
      {"three nodes of one id are one repeat",
       [](KELD& d) {
         // The frame already has a node 5, so these two make three of that id. A repeated id is
         // named once, however many extra copies there are.
         d.model.nodes.push_back(test::node(5, 1, 1, 1));
         d.model.nodes.push_back(test::node(5, 2, 2, 2));
       },
       {"duplicate node id 5"}},
      {"kinds in their fixed order, whatever the document order",
       [](KELD& d) {
         // The copies are pushed in a different order from the one expected below, so the test
         // fails if the report follows the edits. Copying existing entries keeps their contents
         // valid and leaves the repeated id as the sole problem. Pushing an element of the same
         // vector is allowed by the standard library even when the vector reallocates.
         d.analysis.load_combinations.push_back(d.analysis.load_combinations[1]);
         d.analysis.load_cases.push_back(d.analysis.load_cases[0]);
         d.model.nodal_supports.push_back(d.model.nodal_supports[1]);
         d.model.member_hinges.push_back(d.model.member_hinges[0]);
         d.model.sections.push_back(d.model.sections[0]);
         d.model.members.push_back(d.model.members[2]);
         d.model.materials.push_back(d.model.materials[0]);
         d.model.member_sets.push_back(d.model.member_sets[0]);
         d.model.nodes.push_back(d.model.nodes[3]);
         // Each releases a rotation, so only the repeated id is at fault.
         d.model.scissor_hinges = {ScissorHinge{}, ScissorHinge{}};
         for (ScissorHinge& h : d.model.scissor_hinges) {
           h.id = 8;
           h.rotational_release_z = 0.0;
         }
         // Default surfaces would also fail the plate rules, so both get a material that exists
         // and a positive thickness. That leaves the shared id 2 as their one message.
         d.model.plate_surfaces = {PlateSurface{}, PlateSurface{}};
         for (PlateSurface& s : d.model.plate_surfaces) {
           s.id = 2;
           s.material = 1;
           s.thickness = 0.2;
         }
       },
       {"duplicate node id 4", "duplicate member id 3", "duplicate section id 1", "duplicate material id 1",
        "duplicate member hinge id 1", "duplicate scissor hinge id 8", "duplicate nodal support id 2",
        "duplicate member set id 1", "duplicate plate surface id 2", "duplicate load case id 1",
        "duplicate load combination id 2"}},
      {"one node at 10001 is within the bound max(10, 10001), so only its gap is reported",
       [](KELD& d) {
         // Starting from an empty document makes the node count exactly 1, which the bound depends
         // on. The frame's six nodes would change both the limit and the gap that is reported.
         d = KELD{};
         d.model.nodes = {test::node(10001)};
       },
       {"Node ID 1 is missing. Node IDs must be consecutive starting from 1."}},
      {"one node at 10002 is beyond it",
       [](KELD& d) {
         d = KELD{};
         // One past the limit for a single node. The DOF figure in the text is seven per id up to
         // the largest: 10002 * 7 = 70014, although just one node exists.
         d.model.nodes = {test::node(10002)};
       },
       {"node ids must be reasonably contiguous: max node id 10002 with only 1 nodes would allocate 70014 DOFs; "
        "renumber nodes"}},
      {"2000 nodes may reach id 20000, with a gap",
       [](KELD& d) {
         d = KELD{};
         // With 2000 nodes the limit has grown to ten ids per node, 2000 * 10 = 20000, which is
         // above the 10001 that a single node is allowed. Id 20000 is thus accepted, and the gap
         // at 2000 is what remains to report.
         d.model.nodes = nodes_numbered(2000, 20000);
       },
       {"Node ID 2000 is missing. Node IDs must be consecutive starting from 1."}},
      {"but not 20001",
       [](KELD& d) {
         d = KELD{};
         // One id beyond the limit of 20000; the text then gives 20001 * 7 = 140007 DOFs.
         d.model.nodes = nodes_numbered(2000, 20001);
       },
       {"node ids must be reasonably contiguous: max node id 20001 with only 2000 nodes would allocate 140007 "
        "DOFs; renumber nodes"}},
      {"the largest id is bounded in 64 bits",
       [](KELD& d) {
         d = KELD{};
         // The product 4294967295 * 7 = 30064771065 does not fit in 32 bits, where it would wrap
         // to 4294967289. The expected text holds the check to 64-bit arithmetic.
         d.model.nodes = {test::node(std::numeric_limits<std::uint32_t>::max())};
       },
       {"node ids must be reasonably contiguous: max node id 4294967295 with only 1 nodes would allocate "
        "30064771065 DOFs; renumber nodes"}},
      {"node id 0 has no place in the DOF layout",
       [](KELD& d) {
         // Two nodes of id 0 give one repeat and one "start at 1" message, not one for each node.
         // Member 7 starts at node 0 and draws no missing-node message, since a node of that id
         // does exist. Ids 1 to 6 are complete, so there is no gap either.
         d.model.nodes.push_back(test::node(0, 3, 3, 3));
         d.model.nodes.push_back(test::node(0, 4, 4, 4));
         d.model.members.push_back(test::member(7, 0, 6));
       },
       {"duplicate node id 0", "node 0: node ids start at 1; renumber nodes"}},
      {"the first gap in 1 ... the largest id, in the solves' words; repeats and order do not matter",
       [](KELD& d) {
         // The ids are now 1 to 6, 10, 8 and 8. Both 7 and 9 are missing, but the first gap alone
         // is reported, and neither the repeated 8 nor its place after 10 changes which one that
         // is.
         d.model.nodes.push_back(test::node(10, 9, 9, 9));
         d.model.nodes.push_back(test::node(8, 9, 9, 9));
         d.model.nodes.push_back(test::node(8, 9, 9, 9));
       },
       {"duplicate node id 8", "Node ID 7 is missing. Node IDs must be consecutive starting from 1."}},
      {"node 0 beside a gap: both",
       [](KELD& d) {
         // A node 0 does not stand in for the search for gaps, which starts at 1: ids 0 to 6 and 8
         // give the node 0 message and then the gap at 7.
         d.model.nodes.push_back(test::node(0, 9, 9, 9));
         d.model.nodes.push_back(test::node(8, 9, 9, 9));
       },
       {"node 0: node ids start at 1; renumber nodes",
        "Node ID 7 is missing. Node IDs must be consecutive starting from 1."}},
      {"plate element ids may repeat: each element is solved, and the solve warns whose results are kept",
       [](KELD& d) {
         // Three elements share id 4, and each has existing nodes, an existing material and a
         // usable thickness. The empty expectation therefore shows that the repeat by itself is
         // accepted, unlike repeats among the kinds listed further up.
         for (const std::uint32_t id : {4U, 4U, 4U, 5U}) {
           PlateElement p;
           p.id = id;
           p.node_ids = {1, 2, 3};
           p.material = 1;
           p.thickness = 0.2;
           d.model.plate_elements.push_back(p);
         }
       },
       {}},
  });
}

// With self weight enabled and no case named for it, a load case is created with the id after the
// largest existing one, and combinations may refer to it in advance. The frame itself relies on
// this: it has cases 1 and 2, and its first combination uses case 3.
TEST(ModelValidation, ImpliedSelfWeightCase) {
  // Cases 1 and 4: the created case is 5.
  const auto with_cases_1_and_4 = [](KELD& d, std::uint32_t named) {
    // Renumbering the second case to 4 leaves ids 1 and 4. This separates "largest id plus one",
    // which is 5, from "number of cases plus one", which would be 3, and from the first free id,
    // 2.
    d.analysis.load_cases[1].id = 4;
    d.analysis.load_combinations = {LoadCombination{}};
    d.analysis.load_combinations[0].id = 1;
    d.analysis.load_combinations[0].load_case_factors = {{1, 1.0}, {4, 1.0}, {named, 1.0}};
    // The frame's result requests and imperfection cases are dropped along with its combinations,
    // so that the one new combination is what each of these cases tests.
    d.analysis.options.result_requests.reset();
    d.analysis.imperfection_cases.clear();
  };
  run({
      {"the next id after the largest case", [&](KELD& d) { with_cases_1_and_4(d, 5); }, {}},
      {"no other id", [&](KELD& d) { with_cases_1_and_4(d, 6); },
       {"load combination 1 references missing load case 6"}},
      {"without self weight there is no created case",
       [&](KELD& d) {
         with_cases_1_and_4(d, 5);
         // The same combination as in the first case, which passes there. Turning self weight off
         // removes the created case 5, so the reference to it becomes a missing one.
         d.analysis.options.enable_self_weight = false;
       },
       {"load combination 1 references missing load case 5"}},
      {"with no load cases the created case is 1",
       [](KELD& d) {
         // With no cases left, the created id is 1. The second combination is pointed at it and
         // passes, while the first still lists 2 and 3, which no longer exist.
         d.analysis.load_cases.clear();
         d.analysis.load_combinations[1].load_case_factors = {{1, 1.0}};
       },
       {"load combination 1 references missing load case 2", "load combination 1 references missing load case 3"}},
      {"a named case must exist, and then no case is created",
       [](KELD& d) { d.analysis.options.self_weight_load_case_id = 3; },
       {"analysis options reference missing self-weight load case 3",
        "load combination 1 references missing load case 3"}},
      {"a named case that exists",
       [](KELD& d) {
         // Naming case 2 means that no case 3 is created. The first combination's last factor
         // refers to case 3, so it has to be removed for the document to pass; the case before
         // this one shows the message it would otherwise give.
         d.analysis.options.self_weight_load_case_id = 2;
         d.analysis.load_combinations[0].load_case_factors.pop_back();
       },
       {}},
  });
}

TEST(ModelValidation, MaterialsAndSections) {
  run({
      {"density zero and negative zero pass; subnormal moduli pass",
       [](KELD& d) {
         // Density may be zero, and -0.0 compares equal to 0.0, so it passes as well. The moduli
         // must be greater than zero, and the smallest subnormal double still is: the rule has no
         // lower threshold of its own.
         d.model.materials[0].density = 0.0;
         d.model.materials.push_back(test::steel(2));
         d.model.materials[1].density = -0.0;
         d.model.materials[1].e_mod = std::numeric_limits<double>::denorm_min();
       },
       {}},
      {"moduli and density in field order",
       [](KELD& d) {
         // Three bad values in one material give three messages: the check goes on after the
         // first. A negative infinity fails the density rule and is printed with its sign.
         d.model.materials[0].e_mod = 0.0;
         d.model.materials[0].g_mod = kNaN;
         d.model.materials[0].density = -kInf;
       },
       {"material 1 has e_mod = 0: must be a finite value greater than zero",
        "material 1 has g_mod = NaN: must be a finite value greater than zero",
        "material 1 has density = -inf: must be a finite value of zero or more"}},
      {"nodal masses and inertias: zero passes, negative and non-finite are named",
       [](KELD& d) {
         // The values after the node id are the mass and the inertias about x, y and z. Those left
         // as {} are absent and are not checked, while a zero that is given passes. One entry can
         // give several messages, as the masses at nodes 2 and 3 do.
         d.model.nodal_masses.push_back(NodalMass{1, 0.0, 0.0, {}, {}});
         d.model.nodal_masses.push_back(NodalMass{2, -5.0, {}, kNaN, 1.0});
         d.model.nodal_masses.push_back(NodalMass{3, kInf, {}, {}, -0.5});
       },
       {"nodal mass at node 2 has mass = -5: must be a finite value of zero or more",
        "nodal mass at node 2 has inertia_y = NaN: must be a finite value of zero or more",
        "nodal mass at node 3 has mass = inf: must be a finite value of zero or more",
        "nodal mass at node 3 has inertia_z = -0.5: must be a finite value of zero or more"}},
      {"a nodal mass at a node that does not exist is left to the analyses, which skip it with a warning; its "
       "values are still checked",
       [](KELD& d) {
         // Node 6 exists, whereas 0 and 70 do not, and none of the three is reported for its node.
         // The mass at node 70 is named purely for its negative value.
         d.model.nodal_masses.push_back(NodalMass{6, 1e3, {}, {}, {}});
         d.model.nodal_masses.push_back(NodalMass{0, 1e3, {}, {}, {}});
         d.model.nodal_masses.push_back(NodalMass{70, -1.0, {}, {}, {}});
       },
       {"nodal mass at node 70 has mass = -1: must be a finite value of zero or more"}},
      {"orthotropic plate moduli, the transverse ones only when given",
       [](KELD& d) {
         // The fourth and fifth values are the transverse moduli g_xz and g_yz, which may be
         // absent but must be positive when given. The last value is nu_xy. Its limit belongs to
         // the plates that use the material, and the frame has none, so -5 draws no message here.
         d.model.materials[0].orthotropic_plate = OrthotropicPlateMaterial{2e11, -1.0, 8e10, 0.0, {}, -5.0};
         d.model.materials.push_back(test::steel(2));
         // For g_yz, -0.0 is refused because it is not greater than zero, and the text keeps its
         // sign as "-0". The tiny but positive 0.0001 passes.
         d.model.materials[1].orthotropic_plate = OrthotropicPlateMaterial{kInf, 1e11, 0.0001, {}, -0.0, 0.3};
       },
       {"material 1 has orthotropic_plate.e_y = -1: must be a finite value greater than zero",
        "material 1 has orthotropic_plate.g_xz = 0: must be a finite value greater than zero",
        "material 2 has orthotropic_plate.e_x = inf: must be a finite value greater than zero",
        "material 2 has orthotropic_plate.g_yz = -0: must be a finite value greater than zero"}},
      {"a section naming a missing material comes before the material rules",
       [](KELD& d) {
         // Sections are visited twice: first for the material they name, then, after the
         // materials' own values, for their section values. That is why a section's message can
         // precede that of a material, whatever the order of the edits.
         d.model.sections[1].material = 4;
         d.model.materials[0].g_mod = -8e10;
       },
       {"section 2 references missing material 4",
        "material 1 has g_mod = -80000000000: must be a finite value greater than zero"}},
      {"required then optional section values, in field order",
       [](KELD& d) {
         // The values are set out of order on purpose: the report follows the order area, j, a_sz,
         // wpl_z and not that of these assignments. An optional value such as wpl_z is checked
         // once it is given, and a zero is then refused like any other.
         Section& s = d.model.sections[1];
         s.j = 0.0;
         s.area = -5.38e-3;
         s.wpl_z = 0.0;
         s.a_sz = kNaN;
       },
       {"section 2 has area = -0.00538: must be a finite value greater than zero",
        "section 2 has j = 0: must be a finite value greater than zero",
        "section 2 has a_sz = NaN: must be a finite value greater than zero",
        "section 2 has wpl_z = 0: must be a finite value greater than zero"}},
      {"a bad inertia skips the principal axes",
       [](KELD& d) {
         // Both inertias are bad, but one message is expected. The principal axes are computed
         // from these inertias, so resolving them with i_y = -1 would add a second complaint with
         // the same cause.
         d.model.sections[0].i_y = -1.0;
         d.model.sections[0].i_yz = kNaN;
       },
       {"section 1 has i_y = -1: must be a finite value greater than zero"}},
      {"principal axes that do not resolve",
       [](KELD& d) {
         // With sound i_y and i_z the principal axes are resolved, and a non-finite i_yz or given
         // angle is reported there. These texts also carry the section's name in brackets, unlike
         // the value messages above.
         d.model.sections[0].i_yz = kNaN;
         d.model.sections[1].principal_axis_angle = kInf;
       },
       {"section 1 ('IPE 300'): i_yz = NaN is not a finite number",
        "section 2 ('brace'): principal_axis_angle = inf is not a finite number"}},
  });
}

TEST(ModelValidation, SupportsAndMembers) {
  run({
      {"node naming a missing support",
       [](KELD& d) { d.model.nodes[5].nodal_support = 9; },
       {"node 6 references missing nodal support 9"}},
      {"one-way supports under LinearMpc, reported once",
       [](KELD& d) {
         // The frame's second support already has a one-way condition in y, which the default
         // strategy accepts. Adding another on the first support's warping shows two things: the
         // warping condition is allowed to be present, and two offending supports still give a
         // single message.
         d.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
         d.model.nodal_supports[0].warping_condition = test::condition(SupportConditionType::NegativeOnly);
       },
       {"one-way supports (PositiveOnly/NegativeOnly) are only supported with the RigidMember rigid strategy, "
        "not LinearMpc"}},
      {"two-way supports under LinearMpc",
       [](KELD& d) {
         d.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
         // Replacing the one-way y condition with a spring removes the frame's sole reason for
         // refusal under LinearMpc. A spring without a stiffness is not reported here.
         d.model.nodal_supports[1].y = test::condition(SupportConditionType::Spring);
       },
       {}},
      {"missing start node and missing section give two",
       [](KELD& d) {
         // The end node, which exists, gives nothing, and the length check adds no message of its
         // own when a node is missing.
         d.model.members[0].start_node_id = 40;
         d.model.members[0].section = 3;
       },
       {"member 1 references missing start node 40", "member 1 references missing section 3"}},
      {"one missing node at both ends gives three",
       [](KELD& d) {
         // The two ends are looked up separately, so the same missing id is named twice. The
         // identical-ends rule compares ids and needs no node to exist, which gives the third
         // message.
         d.model.members[1].start_node_id = 40;
         d.model.members[1].end_node_id = 40;
       },
       {"member 2 references missing start node 40", "member 2 references missing end node 40",
        "member 2 has identical start and end node 40"}},
      {"a member without a section is not reported",
       [](KELD& d) { d.model.members[1].section.reset(); },
       {}},
      {"pretension, zero included, only on axial members",
       [](KELD& d) {
         // What counts is that a pretension is given, not its size, so 0.0 on a Normal member is
         // already refused. Truss is refused too, although it is no bending member. Cable and
         // Compression pass, the latter with a negative value.
         d.model.members[0].pretension = 0.0;
         d.model.members[1].member_type = MemberType::Truss;
         d.model.members[1].pretension = 5.0;
         d.model.members[2].member_type = MemberType::Cable;
         d.model.members[2].pretension = 5.0;
         d.model.members[3].member_type = MemberType::Compression;
         d.model.members[3].pretension = -5.0;
       },
       {"member 1 has pretension but is Normal: pretension is only supported on Cable, Tension, or Compression "
        "members",
        "member 2 has pretension but is Truss: pretension is only supported on Cable, Tension, or Compression "
        "members"}},
      {"missing hinges at either end",
       [](KELD& d) {
         d.model.members[4].start_hinge = 2;
         d.model.members[4].end_hinge = 3;
       },
       {"member 5 references missing start hinge 2", "member 5 references missing end hinge 3"}},
      {"member sets: missing members, and restraints off the set's nodes",
       [](KELD& d) {
         // Member 4 joins nodes 2 and 4, so the restraints at those two pass and the one at node 6
         // is refused. The missing members 11 and 12 are reported themselves and contribute no
         // nodes to the set.
         MemberSet& s = d.model.member_sets[0];
         s.member_ids = {4, 11, 12};
         s.buckling_restraints = {BucklingRestraint{4}, BucklingRestraint{6}, BucklingRestraint{2}};
       },
       {"member set 1 references missing member 11", "member set 1 references missing member 12",
        "member set 1 buckling restraint references node 6 which is not on any of the set's members"}},
      {"a set's nodes come from the first member of a repeated id",
       [](KELD& d) {
         // A second member 4, from node 1 to node 6, is appended. If the last one of an id were
         // used, the restraint at 6 would pass and the one at 2 would fail. The expected text has
         // it the other way round, so the first one counts.
         d.model.members.push_back(test::member(4, 1, 6));
         d.model.member_sets[0].member_ids = {4};
         d.model.member_sets[0].buckling_restraints = {BucklingRestraint{2}, BucklingRestraint{6}};
       },
       {"duplicate member id 4",
        "member set 1 buckling restraint references node 6 which is not on any of the set's members"}},
  });
}

// Builds the exact refusal text from two ready-made lists, such as "7, 8, 9" and "2, 4, 6". The
// caller must give both in the order in which the ring is walked, since the comparison is on the
// whole string.
std::string ring_message(std::string_view members, std::string_view nodes) {
  return "rigid members " + std::string(members) + " close a ring of links through nodes " + std::string(nodes) +
         ": remove one of them (a chain or a star of links holds the same nodes as one rigid body)";
}

// A rigid link has no section, hence the nullopt. The cases number links from 7 on, after the
// frame's six members, so that no repeated member id joins the messages.
Member link(std::uint32_t id, std::uint32_t start, std::uint32_t end) {
  return test::member(id, start, end, MemberType::Rigid, std::nullopt);
}

// Rings of links are refused before any solve meets them, whichever
// strategy holds the links, each ring named by its links in ring order.
TEST(ModelValidation, RingsOfLinksUnderEitherStrategy) {
  // Switching the strategy alone would bring in the refusal of one-way supports, because the
  // frame's second support is one-way in y. Fixing that condition leaves the rings as the one
  // thing to report.
  const auto linear_mpc = [](KELD& d) {
    d.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
    d.model.nodal_supports[1].y = test::condition(SupportConditionType::Fixed);
  };
  const auto add = [](KELD& d, std::vector<Member> links) {
    d.model.members.insert(d.model.members.end(), links.begin(), links.end());
  };
  // Links alone form the edges of a ring. In the fourth case link 7 runs between the same nodes as
  // beam member 4 without closing one, links 7 and 8 form the chain 2-4-6, and links 9 and 10 form
  // a star around node 1.
  run({
      {"a triangle of links under RigidMember",
       [&](KELD& d) { add(d, {link(7, 2, 4), link(8, 4, 6), link(9, 6, 2)}); },
       {ring_message("7, 8, 9", "2, 4, 6")}},
      {"the same triangle under LinearMpc",
       [&](KELD& d) {
         linear_mpc(d);
         add(d, {link(7, 2, 4), link(8, 4, 6), link(9, 6, 2)});
       },
       {ring_message("7, 8, 9", "2, 4, 6")}},
      {"two parallel links under LinearMpc",
       [&](KELD& d) {
         linear_mpc(d);
         // The shortest possible ring: two links between the same pair of nodes. The second is
         // entered from 4 to 2, so the direction of a link does not matter.
         add(d, {link(7, 2, 4), link(8, 4, 2)});
       },
       {ring_message("7, 8", "2, 4")}},
      {"a link beside a beam, a chain and a star close no ring",
       [&](KELD& d) { add(d, {link(7, 2, 4), link(8, 4, 6), link(9, 1, 3), link(10, 1, 5)}); },
       {}},
      {"two separate rings, each named, after the members' own messages and before the loads'",
       [&](KELD& d) {
         // Links 7 and 8 run back and forth between nodes 1 and 2, and links 9 to 11 go round 3, 4
         // and 5. The rings share no node, so each gets its own message, ordered here by their
         // lowest link id.
         add(d, {link(7, 1, 2), link(8, 2, 1), link(9, 3, 4), link(10, 4, 5), link(11, 5, 3)});
         d.model.members[0].section = 9;
         d.analysis.load_cases[0].nodal_loads[0].node = 40;
       },
       {"member 1 references missing section 9", ring_message("7, 8", "1, 2"), ring_message("9, 10, 11", "3, 4, 5"),
        "nodal load 1 (case 1) references missing node 40"}},
  });
}

// The shortest member allowed is 1e-9 m, measured in the document's length
// unit converted to metres.
TEST(ModelValidation, MemberLengthInMetres) {
  struct Row {
    LengthUnit unit;
    double dx;
    bool refused;
  };
  // Each length is judged after conversion to metres. 5e-7 mm is 5e-10 m and is refused, 2e-6 mm
  // is 2e-9 m and passes, and 5e-8 cm is again 5e-10 m. NaN and infinity are not near zero, so
  // this rule does not report them.
  const std::vector<Row> rows{
      {LengthUnit::m, 5e-10, true},  {LengthUnit::m, 2e-9, false}, {LengthUnit::mm, 5e-7, true},
      {LengthUnit::mm, 2e-6, false}, {LengthUnit::cm, 5e-8, true}, {LengthUnit::m, 0.0, true},
      {LengthUnit::m, kNaN, false},  {LengthUnit::m, kInf, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "dx " << row.dx << " unit " << static_cast<int>(row.unit));
    // The start node is kept off the origin and the offset is added to x = 1.0. Doubles near 1 are
    // about 2e-16 apart, so offsets down to 5e-10 survive the addition and subtraction well enough
    // to fall on the intended side of the limit.
    KELD doc = test::document({test::node(1, 1.0, 2.0, 3.0), test::node(2, 1.0 + row.dx, 2.0, 3.0)},
                              {test::member(1, 1, 2)});
    doc.settings.unit_settings.length_unit = row.unit;
    const std::vector<std::string> expected =
        row.refused ? std::vector<std::string>{"member 1 has (near-)zero length: nodes 1 and 2 coincide"}
                    : std::vector<std::string>{};
    EXPECT_EQ(messages_of(doc), expected);
  }
}

TEST(ModelValidation, Loads) {
  run({
      {"references of every kind of load, in list order",
       [](KELD& d) {
         // One load of each kind points at something that does not exist, each with its own id
         // from 30 to 37. The messages follow the order of the lists in the load case. Id 37 is a
         // plate element and is the one that gives no message.
         LoadCase& c = d.analysis.load_cases[1];
         c.nodal_loads = {NodalLoad{7, 30, 1.0, {1, 0, 0}, LoadType::Force}};
         c.nodal_moments = {NodalMoment{8, 31, 1.0, {1, 0, 0}, LoadType::Moment}};
         c.distributed_loads[0].member = 32;
         c.expanded_distributed_loads = {DistributedLoad{9, 33, 1.0, {0, -1, 0}, 0.0, 1.0, 1.0}};
         c.member_point_loads = {MemberPointLoad{10, 34, 0.5, {0, -1, 0}, 1.0, LoadAxes::Global}};
         c.member_point_moments[0].member = 35;
         c.plate_pressures = {PlatePressure{11, PlateSurfaceTarget{36}, 1.0, {0, 0, 1}, false},
                              PlatePressure{12, PlateElementTarget{37}, 1.0, {0, 0, 1}, false}};
       },
       {"nodal load 7 (case 2) references missing node 30", "nodal moment 8 (case 2) references missing node 31",
        "distributed load 2 (case 2) references missing member 32",
        "distributed load 9 (case 2) references missing member 33",
        "member point load 10 (case 2) references missing member 34",
        "member point moment 1 (case 2) references missing member 35",
        "plate pressure 11 (case 2) references missing plate surface 36"}},
      {"a pressure may name any plate element id, one the mesh refresh makes included: the solve warns of "
       "one that names none",
       [](KELD& d) {
         // The document has one plate element, with id 4. The pressures name 4, 5 and 1, so two of
         // them match no element and must still pass. Pressures on plate surfaces differ: a
         // missing surface is an error.
         PlateElement user;
         user.id = 4;
         user.node_ids = {1, 2, 3};
         user.material = 1;
         user.thickness = 0.2;
         d.model.plate_elements = {user};
         d.analysis.load_cases[0].plate_pressures = {PlatePressure{1, PlateElementTarget{4}, 1.0, {0, 0, 1}, false},
                                                     PlatePressure{2, PlateElementTarget{5}, 1.0, {0, 0, 1}, false},
                                                     PlatePressure{3, PlateElementTarget{1}, 1.0, {0, 0, 1}, false}};
       },
       {}},
      {"extents: equal ends, NaN and out of range fail; a load is checked in full before the next",
       [](KELD& d) {
         // The fifth and sixth values are start_frac and end_frac, which must satisfy 0 <= start <
         // end <= 1. Load 3 passes because -0.0 compares equal to 0. NaN must fail, so the rule
         // has to be put as "not a valid extent". Both messages for load 2 come before the one for
         // load 4, so the loads are checked one by one.
         auto& loads = d.analysis.load_cases[0].distributed_loads;
         loads = {DistributedLoad{1, 4, 1.0, {0, -1, 0}, 0.5, 0.5, 1.0},
                  DistributedLoad{2, 40, 1.0, {0, -1, 0}, kNaN, 1.0, 1.0},
                  DistributedLoad{3, 4, 1.0, {0, -1, 0}, -0.0, 1.0, 1.0},
                  DistributedLoad{4, 4, 1.0, {0, -1, 0}, 0.2, 1.25, 1.0},
                  DistributedLoad{5, 4, 1.0, {0, -1, 0}, 0.0, 1.0, 1.0}};
       },
       {"distributed load 1 (case 1) has invalid extent: start_frac 0.5 must be < end_frac 0.5 and both within "
        "[0, 1]",
        "distributed load 2 (case 1) references missing member 40",
        "distributed load 2 (case 1) has invalid extent: start_frac NaN must be < end_frac 1 and both within "
        "[0, 1]",
        "distributed load 4 (case 1) has invalid extent: start_frac 0.2 must be < end_frac 1.25 and both within "
        "[0, 1]"}},
      {"point positions must be finite; finite ones outside the member are left to the splitting",
       [](KELD& d) {
         // Load 2 has both a missing member and an infinite position and gives a message for each.
         // Load 3, at 1.5 member lengths, is finite and passes.
         LoadCase& c = d.analysis.load_cases[0];
         c.member_point_loads = {MemberPointLoad{1, 5, kNaN, {0, -1, 0}, 1.0, LoadAxes::Global},
                                 MemberPointLoad{2, 50, kInf, {0, -1, 0}, 1.0, LoadAxes::Global},
                                 MemberPointLoad{3, 5, 1.5, {0, -1, 0}, 1.0, LoadAxes::Global}};
         // Moments follow the same rule as point loads: -inf is refused, whereas -0.25, before the
         // start of the member, is accepted.
         c.member_point_moments = {MemberPointMoment{4, 5, -kInf, {0, 0, 1}, 1.0, LoadAxes::Local},
                                   MemberPointMoment{5, 5, -0.25, {0, 0, 1}, 1.0, LoadAxes::Local}};
       },
       {"member point load 1 (case 1) has position NaN: must be a finite fraction of the member length",
        "member point load 2 (case 1) references missing member 50",
        "member point load 2 (case 1) has position inf: must be a finite fraction of the member length",
        "member point moment 4 (case 1) has position -inf: must be a finite fraction of the member length"}},
  });
}

TEST(ModelValidation, CombinationsAndImperfections) {
  run({
      {"every further occurrence of a case is reported; both rules per entry",
       [](KELD& d) {
         // Traced entry by entry: the first 1 passes; the first 9 is missing; the second 1 is a
         // repeat; the second 9 is both missing and a repeat; the third 1 is a repeat again. That
         // makes five messages, in entry order and not grouped by rule.
         d.analysis.load_combinations[1].load_case_factors = {{1, 1.0}, {9, 1.0}, {1, 0.5}, {9, 1.0}, {1, 2.0}};
       },
       {"load combination 2 references missing load case 9",
        "load combination 2 lists load case 1 more than once (its loads would be applied twice)",
        "load combination 2 references missing load case 9",
        "load combination 2 lists load case 9 more than once (its loads would be applied twice)",
        "load combination 2 lists load case 1 more than once (its loads would be applied twice)"}},
      {"missing member sets, then sway directions",
       [](KELD& d) {
         // The case is renumbered to 7 to show that the messages use its own id and not its
         // position. Of the sets 1, 5 and 6 named below, set 1 exists, so two messages follow.
         ImperfectionCase& ic = d.analysis.imperfection_cases[0];
         ic.imperfection_case_id = 7;
         ic.load_combinations = {99};  // not checked
         ic.translation_imperfections.push_back(TranslationImperfection{{1, 5, 6}, 0.01, {0, 0, 1}});
         // A sway direction needs two vectors that are not parallel. The first three entries have
         // parallel vectors, a zero vector and a NaN, and each gives the same text. The fourth is
         // short but perpendicular: the cross product has length 1e-6 * 1e-4 = 1e-10, which must
         // not be mistaken for parallel.
         ic.sway_imperfections = {SwayImperfection{0.005, {0, 2, 0}, {0, 1, 0}, {}},
                                  SwayImperfection{0.005, {0, 0, 0}, {0, 1, 0}, {}},
                                  SwayImperfection{0.005, {kNaN, 0, 0}, {0, 1, 0}, {}},
                                  SwayImperfection{0.005, {1e-6, 0, 0}, {0, 1e-4, 0}, {}},
                                  SwayImperfection{0.005, {0, 0, 1}, {0, 1, 0}, {}}};
       },
       {"imperfection case 7 references missing member set 5", "imperfection case 7 references missing member set 6",
        "imperfection case 7: sway imperfection has axis parallel to height_direction (or a zero vector) — no sway "
        "direction is defined",
        "imperfection case 7: sway imperfection has axis parallel to height_direction (or a zero vector) — no sway "
        "direction is defined",
        "imperfection case 7: sway imperfection has axis parallel to height_direction (or a zero vector) — no sway "
        "direction is defined"}},
  });
}

// One problem from every group, entered in reverse, comes out in check order.
// Plate elements: every node and the material must exist, the thickness
// be finite and positive, and the material matrix positive definite.
TEST(ModelValidation, PlateElements) {
  // Starts from a plate that passes, lets change spoil it, and then adds it. Each case thus states
  // just what differs from a usable plate.
  const auto with_plate = [](KELD& d, std::function<void(PlateElement&)> change) {
    // Numbered from 8 on: plate element ids must be distinct.
    PlateElement p;
    // The id is taken from the current count, so plates added in one case are 8, 9, 10 and so on
    // in the order of the calls. The expected texts rely on this to say which plate was refused.
    p.id = static_cast<std::uint32_t>(8 + d.model.plate_elements.size());
    p.node_ids = {1, 2, 3};
    p.material = 1;
    p.thickness = 0.2;
    change(p);
    d.model.plate_elements.push_back(p);
  };
  run({
      {"a usable plate passes", [&](KELD& d) { with_plate(d, [](PlateElement&) {}); }, {}},
      {"missing nodes and material",
       [&](KELD& d) {
         // Both missing corners are named, in the order of node_ids. With corners and material
         // unresolved, neither the shape of the quadrilateral nor the material matrix adds a
         // message.
         with_plate(d, [](PlateElement& p) {
           p.node_ids = {1, 70, 71, 2};
           p.material = 9;
         });
       },
       {"plate element 8 references missing node 70", "plate element 8 references missing node 71",
        "plate element 8 references missing material 9"}},
      {"thickness zero, negative, NaN, infinite",
       [&](KELD& d) {
         for (const double t : {0.0, -0.1, kNaN, kInf}) with_plate(d, [t](PlateElement& p) { p.thickness = t; });
       },
       {"plate element 8 has thickness = 0: must be a finite value greater than zero",
        "plate element 9 has thickness = -0.1: must be a finite value greater than zero",
        "plate element 10 has thickness = NaN: must be a finite value greater than zero",
        "plate element 11 has thickness = inf: must be a finite value greater than zero"}},
      {"Poisson's ratio at 0.5 under plane strain",
       [&](KELD& d) {
         // Poisson's ratio follows from the moduli: 3 / (2 * 1) - 1 = 0.5. Plate 8 keeps the
         // default plane state and passes with it. Plate 9 is in plane strain, where the matrix
         // contains the factor 1 - 2 nu, which is zero at 0.5, so the limit itself is refused.
         d.model.materials[0].e_mod = 3.0;
         d.model.materials[0].g_mod = 1.0;
         with_plate(d, [](PlateElement&) {});
         with_plate(d, [](PlateElement& p) { p.plane_state = PlaneState::PlaneStrain; });
       },
       {"plate element 9 uses material 1 whose Poisson's ratio e_mod / (2 g_mod) - 1 = 0.5 makes its material "
        "matrix indefinite: it must lie between -1 and 0.5 (plane strain)"}},
      {"orthotropic nu_xy too large",
       [&](KELD& d) {
         // A ratio of 0.6 can be valid, but not with these moduli: 0.6² * 4e10 = 1.44e10, which is
         // not less than e_x = 1e10. The message goes to the plate that uses the material, not to
         // the material.
         d.model.materials[0].orthotropic_plate = OrthotropicPlateMaterial{1e10, 4e10, 4e9, {}, {}, 0.6};
         with_plate(d, [](PlateElement&) {});
       },
       {"plate element 8 uses material 1 whose orthotropic_plate.nu_xy = 0.6 makes its material matrix "
        "indefinite: nu_xy² · e_y must be less than e_x"}},
      {"stiffness factors: zero passes, negative and non-finite do not",
       [&](KELD& d) {
         // A factor of zero is accepted, so a plate may be given no stiffness of one kind. The
         // second plate has a negative bending factor and a NaN shear factor, and each is named
         // separately.
         with_plate(d, [](PlateElement& p) { p.stiffness_modifiers = PlateStiffnessModifiers{0.0, 0.5, 1.0}; });
         with_plate(d, [](PlateElement& p) { p.stiffness_modifiers = PlateStiffnessModifiers{1.0, -1.0, kNaN}; });
       },
       {"plate element 9 has stiffness_modifiers.bending = -1: must be a finite value of zero or more",
        "plate element 9 has stiffness_modifiers.shear = NaN: must be a finite value of zero or more"}},
      // Nodes 1 (0, 0), 2 (0, 4), 3 (6, 0), 4 (6, 4) in the plane z = 0.
      {"a quadrilateral whose corners are not in order around it crosses itself",
       [&](KELD& d) { with_plate(d, [](PlateElement& p) { p.node_ids = {1, 2, 3, 4}; }); },
       {"plate element 8 has node_ids [1, 2, 3, 4], which make a self-intersecting (bow-tie) quadrilateral: "
        "list the corners in order around the element"}},
      {"convex quadrilaterals in either sense, a concave one and a warped one pass",
       [&](KELD& d) {
         // Node 7 at (2, 1) lies on node 3's side of the diagonal from node 1 to node 4, so the
         // quadrilateral 1, 3, 4, 7 has a re-entrant corner but no crossing edges. Node 8 is node
         // 4 lifted by 0.5, which takes 1, 3, 8, 2 out of its plane. Neither may be taken for a
         // bow-tie.
         d.model.nodes.push_back(test::node(7, 2, 1, 0));
         d.model.nodes.push_back(test::node(8, 6, 4, 0.5));
         with_plate(d, [](PlateElement& p) { p.node_ids = {1, 3, 4, 2}; });
         with_plate(d, [](PlateElement& p) { p.node_ids = {2, 4, 3, 1}; });
         with_plate(d, [](PlateElement& p) { p.node_ids = {1, 3, 4, 7}; });
         with_plate(d, [](PlateElement& p) { p.node_ids = {1, 3, 8, 2}; });
       },
       {}},
  });
}

// A slab in the plane Y = 4 over the frame, its corners and opening corners
// given as (X, Z) and added as nodes from 7 on.
PlateSurface& add_slab(KELD& d, const std::vector<std::array<double, 2>>& boundary,
                       const std::vector<std::array<double, 2>>& opening) {
  // Each id is the node count plus one, so the numbering stays free of gaps as long as the
  // existing nodes are numbered 1 to n. A case that adds a node with a higher id must do so after
  // its slabs.
  const auto add_nodes = [&d](const std::vector<std::array<double, 2>>& points) {
    std::vector<std::uint32_t> ids;
    for (const auto& [x, z] : points) {
      const auto id = static_cast<std::uint32_t>(d.model.nodes.size() + 1);
      d.model.nodes.push_back(test::node(id, x, 4.0, z));
      ids.push_back(id);
    }
    return ids;
  };
  // Numbered from 3 on: plate surface ids must be distinct.
  PlateSurface s;
  s.id = static_cast<std::uint32_t>(3 + d.model.plate_surfaces.size());
  // The boundary nodes are added before those of the opening, and the expected texts depend on it.
  // On the six-node frame, a first slab with four corners gets nodes 7 to 10, and its opening
  // starts at node 11.
  s.boundary_node_ids = add_nodes(boundary);
  // The opening always has id 2, which the messages quote. An empty list means a slab without
  // openings, not one with an opening that has no nodes.
  if (!opening.empty()) s.openings = {PlateOpening{2, add_nodes(opening)}};
  s.material = 1;
  s.thickness = 0.2;
  // Giving the slab mesh settings from the start lets a case write through mesh->target_size
  // directly.
  s.mesh = PlateMeshSettings{.target_size = 1.0};
  d.model.plate_surfaces.push_back(s);
  // The reference points into the vector, so the next add_slab may invalidate it. Use it up before
  // adding another slab, as the cases below do.
  return d.model.plate_surfaces.back();
}

// Corners as (X, Z) pairs: a 6 by 6 square, and below it a 2 by 2 hole in its middle that stays 2
// clear of each edge.
const std::vector<std::array<double, 2>> kSquare{{0, 0}, {6, 0}, {6, 6}, {0, 6}};
const std::vector<std::array<double, 2>> kHole{{2, 2}, {4, 2}, {4, 4}, {2, 4}};

// Plate surfaces: what plate elements must satisfy holds for the surface
// whose values they are meshed with, and the surface's own mesh size and
// openings must make sense.
TEST(ModelValidation, PlateSurfaces) {
  run({
      {"a slab with an opening passes, also when an opening touches the boundary",
       [](KELD& d) {
         add_slab(d, kSquare, kHole);
         // Two corners of this opening, (0, 2) and (0, 4), lie on the boundary edge X = 0.
         // Touching the boundary, even along a stretch of an edge, does not count as crossing it.
         add_slab(d, kSquare, {{0, 2}, {3, 3}, {0, 4}});
       },
       {}},
      {"thickness negative, zero and NaN",
       [](KELD& d) {
         // The slabs are numbered 3, 4 and 5 in call order. The first has an opening and the
         // others do not, and the thickness rule treats them alike.
         add_slab(d, kSquare, kHole).thickness = -0.02;
         add_slab(d, kSquare, {}).thickness = 0.0;
         add_slab(d, kSquare, {}).thickness = kNaN;
       },
       {"plate surface 3 has thickness = -0.02: must be a finite value greater than zero",
        "plate surface 4 has thickness = 0: must be a finite value greater than zero",
        "plate surface 5 has thickness = NaN: must be a finite value greater than zero"}},
      {"material missing, and a negative bending factor",
       [](KELD& d) {
         // The stiffness factor is reported before the missing material, although it is set after
         // it here. With no material found, there is no matrix to test and no further message.
         PlateSurface& s = add_slab(d, kSquare, kHole);
         s.material = 9;
         s.stiffness_modifiers = PlateStiffnessModifiers{1.0, -0.5, 1.0};
       },
       {"plate surface 3 has stiffness_modifiers.bending = -0.5: must be a finite value of zero or more",
        "plate surface 3 references missing material 9"}},
      {"Poisson's ratio under plane strain",
       [](KELD& d) {
         d.model.materials[0].e_mod = 3.0;
         d.model.materials[0].g_mod = 1.0;
         add_slab(d, kSquare, kHole).plane_state = PlaneState::PlaneStrain;
       },
       {"plate surface 3 uses material 1 whose Poisson's ratio e_mod / (2 g_mod) - 1 = 0.5 makes its material "
        "matrix indefinite: it must lie between -1 and 0.5 (plane strain)"}},
      {"orthotropic nu_xy = 2",
       [](KELD& d) {
         // 2² * 3e10 = 1.2e11 is not less than e_x = 3e10. This is the rule for plate elements,
         // applied to the surface before any element has been meshed from it.
         d.model.materials[0].orthotropic_plate = OrthotropicPlateMaterial{3e10, 3e10, 1.2e10, {}, {}, 2.0};
         add_slab(d, kSquare, kHole);
       },
       {"plate surface 3 uses material 1 whose orthotropic_plate.nu_xy = 2 makes its material matrix indefinite: "
        "nu_xy² · e_y must be less than e_x"}},
      {"any target size: zero, negative and NaN mean no refinement, infinity no area limit",
       [](KELD& d) {
         // Unlike thickness, the target size has no forbidden values, so zero, negative, NaN and
         // infinite sizes all pass. The two lines after this cover a mesh without a target size
         // and a slab without mesh settings.
         for (const double size : {0.0, -1.0, kNaN, kInf}) add_slab(d, kSquare, {}).mesh->target_size = size;
         add_slab(d, kSquare, {}).mesh->target_size.reset();
         add_slab(d, kSquare, {}).mesh.reset();
       },
       {}},
      {"an opening wholly outside the boundary cuts nothing and passes (the meshing warns); one with a node "
       "outside crosses the boundary",
       [](KELD& d) {
         // Slab 3 takes nodes 7 to 10 with its opening at 11 to 13, which lies entirely beyond X =
         // 6 and passes. Slab 4 takes 14 to 17 and 18 to 20. Its edge from (2, 2) to (7, 2) leaves
         // the square, hence nodes 18 and 19. The edge from 19 to 20 crosses as well, but one
         // message per opening is enough.
         add_slab(d, kSquare, {{8, 2}, {9, 2}, {9, 4}});
         add_slab(d, kSquare, {{2, 2}, {7, 2}, {4, 4}});
       },
       {"plate surface 4 opening 2 crosses the surface's boundary between nodes 18 and 19: an opening must lie "
        "inside boundary_node_ids"}},
      {"an opening whose nodes are inside an L-shaped boundary but whose edge crosses its notch",
       [](KELD& d) { add_slab(d, {{0, 0}, {6, 0}, {6, 3}, {3, 3}, {3, 6}, {0, 6}}, {{1, 2}, {5, 2}, {2, 5}}); },
       {"plate surface 3 opening 2 crosses the surface's boundary between nodes 14 and 15: an opening must lie "
        "inside boundary_node_ids"}},
      {"in millimetres the opening is decided at the same scale",
       [](KELD& d) {
         d.settings.unit_settings.length_unit = LengthUnit::mm;
         // The unit change alone would shrink the frame to a thousandth of its size, so its
         // coordinates are scaled to match. Each node is rebuilt from its id and position, and
         // anything else it carried, such as a support, is not passed on.
         for (Node& n : d.model.nodes) n = test::node(n.id, n.x * 1000, n.y * 1000, n.z * 1000);
         add_slab(d, {{0, 0}, {6000, 0}, {6000, 6000}, {0, 6000}}, {{2000, 2000}, {4000, 2000}, {2000, 4000}});
         // The corner at 6000.5 is half a millimetre outside a 6 m slab and must still be refused:
         // the tolerance may not swallow it. The slab before this one has the same shape but stays
         // inside, and passes.
         add_slab(d, {{0, 0}, {6000, 0}, {6000, 6000}, {0, 6000}}, {{2000, 2000}, {6000.5, 2000}, {2000, 4000}});
       },
       {"plate surface 4 opening 2 crosses the surface's boundary between nodes 18 and 19: an opening must lie "
        "inside boundary_node_ids"}},
  });
}

// The edits run backwards through the expected list, so a report in order of entry would fail.
// Sixteen edits give eighteen messages, because two of them, the named self-weight case and the
// copied hinge, each bring a second one.
TEST(ModelValidation, GroupsAreReportedInCheckOrder) {
  KELD d = valid_frame();
  // The frame already has result requests, so adding a filter creates the conflict. It belongs to
  // the analysis options but is reported last, unlike the self-weight case, which is checked near
  // the start.
  d.analysis.options.result_filter = std::vector<ResultBlock>{ResultBlock::Reactions};
  d.analysis.imperfection_cases[0].translation_imperfections[0].memberset_ids = {3};
  d.analysis.load_combinations[1].load_case_factors.push_back({8, 1.0});
  d.analysis.load_cases[0].nodal_loads[0].node = 70;
  d.model.member_sets[0].member_ids.push_back(60);
  d.model.members[5].end_hinge = 5;
  // No support has to be changed for this message: the frame's second support is one-way in y,
  // which LinearMpc does not accept.
  d.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  d.model.nodes[1].nodal_support = 4;
  d.model.sections[1].i_z = 0.0;
  d.model.materials[0].e_mod = -1.0;
  d.model.sections[0].material = 2;
  // Naming a case for the self weight also stops case 3 from being created. That is where the
  // message about load combination 1 comes from, although nothing here touches that combination.
  d.analysis.options.self_weight_load_case_id = 9;
  // The curve must be cut to one point before the hinge is copied two lines further down. The copy
  // then has the same short curve, and the curve message appears twice under the same id, next to
  // the one for the repeated id.
  d.model.member_hinges[0].moment_rotation_mz->points = {{0, 0}};
  d.model.nodes.push_back(test::node(0, 9, 9, 9));
  d.model.member_hinges.push_back(d.model.member_hinges[0]);
  d.schema_version = 7;
  EXPECT_EQ(messages_of(d),
            (std::vector<std::string>{
                "schema_version 7 is newer than this solver supports (3); solve it with a newer KELD engine",
                "duplicate member hinge id 1",
                "node 0: node ids start at 1; renumber nodes",
                "member hinge 1 mz moment-rotation curve must have at least 2 points (got 1).",
                "member hinge 1 mz moment-rotation curve must have at least 2 points (got 1).",
                "analysis options reference missing self-weight load case 9",
                "section 1 references missing material 2",
                "material 1 has e_mod = -1: must be a finite value greater than zero",
                "section 2 has i_z = 0: must be a finite value greater than zero",
                "node 2 references missing nodal support 4",
                "one-way supports (PositiveOnly/NegativeOnly) are only supported with the RigidMember rigid "
                "strategy, not LinearMpc",
                "member 6 references missing end hinge 5",
                "member set 1 references missing member 60",
                "nodal load 1 (case 1) references missing node 70",
                "load combination 1 references missing load case 3",
                "load combination 2 references missing load case 8",
                "imperfection case 1 references missing member set 3",
                "analysis.options: result_filter and result_requests cannot be combined; use one",
            }));
}

// Problems of plates, seismic settings, design checks and the node
// numbering are reported together with the others, before anything is
// solved, in one text.
TEST(ModelValidation, NewerRulesJoinTheOneMessage) {
  KELD d = valid_frame();
  add_slab(d, kSquare, {}).thickness = -0.02;  // nodes 7 to 10
  // The slab has taken nodes 7 to 10, so id 12 leaves 11 as the gap. Adding this node first would
  // upset the ids that add_slab derives from the node count.
  d.model.nodes.push_back(test::node(12, 1, 1, 1));
  SeismicAnalysisSettings seismic;
  // The source names load case 1, which exists, with a factor of -100. The message identifies it
  // by its index in the list as well as by the load case. The spectrum set next to it has usable
  // values and adds nothing.
  seismic.mass_sources = {SeismicMassSource{1, -100.0}};
  seismic.spectrum_x = EurocodeParametric{.ag = 2.0, .q = 1.5};
  d.analysis.seismic = seismic;
  UnityCheckDefinition check;
  check.id = "M";
  check.name = "moment";
  check.applies_to = entity_selector::AllMembers{};
  // The partial factor is the one bad value of the check; its id, name and selector are filled in
  // so that nothing else about it is reported. The message quotes the id "M", not the name.
  check.spec = Ec3SteelSpec{.gamma_m0 = 0.0};
  d.analysis.unity_checks = {check};
  const auto result = validate_model(d);
  ASSERT_FALSE(result.has_value());
  // Comparing the joined text, and not just the messages, shows that the count in the header
  // includes the plate, seismic and design-check problems along with the numbering gap.
  EXPECT_EQ(result.error(),
            "Model validation failed with 4 error(s):\n"
            " - Node ID 11 is missing. Node IDs must be consecutive starting from 1.\n"
            " - plate surface 3 has thickness = -0.02: must be a finite value greater than zero\n"
            " - analysis.seismic.mass_sources[0] (load case 1) has psi = -100: must be a finite value of zero or "
            "more\n"
            " - unity check \"M\" has gamma_m0 = 0: must be a finite value greater than zero");
}

}  // namespace model_validation_test
}  // namespace keld::validation
