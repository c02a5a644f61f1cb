#include "functions/results/section_forces.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace keld::results {
namespace section_forces_test {

constexpr double kL = 4.0;
constexpr double kQ = 3.0;
constexpr double kTol = 1e-12;

// A simply supported beam under q along +y over the whole span: the start
// node pushes back with −qL/2, so the moment at mid-span is +qL²/8.
TEST(SectionForces, UniformLoadOnSimplySupportedBeam) {
  const std::vector<LoadSegment> q{{kQ, kQ, 0.0, 1.0, 0.0, 1.0, 0.0}};
  NodeForces start;
  start.fy = -kQ * kL / 2.0;
  const std::vector<SectionForce> samples = compute_section_forces(start, q, kL);
  ASSERT_EQ(samples.size(), 3U);
  EXPECT_EQ(samples[0].x_frac, 0.25);
  EXPECT_EQ(samples[1].x_frac, 0.5);
  EXPECT_EQ(samples[2].x_frac, 0.75);
  EXPECT_NEAR(samples[1].forces.mz, kQ * kL * kL / 8.0, kTol);
  EXPECT_NEAR(samples[1].forces.fy, 0.0, kTol);
  EXPECT_NEAR(samples[0].forces.mz, 3.0 * kQ * kL * kL / 32.0, kTol);
  // At the end the internal force is the end force (−qL/2 on the member) negated.
  const NodeForces at_end = section_force_at(start, q, kL, 1.0);
  EXPECT_NEAR(at_end.fy, kQ * kL / 2.0, kTol);
  EXPECT_NEAR(at_end.mz, 0.0, kTol);
}

// A triangular load from 0 to q: resultant qL/2 at two thirds of the span.
TEST(SectionForces, LinearLoadIsIntegratedExactly) {
  const std::vector<LoadSegment> tri{{0.0, kQ, 0.0, 1.0, 0.0, 0.0, 1.0}};
  const NodeForces at_end = section_force_at({}, tri, kL, 1.0);
  EXPECT_NEAR(at_end.fz, kQ * kL / 2.0, kTol);
  EXPECT_NEAR(at_end.my, kQ * kL * kL / 6.0, kTol);
  // Up to mid-span: resultant qL/8 at a third of the half span from the cut.
  const NodeForces at_mid = section_force_at({}, tri, kL, 0.5);
  EXPECT_NEAR(at_mid.fz, kQ * kL / 8.0, kTol);
  EXPECT_NEAR(at_mid.my, kQ * kL / 8.0 * kL / 6.0, kTol);
}

TEST(SectionForces, SegmentsStartingAtOrBeyondTheCutAndDegenerateSpansAreSkipped) {
  const std::vector<LoadSegment> loads{
      {kQ, kQ, 0.6, 1.0, 1.0, 0.0, 0.0},    // partial axial load from 0.6
      {kQ, kQ, 0.25, 0.5, 0.0, 1.0, 0.0},   // starts exactly at the first sample
      {kQ, kQ, 0.1, 0.1, 0.0, 1.0, 0.0}};   // no length
  NodeForces start;
  start.fx = -1.0;
  start.mx = 2.0;
  start.bw = 5.0;
  const std::vector<SectionForce> s = compute_section_forces(start, loads, kL);
  EXPECT_EQ(s[0].forces.fy, 0.0);
  EXPECT_EQ(s[0].forces.fx, -1.0);
  EXPECT_EQ(s[1].forces.fx, -1.0);
  EXPECT_NEAR(s[2].forces.fx, -1.0 + kQ * 0.15 * kL, kTol);
  EXPECT_NEAR(s[1].forces.fy, kQ * 0.25 * kL, kTol);
  for (const SectionForce& sample : s) {
    EXPECT_EQ(sample.forces.mx, 2.0);
    EXPECT_EQ(sample.forces.bw, 0.0);
  }
}

TEST(SectionForces, LocalDisplacementsNeedFourteenEntries) {
  Eigen::VectorXd v = Eigen::VectorXd::LinSpaced(16, 0.0, 15.0);
  EXPECT_EQ(local_displacements_from_vector(v)(13), 13.0);
  EXPECT_THROW((void)local_displacements_from_vector(Eigen::VectorXd::Zero(13)), std::logic_error);
}

}  // namespace section_forces_test
}  // namespace keld::results
