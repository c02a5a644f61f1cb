// The span loads a load case or combination puts on one member.
#include "analysis/results/fixed_end_forces.h"

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::results {
namespace fixed_end_forces_test {

DistributedLoad uniform(std::uint32_t member_id, double q, std::array<double, 3> dir) {
  DistributedLoad l;
  l.member = member_id;
  l.magnitude = q;
  l.end_magnitude = q;
  l.direction = dir;
  l.start_frac = 0.0;
  l.end_frac = 1.0;
  return l;
}

// Cases 1 and 2 load member 1 (and case 1 member 2 too); combination 10 is
// 1.35 × case 1 + 1.5 × case 2 + a term naming no case.
KELD loaded() {
  KELD doc = test::document({test::node(1), test::node(2, 4.0)}, {test::member(1, 1, 2)});
  LoadCase c1;
  c1.id = 1;
  c1.distributed_loads = {uniform(1, 1.0e3, {0, -1, 0}), uniform(2, 9.0e3, {0, -1, 0})};
  LoadCase c2;
  c2.id = 2;
  c2.expanded_distributed_loads = {uniform(1, 2.0e3, {0, 0, 1})};
  doc.analysis.load_cases = {c1, c2};
  LoadCombination combo;
  combo.id = 10;
  combo.load_case_factors = {{1, 1.35}, {2, 1.5}, {99, 7.0}};
  doc.analysis.load_combinations = {combo};
  return doc;
}

// Member 1 runs along X, so its local axes are the global ones.
TEST(FixedEndForces, CombinationsAddTheFactoredCasesInOrder) {
  const KELD doc = loaded();
  const dofs::Matrix14 t = dofs::Matrix14::Identity();
  constexpr double kL = 4.0;
  const auto [f0, segments] = compute_feq_for_member(1, t, doc, ResultType::load_combination(10), kL);
  dofs::Vector14 want = dofs::Vector14::Zero();
  want(1) = want(8) = -1.35 * 1.0e3 * kL / 2.0;
  want(5) = -1.35 * 1.0e3 * kL * kL / 12.0;
  want(12) = -want(5);
  want(2) = want(9) = 1.5 * 2.0e3 * kL / 2.0;
  want(4) = -1.5 * 2.0e3 * kL * kL / 12.0;
  want(11) = -want(4);
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(f0(i), want(i), 1e-9 * 1e4) << i;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].q_start, 1.35 * 1.0e3);
  EXPECT_EQ(segments[0].dir_y, -1.0);
  EXPECT_EQ(segments[1].q_end, 1.5 * 2.0e3);
  EXPECT_EQ(segments[1].dir_z, 1.0);

  // The grouped form used for many members gives the same.
  const MemberSpanLoads grouped(doc, ResultType::load_combination(10));
  const auto [g0, gsegments] = grouped.fixed_end_loads(1, t, kL);
  EXPECT_EQ(g0, f0);
  EXPECT_EQ(gsegments, segments);
}

TEST(FixedEndForces, OneCaseAndMissingIdsContributeWhatTheyHold) {
  const KELD doc = loaded();
  const dofs::Matrix14 t = dofs::Matrix14::Identity();
  const auto [f1, s1] = compute_feq_for_member(1, t, doc, ResultType::load_case(1), 4.0);
  EXPECT_EQ(s1.size(), 1u);
  EXPECT_DOUBLE_EQ(f1(1), -2.0e3);
  for (const ResultType kind : {ResultType::load_case(5), ResultType::load_combination(1)}) {
    const auto [f, s] = compute_feq_for_member(1, t, doc, kind, 4.0);
    EXPECT_EQ(f, dofs::Vector14::Zero());
    EXPECT_TRUE(s.empty());
  }
  // A member without loads in the case.
  const auto [f3, s3] = compute_feq_for_member(3, t, doc, ResultType::load_case(1), 4.0);
  EXPECT_EQ(f3, dofs::Vector14::Zero());
  EXPECT_TRUE(s3.empty());
}

}  // namespace fixed_end_forces_test
}  // namespace keld::results
