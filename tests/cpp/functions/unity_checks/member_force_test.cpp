/*
 * Checks how one force value is picked from a member's result, together with the fraction along
 * the member where it was found. A helper builds a result from a start block, interior samples and
 * an end block; the tests then ask for it under different aggregations and compare both value and
 * fraction. The end block is read with its sign reversed, so the expected values at fraction 1 are
 * the negative of what was stored. Further tests cover span peaks, NaN and a result that has no
 * end blocks.
 */
#include "functions/unity_checks/member_force.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace keld::unity_checks {
namespace member_force_test {

// Start my = 10; samples at 0.25, 0.5, 0.75; end my = 10 (so -10 inside the end).
MemberResult bending(double start, std::initializer_list<std::pair<double, double>> samples, double end) {
  MemberResult r;
  r.set_local_start_forces_block(NodeForces{});
  r.local_start_forces_block()->my = start;
  for (const auto& [x, m] : samples) {
    SectionForce s;
    s.x_frac = x;
    s.forces.my = m;
    r.edit_section_forces().push_back(s);
  }
  r.set_local_end_forces_block(NodeForces{});
  // Stored unnegated: the reader flips the sign, so passing 10 here makes the candidate at
  // fraction 1 equal to -10.
  r.local_end_forces_block()->my = end;
  return r;
}

TEST(MemberForce, AggregationsPickTheirCandidateWithTheStatedTieRules) {
  struct Case {
    const char* what;
    Aggregation aggregation;
    double value;
    double fraction;
  };
  // Candidates: (0, 10), (0.25, 4), (0.5, -10), (0.75, 4), (1, -10).
  const MemberResult r = bending(10.0, {{0.25, 4.0}, {0.5, -10.0}, {0.75, 4.0}}, 10.0);
  // Three candidates have magnitude 10, at 0, 0.5 and 1, and the last wins; for the minimum the
  // earlier of two wins. At 0.7 the distances are 0.2 to 0.5 and 0.05 to 0.75. At 0.375 both
  // neighbours are exactly 0.125 away, which binary doubles hold without rounding, so the tie is
  // real.
  const Case cases[] = {
      {"max-abs: the end wins the three-way tie", aggregation::MaxAbs{}, -10.0, 1.0},
      {"max: the start", aggregation::Max{}, 10.0, 0.0},
      {"min: the first of the two equal minima", aggregation::Min{}, -10.0, 0.5},
      {"at 0.7: the nearest sample", aggregation::AtFraction{0.7}, 4.0, 0.75},
      {"at 0.375: equidistant, the earlier one", aggregation::AtFraction{0.375}, 4.0, 0.25},
      {"start", aggregation::Start{}, 10.0, 0.0},
      {"end: the negated end force", aggregation::End{}, -10.0, 1.0},
  };
  for (const Case& c : cases) {
    const ForceAtFraction f = member_force(r, MemberForceComponent::My, c.aggregation);
    EXPECT_EQ(f.value, c.value) << c.what;
    EXPECT_EQ(f.fraction, c.fraction) << c.what;
  }
}

// The peaks between the samples are candidates of the extremes, in x order
// among the samples, and of nothing else.
TEST(MemberForce, ExtremesReadTheSpanPeaksAndNothingElseDoes) {
  struct Case {
    const char* what;
    Aggregation aggregation;
    double value;
    double fraction;
  };
  // Candidates: (0, 0), (0.25, 9), (0.5, 12), (0.5774, 13.9) peak, (0.75, 11.5), (1, 0); one more peak
  // (0.1, -2) below every sample.
  MemberResult r = bending(0.0, {{0.25, 9.0}, {0.5, 12.0}, {0.75, 11.5}}, 0.0);
  SectionForce low;
  low.x_frac = 0.1;
  low.forces.my = -2.0;
  SectionForce high;
  high.x_frac = 0.5774;
  high.forces.my = 13.9;
  // The peaks are kept apart from the samples, which is how the extremes can see them while the
  // other aggregations do not: a request at 0.5774 gives 12 from the sample at 0.5, not 13.9.
  r.set_span_peaks({low, high});
  const Case cases[] = {
      {"max-abs", aggregation::MaxAbs{}, 13.9, 0.5774},
      {"max", aggregation::Max{}, 13.9, 0.5774},
      {"min", aggregation::Min{}, -2.0, 0.1},
      {"at a peak's fraction: the nearest sample", aggregation::AtFraction{0.5774}, 12.0, 0.5},
      {"start", aggregation::Start{}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const ForceAtFraction f = member_force(r, MemberForceComponent::My, c.aggregation);
    EXPECT_EQ(f.value, c.value) << c.what;
    EXPECT_EQ(f.fraction, c.fraction) << c.what;
  }
}

TEST(MemberForce, ANanIsNeverPassedOverByMaxAbs) {
  // Comparisons with NaN are false, so a plain search for the larger magnitude would skip the
  // sample and return -2 from the end.
  const MemberResult r = bending(1.0, {{0.5, std::numeric_limits<double>::quiet_NaN()}}, 2.0);
  EXPECT_TRUE(std::isnan(member_force(r, MemberForceComponent::My, aggregation::MaxAbs{}).value));
}

TEST(MemberForce, AResultWithoutEndForcesIsAnInternalError) {
  MemberResult r;
  EXPECT_THROW((void)member_force(r, MemberForceComponent::N, aggregation::MaxAbs{}), std::logic_error);
}

}  // namespace member_force_test
}  // namespace keld::unity_checks
