/*
 * Checks which tokens see a recorded interrupt, and which token the code running inside nested
 * scopes sees. A token made with true reacts only to interrupts recorded after its construction,
 * so the order of construction and recording is what the first test exercises.
 */
#include "base/cancellation.h"

#include <gtest/gtest.h>

namespace keld::base {
namespace cancellation_test {

TEST(Cancellation, OnlyTokensThatFollowInterruptsSeeThoseRecordedAfterThem) {
  const CancellationToken before(true);
  record_interrupt();
  const CancellationToken follows(true);
  const CancellationToken own(false);
  EXPECT_TRUE(before.cancelled());
  EXPECT_FALSE(follows.cancelled()) << "an interrupt recorded before the token was made";
  record_interrupt();
  EXPECT_TRUE(follows.cancelled());
  EXPECT_FALSE(own.cancelled());

  CancellationToken cancelled_by_hand;
  cancelled_by_hand.cancel();
  EXPECT_TRUE(cancelled_by_hand.cancelled());
}

TEST(Cancellation, ScopesNestAndOutsideAnyScopeNothingIsInterrupted) {
  EXPECT_EQ(current_cancellation(), nullptr);
  EXPECT_NO_THROW(throw_if_interrupted());
  CancellationToken outer;
  const CancellationToken inner;
  {
    const CancellationScope outer_scope(&outer);
    // Cancelling after the scope was entered still shows through it, so a scope must refer to the
    // live token, not to a copy of its state.
    outer.cancel();
    EXPECT_THROW(throw_if_interrupted(), Interrupted);
    {
      const CancellationScope inner_scope(&inner);
      EXPECT_EQ(current_cancellation(), &inner);
      // The innermost token alone decides: the cancelled outer one stays hidden until this scope
      // ends.
      EXPECT_FALSE(interrupted());
    }
    EXPECT_EQ(current_cancellation(), &outer);
    EXPECT_TRUE(interrupted());
  }
  EXPECT_EQ(current_cancellation(), nullptr);
  EXPECT_FALSE(interrupted());
}

}  // namespace cancellation_test
}  // namespace keld::base
