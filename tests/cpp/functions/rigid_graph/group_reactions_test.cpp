// The reactions of a rigid group with several supports shared out: over
// the components the master leaves free that the load turns or pushes
// (a P-delta step's balance), or over every one of them (the reported
// reactions, which balance the group whole).
#include "functions/rigid_graph/group_reactions.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace keld::rigid_graph {
namespace group_reactions_test {

// The group's moment about the master of the shares, plus the master's.
Wrench resultant(const GroupReactionShare& share, const std::vector<GroupSupport>& others) {
  Wrench sum = share.master;
  for (std::size_t i = 0; i < others.size(); ++i) {
    const Eigen::Vector3d arm{others[i].arm[0], others[i].arm[1], others[i].arm[2]};
    const Wrench& w = share.others[i];
    sum.head<3>() += w.head<3>();
    sum.tail<3>() += w.tail<3>() + arm.cross(Eigen::Vector3d(w.head<3>()));
  }
  return sum;
}

TEST(GroupReactions, EveryFreeComponentHoldsTheTurnAForceAcrossTheGroupGives) {
  // A link 4 m down from its master (held out of plane only) to a clamped
  // foot; the group's reaction is 10 across the link at the master, and no
  // moment about it. The foot must take the 10, and with it the moment
  // 10 · 4 about Z that the master cannot hold.
  const HeldMask out_of_plane{false, false, true, true, true, false};
  const std::vector<GroupSupport> foot{{{0.0, -4.0, 0.0}, {true, true, true, true, true, true}}};
  Wrench total = Wrench::Zero();
  total(0) = 10.0;

  const auto every = share_group_reaction(total, out_of_plane, foot, SharedComponents::EveryFree);
  ASSERT_TRUE(every.has_value());
  EXPECT_NEAR(every->others[0](0), 10.0, 1e-12);
  EXPECT_NEAR(every->others[0](5), -40.0, 1e-12);
  EXPECT_LT((resultant(*every, foot) - total).norm(), 1e-12 * 40.0);

  // Over the loaded components alone the force moves without its moment,
  // as a P-delta step's balance on the undeformed levers needs.
  const auto loaded = share_group_reaction(total, out_of_plane, foot, SharedComponents::Loaded);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_NEAR(loaded->others[0](0), 10.0, 1e-12);
  EXPECT_EQ(loaded->others[0](5), 0.0);
}

TEST(GroupReactions, NothingToShareWhereTheMasterHoldsAll) {
  const HeldMask all{true, true, true, true, true, true};
  const std::vector<GroupSupport> other{{{1.0, 0.0, 0.0}, {true, true, true, false, false, false}}};
  Wrench total = Wrench::Zero();
  total(1) = 5.0;
  for (const SharedComponents components : {SharedComponents::Loaded, SharedComponents::EveryFree}) {
    EXPECT_FALSE(share_group_reaction(total, all, other, components).has_value());
  }
  // A master leaving a turn free whose load is nowhere: nothing to carry,
  // whichever way, and the others report nothing.
  const HeldMask pin{true, true, true, false, false, false};
  EXPECT_FALSE(share_group_reaction(total, pin, other, SharedComponents::Loaded).has_value());
  const auto every = share_group_reaction(total, pin, other, SharedComponents::EveryFree);
  ASSERT_TRUE(every.has_value());
  EXPECT_EQ(every->others[0], Wrench::Zero());
  EXPECT_EQ(every->master, total);
}

}  // namespace group_reactions_test
}  // namespace keld::rigid_graph
