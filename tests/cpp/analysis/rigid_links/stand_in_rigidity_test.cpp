#include "analysis/rigid_links/stand_in_rigidity.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::rigid_links {
namespace stand_in_rigidity_test {

using test::member;
using test::node;

// A column 1–2 (2 m) whose top carries a chain of two 1 m links 2–3–4
// along X; node 2, which the column reaches, is the master.
KELD chain(RigidStrategy strategy) {
  KELD doc;
  doc.model.nodes = {node(1), node(2, 0.0, 2.0), node(3, 1.0, 2.0), node(4, 2.0, 2.0)};
  doc.model.members = {member(1, 1, 2), member(5, 2, 3, MemberType::Rigid), member(6, 3, 4, MemberType::Rigid)};
  doc.analysis.options.rigid_strategy = strategy;
  return doc;
}

StandInRigidity check_of(const KELD& doc) {
  auto c = StandInRigidity::of(doc);
  EXPECT_TRUE(c.has_value() && c->has_value());
  return c && *c ? **c : StandInRigidity::of(chain(RigidStrategy::RigidMember))->value();
}

// The column's top sways 20 mm along X and the chain sinks 1 mm at its
// end without turning: node 4 is 1e-3 m off the master's rigid motion, a
// share 0.0499 of the largest displacement (√(0.02² + 0.001²) m).
std::map<std::uint32_t, NodeDisplacement> sagging() {
  return {{1, {}}, {2, {0.02}}, {3, {0.02, -0.0005}}, {4, {0.02, -0.001}}};
}

TEST(StandInRigidity, NothingIsMeasuredUnderLinearMpcOrWithoutLinks) {
  auto exact = StandInRigidity::of(chain(RigidStrategy::LinearMpc));
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->has_value());
  KELD plain = chain(RigidStrategy::RigidMember);
  plain.model.members.resize(1);
  auto none = StandInRigidity::of(plain);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(StandInRigidity, AStaticResultNamesTheShareTheGroupAndItsLinks) {
  const StandInRigidity check = check_of(chain(RigidStrategy::RigidMember));
  const std::vector<FlexibleGroup> groups = check.flexible(sagging());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_NEAR(groups[0].share, 0.001 / std::hypot(0.02, 0.001), 1e-12);
  const std::optional<SolverMessage> m = check.result_warning(sagging());
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->code, "rigid_stand_ins_not_rigid");
  EXPECT_EQ(m->message,
            "Rigid members solved as very stiff members (RigidMember) did not move as rigid bodies: as a share of "
            "the largest displacement of this result, their nodes moved apart from one rigid motion by 5.0e-2 in "
            "the 2 links through node 2 (at node 4; most in links 5, 6). Above 1e-4 that flexibility is not small: "
            "the displacements, member forces and reactions near these links differ from those of rigid links by "
            "that order or more, and a chain of links gathers it from link to link. Set rigid_strategy to "
            "LinearMpc, which holds rigid links exactly.");
}

// At the limit and below it, and a result that moved by round-off only.
TEST(StandInRigidity, SmallSharesAndStillResultsDoNotWarn) {
  const StandInRigidity check = check_of(chain(RigidStrategy::RigidMember));
  struct Case {
    double sway;
    double sag;
    bool warns;
  };
  // The model is 2.8 m across: still below 2.8e-12 m.
  for (const Case c : {Case{0.01, 0.99e-6, false}, Case{0.01, 1.01e-6, true}, Case{1e-12, 1e-13, false},
                       Case{1e-9, 1e-10, true}}) {
    const std::map<std::uint32_t, NodeDisplacement> d{
        {1, {}}, {2, {c.sway}}, {3, {c.sway, -c.sag / 2}}, {4, {c.sway, -c.sag}}};
    EXPECT_EQ(check.result_warning(d).has_value(), c.warns) << c.sway << " " << c.sag;
  }
}

TEST(StandInRigidity, ModesAreNamedWithTheirWorstGroup) {
  const StandInRigidity check = check_of(chain(RigidStrategy::RigidMember));
  // Mode 1 within both limits, mode 2 bent, mode 3 with 2e-4 of its strain
  // energy in the stand-ins.
  const std::vector<StandInRigidity::Mode> modes{
      {1, {}, 0.99e-4}, {2, check.flexible(sagging()), 0.0}, {3, {}, 2e-4}};
  const std::optional<SolverMessage> m = check.modes_warning("Modal analysis", modes);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->message,
            "Modal analysis: rigid members solved as very stiff members (RigidMember) did not move as rigid bodies "
            "in mode(s) 2, 3: their nodes moved apart from one rigid motion, as a share of the mode's largest "
            "displacement, or the stand-ins held a share of the mode's strain energy, by mode 2: 5.0e-2 in the 2 "
            "links through node 2 (at node 4; most in links 5, 6); mode 3: 2.0e-4 of its strain energy in the "
            "stand-ins. Above "
            "1e-4 those modes' values and shapes include the stand-ins' own flexibility, and a mode in which the "
            "links themselves bend is not a mode of the structure. Set rigid_strategy to LinearMpc, which holds "
            "rigid links exactly in the eigen analyses too.");
  EXPECT_FALSE(check.modes_warning("Modal analysis", std::vector<StandInRigidity::Mode>{{1, {}}}).has_value());
}

// The chain with its second link pinned at its end (node 4) about the
// global Y and Z axes.
KELD pinned_chain(RigidStrategy strategy) {
  KELD doc = chain(strategy);
  MemberHinge pin;
  pin.id = 1;
  pin.rotation_axes = ReleaseAxes::global();
  pin.rotational_release_my = 0.0;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[2].end_hinge = 1;
  return doc;
}

// The pin's own turn is no bending of the link, under either strategy: the
// chain swaying 20 mm with node 4 turned 0.01 rad about Z does not warn.
TEST(StandInRigidity, APinnedEndTurnsFreely) {
  const std::map<std::uint32_t, NodeDisplacement> turned{
      {1, {}}, {2, {0.02}}, {3, {0.02}}, {4, {0.02, 0.0, 0.0, 0.0, 0.0, 0.01}}};
  for (const RigidStrategy strategy : {RigidStrategy::RigidMember, RigidStrategy::LinearMpc}) {
    EXPECT_FALSE(check_of(pinned_chain(strategy)).result_warning(turned).has_value());
  }
}

// A link with a hinge is a stand-in under LinearMpc too, measured there
// alone, and no warning about it offers LinearMpc as the remedy.
TEST(StandInRigidity, AHingedLinkIsMeasuredUnderBothStrategiesAndLinearMpcIsNotItsRemedy) {
  const std::string body =
      " did not move as rigid bodies: as a share of the largest displacement of this result, their nodes moved "
      "apart from one rigid motion by ";
  const std::string middle =
      ". Above 1e-4 that flexibility is not small: the displacements, member forces and reactions near these "
      "links differ from those of rigid links by that order or more, and a chain of links gathers it from link "
      "to link. ";
  const std::optional<SolverMessage> exact = check_of(pinned_chain(RigidStrategy::LinearMpc)).result_warning(sagging());
  ASSERT_TRUE(exact.has_value());
  // Node 4 is 0.5 mm below node 3, which the pinned link turns with.
  EXPECT_EQ(exact->message,
            "Rigid members solved as very stiff members (links with hinges, under either rigid_strategy)" + body +
                "2.5e-2 in the 1 link through node 3 (at node 4; most in link 6)" + middle +
                "A link with a hinge is such a stand-in under either rigid_strategy, so that its hinge is "
                "honoured: KELD_RIGID_SCALE_TARGET (1e5 by default) sets how much stiffer than the members they "
                "join the stand-ins are.");
  const std::optional<SolverMessage> stiff =
      check_of(pinned_chain(RigidStrategy::RigidMember)).result_warning(sagging());
  ASSERT_TRUE(stiff.has_value());
  EXPECT_EQ(stiff->message,
            "Rigid members solved as very stiff members (RigidMember)" + body +
                "2.5e-2 in the 1 link through node 2 (at node 3; most in link 5); 2.5e-2 in the 1 link through "
                "node 3 (at node 4; most in link 6)" +
                middle +
                "Set rigid_strategy to LinearMpc, which holds rigid links without hinges exactly; a link with a "
                "hinge stays such a stand-in, so that its hinge is honoured.");
}

}  // namespace stand_in_rigidity_test
}  // namespace keld::rigid_links
