/*
 * Checks the scissor hinge rules by building a small model with one or more mistakes in it and
 * comparing the messages word for word and in order. The models come from crossing, or from the
 * two local builders for a model without member sets and one with two hinged sets, and validate
 * turns each into a list of texts. Where a model also breaks rules that a test is not about,
 * starting_with first narrows the list to the texts of one rule. The test of the stages together
 * compares an unfiltered list and so fixes the order in which the rules speak. The last two tests
 * call the direction and axis-name helpers directly.
 */
#include "analysis/validation/scissor_hinges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/validation/scissor_fixtures.h"
#include "functions/dof_layout/assembly_context.h"

namespace keld::validation {
namespace scissor_hinges_test {

using Texts = std::vector<std::string>;
using namespace keld::test;

// Runs the scissor hinge rules alone, not the whole of validate_model, so a test model need not be
// complete in other respects. The rules append to the vector, so its order is the order in which
// they ran.
std::vector<std::string> validate(const KELD& doc) {
  std::vector<std::string> messages;
  validate_scissor_hinges(doc, messages);
  return messages;
}

// A document with hinges but no member sets: only the hinge rules run.
KELD hinges_only(std::vector<ScissorHinge> hinges) {
  KELD doc = document({node(1), node(2, 1.0)}, {member(1, 1, 2, MemberType::Rigid)});
  doc.model.scissor_hinges = std::move(hinges);
  return doc;
}

// ---- the hinges themselves ----------------------------------------------------

TEST(ScissorHingeValues, EachBadValueIsNamedWithItsShortestForm) {
  // Neither value can be caught by a plain test for less than zero: NaN compares false with
  // everything, and positive infinity is greater than zero. The cases below expect both to be
  // reported.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // A component left out of the initializer stays nullopt, which means held. That differs from
  // 0.0, which means free, so an empty Releases is a hinge that releases nothing.
  struct Case {
    Releases releases;
    std::vector<std::string> expected;
  };
  const std::string tail = "; use 0.0 to free it, a positive stiffness for a spring, or leave it out to hold it";
  // Negative zero passes because it compares equal to 0.0. Two bad components give two texts,
  // translations before rotations. A hinge whose only component is bad gets the text for that
  // value and not the one about releasing nothing as well. The value -1e-7 is expected as
  // -0.0000001, without an exponent.
  const std::vector<Case> cases{
      {{.tx = -1.0}, {"scissor hinge 7: translational_release_x is -1" + tail}},
      {{.tx = -0.0}, {}},
      {{.tz = 0.0, .ry = 1e9}, {}},
      {{.ty = nan}, {"scissor hinge 7: translational_release_y is NaN" + tail}},
      {{.rx = inf, .rz = -inf},
       {"scissor hinge 7: rotational_release_x is inf" + tail, "scissor hinge 7: rotational_release_z is -inf" + tail}},
      {{.tz = -1e-7, .ry = -2.5},
       {"scissor hinge 7: translational_release_z is -0.0000001" + tail,
        "scissor hinge 7: rotational_release_y is -2.5" + tail}},
      {{}, {"scissor hinge 7 releases nothing; set a translational_release_ or rotational_release_ (0.0 frees it)"}},
  };
  for (const Case& c : cases) {
    // A rigid member under the default LinearMpc strategy: without a hinged
    // set the rigid-strategy rule stays silent.
    EXPECT_EQ(validate(hinges_only({scissor_hinge(7, c.releases)})), c.expected);
  }
}

TEST(ScissorHingeValues, AxesThatNameNoFrame) {
  const std::string local =
      "scissor hinge 2: axes Local names no frame, since the members of a set need not share one; use Global or a "
      "User frame";
  // The vectors are passed as text so that their format is tested too. It differs from that of the
  // release values: here a whole number keeps its decimal, as in 1.0, and 1e-5 stays in exponent
  // form.
  const auto user_text = [](const std::string& x, const std::string& y) {
    return "scissor hinge 2: User axes x " + x + " and y " + y +
           " name no frame; x must be a finite non-zero vector and y must not be parallel to it";
  };
  struct Case {
    ReleaseAxes axes;
    std::vector<std::string> expected;
  };
  // User axes need not have unit length: (1, 1, 0) with (0, 0, 3) passes. In the fourth case y is
  // exactly twice x, so the two are parallel although neither lies on a global axis. A zero or NaN
  // x is refused even with a good y.
  const std::vector<Case> cases{
      {ReleaseAxes::global(), {}},
      {ReleaseAxes::user({1.0, 1.0, 0.0}, {0.0, 0.0, 3.0}), {}},
      {ReleaseAxes::local(), {local}},
      {ReleaseAxes::user({1.0, 0.0, 1e-5}, {2.0, 0.0, 2e-5}), {user_text("[1.0, 0.0, 1e-5]", "[2.0, 0.0, 2e-5]")}},
      {ReleaseAxes::user({0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}), {user_text("[0.0, 0.0, 0.0]", "[0.0, 1.0, 0.0]")}},
      {ReleaseAxes::user({std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}, {0.0, 1.0, 0.0}),
       {user_text("[NaN, 0.0, 0.0]", "[0.0, 1.0, 0.0]")}},
  };
  for (const Case& c : cases) {
    // The free rotation about Z gives the hinge a valid release, so a text can only come from its
    // axes.
    EXPECT_EQ(validate(hinges_only({scissor_hinge(2, {.rz = 0.0}, c.axes)})), c.expected);
  }
}

// ---- member sets ----------------------------------------------------------------

TEST(ScissorMemberSets, MissingHingeAndHingeNodesWithoutHinge) {
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}));
  // Node 6 and member 5 extend the beam beyond node 3, which gives set 2 a member that no other
  // set holds.
  doc.model.nodes.push_back(node(6, 5.0, 0.0, 0.0));
  doc.model.members.push_back(member(5, 3, 6));
  // Sets 3 and 4 share member 1, which is allowed here because neither carries a hinge. Since set
  // 1 now names hinge 9, no set uses hinge 1, and the expected list shows that an unused hinge is
  // not reported.
  doc.model.member_sets = {
      hinged_set(1, {3, 4}, 9),  // names a missing hinge: nothing else of it is examined
      hinged_set(2, {5}, std::nullopt, std::vector<std::uint32_t>{}),  // an empty list counts as given
      hinged_set(3, {1}, std::nullopt, std::vector<std::uint32_t>{2}),
      hinged_set(4, {1, 2}, std::nullopt),
  };
  EXPECT_EQ(validate(doc), (Texts{"member set 1 references missing scissor hinge 9",
                                  "member set 2 lists scissor_hinge_nodes but carries no scissor_hinge",
                                  "member set 3 lists scissor_hinge_nodes but carries no scissor_hinge"}));
}

TEST(ScissorMemberSets, AMemberTakesItsReleaseFromOneSetOnly) {
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}));
  // Member 3 appears twice within set 10, which is not a conflict between sets. Member 4 is in
  // three hinged sets and is reported for each neighbouring pair, 10 with 11 and 11 with 12, but
  // not for 10 with 12.
  doc.model.member_sets = {hinged_set(10, {3, 4, 3}, 1), hinged_set(11, {4}, 1), hinged_set(12, {4}, 1)};
  const std::string tail = ", which both carry a scissor hinge; a member can take its release from one set only";
  // Only this rule's texts are compared; whatever else these overlapping sets give rise to is left
  // out of the test.
  EXPECT_EQ(starting_with(validate(doc), "member 4 is in"),
            (Texts{"member 4 is in member sets 10 and 11" + tail, "member 4 is in member sets 11 and 12" + tail}));
  EXPECT_EQ(starting_with(validate(doc), "member 3 is in"), Texts{});
}

TEST(ScissorMemberSets, RigidMembersNeedTheRigidMemberStrategy) {
  const std::string text =
      "scissor hinges need the RigidMember rigid strategy in a model with rigid members: LinearMpc eliminates rigid "
      "links on a path that does not support them";
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}));
  doc.model.nodes.push_back(node(6, 3.0, 0.0, 0.0));
  doc.model.members.push_back(member(5, 3, 6, MemberType::Rigid));
  // A second rigid member between the same nodes shows that the text is given once for the model
  // and not once per rigid member.
  doc.model.members.push_back(member(6, 6, 3, MemberType::Rigid));
  EXPECT_EQ(starting_with(validate(doc), "scissor hinges need"), Texts{});
  // crossing selects RigidMember, for which the rule was silent just above. The strategy is the
  // only thing changed, so the text must come from it.
  doc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  EXPECT_EQ(starting_with(validate(doc), "scissor hinges need"), (Texts{text}));
}

// ---- where each set is hinged ---------------------------------------------------

TEST(ScissorHingeNodes, ASetThatMeetsNothingReleasesNothing) {
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}));
  // The set takes in all four members, so those that meet at node 2 are all inside it and there is
  // nothing for the hinge to release against. Nothing in this model is supported, yet no text
  // about rigid-body motion is expected beside this one.
  doc.model.member_sets = {hinged_set(1, {1, 2, 3, 4}, 1)};
  EXPECT_EQ(validate(doc),
            (Texts{"member set 1 carries scissor hinge 1 but meets no member outside the set, so it releases "
                   "nothing; put the continuous beam's members in a set of their own"}));
}

TEST(ScissorHingeNodes, ListedNodesAreCheckedOneByOne) {
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}));
  const NodalSupport support = fixed_support(1);
  doc.model.nodal_supports = {support};
  doc.model.nodes[3].nodal_support = 1;  // node 4 held, so the set cannot move

  // An empty list is not the same as no list: nullopt hinges the set wherever it meets another
  // member, while an empty list names no place at all and is reported.
  doc.model.member_sets = {hinged_set(1, {3, 4}, 1, std::vector<std::uint32_t>{})};
  EXPECT_EQ(validate(doc), (Texts{"member set 1 lists no scissor_hinge_nodes; omit the list to hinge it "
                                  "wherever it meets another member"}));

  // Node 3 is not on the set; node 5 is the set's own end, where only its
  // members meet; node 2 is the crossing. A repeated node is examined again.
  doc.model.member_sets = {hinged_set(1, {3, 4}, 1, std::vector<std::uint32_t>{3, 2, 5, 3})};
  // Node 3 stands first and last in the list, so this text is expected both before and after the
  // one for node 5. Node 2 between them is a proper crossing and adds nothing.
  const std::string not_on = "member set 1 lists scissor_hinge_node 3, which is not a node of its members";
  EXPECT_EQ(validate(doc),
            (Texts{not_on,
                   "member set 1 lists scissor_hinge_node 5, where it meets no member outside the set, so "
                   "nothing turns there",
                   not_on}));
}

// ---- point loads at released member ends -----------------------------------------

TEST(ScissorPointLoads, LoadsAtAReleasedEndInTheReleasedDirection) {
  // Node 4 and 5 fixed, so that only the point-load rule speaks.
  KELD doc = crossing(scissor_hinge(1, {.tz = 0.0, .rz = 5e3}));
  // Nodes 4 and 5 share this one support record through its id. The node vector is indexed from
  // zero, so nodes[3] is node 4 and nodes[4] is node 5.
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[3].nodal_support = 1;
  doc.model.nodes[4].nodal_support = 1;

  struct Case {
    std::uint32_t member;
    // Runs from 0 at the start to 1 at the end. A load counts as being at the end of a member
    // within a small tolerance: 1e-9 from the start is still reported and 2e-9 is not, while at
    // the far end 0.999999999 is reported and 0.99999999 is not. NaN matches neither end.
    double position;
    // Need not have unit length or lie along the released axis; a share along it is enough. The
    // direction (0, 0.3, -1) is reported for its Z part, while (1, 1, 0) has none and passes.
    std::array<double, 3> direction;
    double magnitude;
    // Chooses which release matters: a load is held against the translation along Z, which is
    // free, and a moment against the rotation about Z, which is a spring of 5e3. The spring case
    // is reported as well, so a release need not be free to count here.
    bool moment;
    bool reported;
  };
  // Member 3 ends at node 2, member 4 starts there.
  const std::vector<Case> cases{
      {4, 0.0, {0.0, 0.0, -1.0}, 10.0, false, true},
      {4, 1e-9, {0.0, 0.0, -1.0}, 10.0, false, true},
      {4, 2e-9, {0.0, 0.0, -1.0}, 10.0, false, false},
      {3, 0.999999999, {0.0, 0.3, -1.0}, 10.0, false, true},
      {3, 0.99999999, {0.0, 0.0, -1.0}, 10.0, false, false},
      {4, 1.0, {0.0, 0.0, -1.0}, 10.0, false, false},  // node 5's end is not released
      {4, 0.0, {0.0, 0.0, -1.0}, 0.0, false, false},
      {4, 0.0, {1.0, 1.0, 0.0}, 10.0, false, false},  // perpendicular to Z
      {4, 0.0, {0.0, 0.0, 1.0}, 10.0, true, true},    // a spring component is given
      {4, 0.0, {1.0, 0.0, 0.0}, 10.0, true, false},
      {4, std::numeric_limits<double>::quiet_NaN(), {0.0, 0.0, 1.0}, 10.0, false, false},
      {1, 1.0, {0.0, 0.0, 1.0}, 10.0, false, false},  // the beam is not released
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so it sees exactly one load and nothing left from the case
    // before.
    KELD d = doc;
    LoadCase lc = load_case(1, "Snow");
    if (c.moment) {
      lc.member_point_moments = {MemberPointMoment{21, c.member, c.position, c.direction, c.magnitude}};
    } else {
      lc.member_point_loads = {MemberPointLoad{21, c.member, c.position, c.direction, c.magnitude}};
    }
    d.analysis.load_cases = {lc};
    const std::vector<std::string> messages = validate(d);
    if (!c.reported) {
      EXPECT_EQ(messages, Texts{}) << c.member << " at " << c.position;
      continue;
    }
    // Holds for this table only, where the reported cases on member 3 lie at its end and those on
    // member 4 at its start, both at node 2.
    const bool end = c.member == 3;
    const std::string word = c.moment ? "moment" : "load";
    const std::string expected = "member point " + word + " 21 in load case 'Snow' acts at the " +
                                 (end ? "end" : "start") + " of member " + std::to_string(c.member) +
                                 ", which scissor hinge 1 releases " + (c.moment ? "about" : "along") +
                                 " global Z: applied there it would act on node 2 and the members the set crosses, "
                                 "not member " +
                                 std::to_string(c.member) + ". Put it a little inside the span, or make it a nodal " +
                                 word + " if the crossing members should take it";
    EXPECT_EQ(messages, (Texts{expected})) << c.member << " at " << c.position;
  }
}

TEST(ScissorPointLoads, LocalDirectionsFollowTheRollInDegrees) {
  // Member 4 runs along +Y: unrolled, local y is global Z and local z global
  // X; a roll of 90 degrees turns local y onto X and local z onto -Z. Read as
  // radians, the roll would leave local y with a share of Z.
  KELD doc = crossing(scissor_hinge(1, {.tz = 0.0}));
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[3].nodal_support = 1;
  doc.model.nodes[4].nodal_support = 1;
  doc.model.members[3].rotation_angle = 90.0;

  LoadCase lc = load_case(3, "Wind");
  // Both loads act at the released start of member 4, but after the roll load 5 points along X,
  // which is held, and load 6 along -Z, which is free, so only load 6 is expected. With 90 read as
  // radians, local y would keep a Z share of cos 90, about -0.45, and load 5 would be reported
  // too.
  lc.member_point_loads = {MemberPointLoad{5, 4, 0.0, {0.0, 1.0, 0.0}, 2.0, LoadAxes::Local},
                           MemberPointLoad{6, 4, 0.0, {0.0, 0.0, 1.0}, 2.0, LoadAxes::Local}};
  doc.analysis.load_cases = {lc};
  EXPECT_EQ(validate(doc),
            (Texts{"member point load 6 in load case 'Wind' acts at the start of member 4, which scissor hinge "
                   "1 releases along global Z: applied there it would act on node 2 and the members the set "
                   "crosses, not member 4. Put it a little inside the span, or make it a nodal load if the "
                   "crossing members should take it"}));
}

TEST(ScissorPointLoads, CoincidentWorkPointsDoNotStopTheValidation) {
  KELD doc = crossing(scissor_hinge(1, {.tz = 0.0}));
  // With both ends at one point the member has no direction and therefore no local axes, so the
  // local load below cannot be turned into global axes. The rule is expected to pass over such a
  // load without a text.
  doc.model.nodes[4] = node(5);  // member 4 from node 2 to node 5, both at the origin
  LoadCase lc = load_case(1, "Dead");
  lc.member_point_loads = {MemberPointLoad{1, 4, 0.0, {0.0, 1.0, 0.0}, 2.0, LoadAxes::Local}};
  doc.analysis.load_cases = {lc};
  EXPECT_EQ(starting_with(validate(doc), "member point"), Texts{});
}

// ---- nodal loads on fully released nodes -------------------------------------------

// Two hinged sets crossing at node 2, both freeing the rotation about Z.
KELD two_sets(ReleaseAxes axes = ReleaseAxes::global()) {
  // Set 1 holds members 3 and 4 and set 2 holds members 1 and 2, so each of the four members at
  // node 2 is freed about Z by one of the hinges. Both hinges take the same axes, which the
  // nodal-load rule needs before it speaks.
  KELD doc = crossing(scissor_hinge(1, {.rz = 0.0}, axes));
  doc.model.scissor_hinges.push_back(scissor_hinge(2, {.rz = 0.0}, axes));
  doc.model.member_sets.push_back(hinged_set(2, {1, 2}, 2));
  return doc;
}

TEST(ScissorNodalLoads, ALoadOnANodeWhereEveryMemberIsFreedActsOnNothing) {
  const std::string about_z =
      "node 2: every member there is released freely about global Z by a scissor hinge, so the nodal moment in load "
      "case 'Crane' would act on nothing; apply it to a member, or hold that axis in one of the sets";
  struct Case {
    std::vector<NodalLoad> loads;
    std::vector<NodalMoment> moments;
    std::vector<std::string> expected;
  };
  // A NodalLoad of type Moment is treated like a NodalMoment and gets the same text. The rule
  // stays silent for a force along Z, because only the rotation is freed, for zero magnitude, for
  // a moment about X, and for node 3, where the beam is not hinged. In the last case two loads
  // reach the same component and still give one text.
  const std::vector<Case> cases{
      {{}, {NodalMoment{1, 2, 5.0, {0.0, 0.0, 1.0}}}, {about_z}},
      {{NodalLoad{1, 2, 5.0, {0.0, 0.0, 1.0}, LoadType::Moment}}, {}, {about_z}},
      {{NodalLoad{1, 2, 5.0, {0.0, 0.0, 1.0}, LoadType::Force}}, {}, {}},
      {{}, {NodalMoment{1, 2, 0.0, {0.0, 0.0, 1.0}}}, {}},
      {{}, {NodalMoment{1, 2, 5.0, {1.0, 0.0, 0.0}}}, {}},
      {{}, {NodalMoment{1, 3, 5.0, {0.0, 0.0, 1.0}}}, {}},
      // One text per node, component and case.
      {{NodalLoad{1, 2, 5.0, {0.0, 1.0, 1.0}, LoadType::Moment}}, {NodalMoment{2, 2, 5.0, {0.0, 0.0, 1.0}}}, {about_z}},
  };
  for (const Case& c : cases) {
    KELD doc = two_sets();
    LoadCase lc = load_case(4, "Crane");
    lc.nodal_loads = c.loads;
    lc.nodal_moments = c.moments;
    // The empty case comes first to show that it adds nothing and that the text names the case
    // holding the load.
    doc.analysis.load_cases = {load_case(1, "Empty"), lc};
    EXPECT_EQ(starting_with(validate(doc), "node 2: every member"), c.expected);
  }
}

TEST(ScissorNodalLoads, SkippedWhereSomethingElseTakesTheLoad) {
  LoadCase lc = load_case(4, "Crane");
  // The same moment that is reported in the test before, so each silence below is due to the one
  // change made to the model.
  lc.nodal_moments = {NodalMoment{1, 2, 5.0, {0.0, 0.0, 1.0}}};

  // A spring frees nothing.
  KELD spring = two_sets();
  // One spring is enough: set 2 now resists the rotation and can take the moment, although set 1
  // is still free.
  spring.model.scissor_hinges[1].rotational_release_z = 100.0;
  // A third member at node 2 outside both sets holds the node.
  KELD third = two_sets();
  third.model.nodes.push_back(node(6, 0.0, 0.0, 1.0));
  third.model.members.push_back(member(5, 2, 6));
  // Different axes on the two hinges.
  KELD mixed = two_sets();
  // This user frame points the same way as the global axes, and the rule still stays silent.
  // Hinges must therefore give their axes in the same form to be taken together; equal directions
  // are not enough.
  mixed.model.scissor_hinges[1].axes = ReleaseAxes::user({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  // A plate at the node.
  KELD plate = two_sets();
  plate.model.plate_elements = {PlateElement{.id = 1, .node_ids = {2, 3, 5}}};

  for (KELD* doc : {&spring, &third, &mixed, &plate}) {
    doc->analysis.load_cases = {lc};
    EXPECT_EQ(starting_with(validate(*doc), "node 2: every member"), Texts{});
  }

  // Equal user axes do count: the second frame axis is global Z here.
  KELD user = two_sets(ReleaseAxes::user({1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}));
  // In this frame the third axis is X cross Z, which is -Y, so the rz release from two_sets would
  // have nothing to do with a moment about Z. Both hinges are rebuilt to free ry instead, and they
  // keep equal axes.
  user.model.scissor_hinges[0] = scissor_hinge(1, {.ry = 0.0}, user.model.scissor_hinges[0].axes);
  user.model.scissor_hinges[1] = scissor_hinge(2, {.ry = 0.0}, user.model.scissor_hinges[0].axes);
  user.analysis.load_cases = {lc};
  EXPECT_EQ(starting_with(validate(user), "node 2: every member"),
            (Texts{"node 2: every member there is released freely about its second axis by a scissor hinge, "
                   "so the nodal moment in load case 'Crane' would act on nothing; apply it to a member, or "
                   "hold that axis in one of the sets"}));
}

// ---- the stages together ----------------------------------------------------------

TEST(ScissorValidation, OneFaultOfEachStageInCheckOrder) {
  // Two sets crossing at node 2 under the same diagonal user frame, both free
  // along its first axis; a rigid member 3-6 under LinearMpc.
  const ReleaseAxes diagonal = ReleaseAxes::user({1.0, 1.0, 0.0}, {-1.0, 1.0, 0.0});
  KELD doc = crossing(scissor_hinge(1, {.tx = 0.0}, diagonal));
  doc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  doc.model.nodes.push_back(node(6, 2.0, 0.0, 0.0));
  doc.model.members.push_back(member(5, 3, 6, MemberType::Rigid));
  doc.model.scissor_hinges.push_back(scissor_hinge(2, {.tx = 0.0}, diagonal));
  // No set carries this hinge; its value is checked all the same.
  doc.model.scissor_hinges.push_back(scissor_hinge(3, {.tx = -1.0}));
  // Node 2 is a valid place for the hinge, so set 1 stays hinged there, and node 7 adds the text
  // about a node that is not on the set.
  doc.model.member_sets[0].scissor_hinge_nodes = std::vector<std::uint32_t>{2, 7};
  doc.model.member_sets.push_back(hinged_set(2, {1, 2}, 2, std::vector<std::uint32_t>{2}));
  doc.model.member_sets.push_back(hinged_set(3, {5}, 9));

  LoadCase lc = load_case(1, "Live");
  // The load along X is not parallel to the released axis (1, 1, 0), but about 0.71 of it acts
  // along that axis, which is enough for a text. The nodal load below is caught in the same way.
  lc.member_point_loads = {MemberPointLoad{8, 4, 0.0, {1.0, 0.0, 0.0}, 3.0}};
  lc.nodal_loads = {NodalLoad{9, 2, 4.0, {1.0, 0.0, 0.0}, LoadType::Force}};
  doc.analysis.load_cases = {lc};

  // The whole list is compared without a filter, so a rule that is moved, or that speaks once
  // more, fails here. The order is hinge values, set references, rigid strategy, listed nodes,
  // point loads, motion of a set, floating nodes and last nodal loads.
  EXPECT_EQ(
      validate(doc),
      (Texts{
          "scissor hinge 3: translational_release_x is -1; use 0.0 to free it, a positive stiffness for a spring, or "
          "leave it out to hold it",
          "member set 3 references missing scissor hinge 9",
          "scissor hinges need the RigidMember rigid strategy in a model with rigid members: LinearMpc eliminates "
          "rigid links on a path that does not support them",
          "member set 1 lists scissor_hinge_node 7, which is not a node of its members",
          "member point load 8 in load case 'Live' acts at the start of member 4, which scissor hinge 1 releases "
          "along its first axis: applied there it would act on node 2 and the members the set crosses, not member "
          "4. Put it a little inside the span, or make it a nodal load if the crossing members should take it",
          // Set 2 is hinged at node 2 only, and joined rigidly to the rigid
          // member at node 3.
          "member set 1 can move as a rigid body: scissor hinge 1 frees translational_release_x wherever the set is "
          "joined, and nothing else holds that motion. Hold one of those, make it a spring, or support a node of "
          "the set",
          "node 2: the scissor hinges there free every member along a direction nothing else at the node holds, "
          "which is not one of X, Y and Z, so the node would float that way; hold it in one of the hinges, or "
          "support the node",
          "node 2: every member there is released freely along its first axis by a scissor hinge, so the nodal load "
          "in load case 'Live' would act on nothing; apply it to a member, or hold that axis in one of the sets",
      }));
}

// ---- helpers ----------------------------------------------------------------------

TEST(ScissorHelpers, LoadDirectionToGlobal) {
  const std::vector<Node> nodes{node(1), node(2, 2.0, 0.0, 0.0), node(3, 0.0, 0.0, 3.0)};
  Model model;
  model.nodes = nodes;
  const dof_layout::RecordMap<Node> table = dof_layout::nodes_by_id(model);
  const std::array<double, 3> d{0.0, 1.0, 0.0};

  // An empty expected value means that no direction can be given: with local axes, when either end
  // node is missing from the table or both ends are the same point. Global directions come back
  // unchanged without the nodes being looked up, which is why a missing node 9 does no harm there.
  struct Case {
    Member member;
    bool local;
    std::optional<std::array<double, 3>> expected;
  };
  Member rolled = member(1, 1, 2);
  rolled.rotation_angle = 90.0;  // degrees, as in the document
  Member offset = member(1, 1, 2);
  offset.end_offset = MemberEndOffset{-2.0, 3.0, 0.0};  // end work point at (0, 3, 0): the member runs along Y
  const std::vector<Case> cases{
      {member(1, 1, 2), false, d},
      {member(1, 1, 9), false, d},                         // unchanged: no member axes needed
      {member(1, 1, 2), true, std::array{0.0, 1.0, 0.0}},  // along X: local y is global Y
      {rolled, true, std::array{0.0, 0.0, 1.0}},           // rolled 90 degrees: local y is global Z
      {offset, true, std::array{0.0, 0.0, 1.0}},           // along Y through the work points: local y is Z
      {member(1, 1, 9), true, std::nullopt},
      {member(1, 9, 2), true, std::nullopt},
      {member(1, 1, 1), true, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::array<double, 3>> got = load_direction_to_global(table, c.member, d, c.local);
    // Must be an ASSERT, since the loop below dereferences both optionals and may not be reached
    // when only one of them holds a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    // Compared with a tolerance because the cosine of 90 degrees does not come out as exactly zero
    // in floating point.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], (*c.expected)[i], 1e-12) << i;
  }
}

TEST(ScissorHelpers, AxisNames) {
  // These vectors match global X and Y, yet the names expected below are by position. Only axes
  // given as global are named by letter; user and local ones are called first, second and third.
  const ReleaseAxes user = ReleaseAxes::user({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  EXPECT_EQ(axis_name(ReleaseAxes::global(), 0), "global X");
  EXPECT_EQ(axis_name(ReleaseAxes::global(), 1), "global Y");
  EXPECT_EQ(axis_name(ReleaseAxes::global(), 2), "global Z");
  EXPECT_EQ(axis_name(user, 0), "its first axis");
  EXPECT_EQ(axis_name(user, 1), "its second axis");
  EXPECT_EQ(axis_name(ReleaseAxes::local(), 2), "its third axis");
}

}  // namespace scissor_hinges_test
}  // namespace keld::validation
