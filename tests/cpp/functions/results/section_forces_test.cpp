#include "functions/results/section_forces.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Geometry>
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

// A simply supported span under a triangular load from 0 to q along +z:
// the start node holds qL/6, and the moment peaks at x = L/√3 with
// qL²/(9√3), 2.6 % above its value at mid-span.
TEST(SpanPeaks, TriangularLoadPeaksAtOneOverRootThree) {
  const std::vector<LoadSegment> tri{{0.0, kQ, 0.0, 1.0, 0.0, 0.0, 1.0}};
  NodeForces start;
  start.fz = -kQ * kL / 6.0;
  const std::vector<SectionForce> peaks = span_peaks(start, tri, kL, nullptr, 0.0);
  ASSERT_FALSE(peaks.empty());
  const SectionForce* deepest = &peaks.front();
  for (const SectionForce& p : peaks)
    if (std::abs(p.forces.my) > std::abs(deepest->forces.my)) deepest = &p;
  const double peak = kQ * kL * kL / (9.0 * std::sqrt(3.0));
  EXPECT_NEAR(deepest->x_frac, 1.0 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(deepest->forces.my, -peak, 1e-12 * peak);
  EXPECT_NEAR(deepest->forces.fz, 0.0, 1e-12 * kQ * kL);
  EXPECT_GT(peak, 1.025 * std::abs(section_force_at(start, tri, kL, 0.5).my));
}

// Where the ends and the three samples already hold every extreme there is
// nothing to add: no span loads, or a uniform load whose peak is at mid-span.
TEST(SpanPeaks, NoneWhereTheSamplesHoldTheExtremes) {
  NodeForces start;
  start.fy = -kQ * kL / 2.0;
  start.fx = 5.0;
  EXPECT_TRUE(span_peaks(start, {}, kL, nullptr, 0.0).empty());
  const std::vector<LoadSegment> q{{kQ, kQ, 0.0, 1.0, 0.0, 1.0, 0.0}};
  EXPECT_TRUE(span_peaks(start, q, kL, nullptr, 0.0).empty());
}

// Each component's extreme over the ends, the samples and the peaks is its
// extreme along the whole span, checked against a fine grid: partial and
// sign-changing loads, loads across both axes and along the member, the
// principal axes of a turned section, and start forces given in another
// frame than the local one.
TEST(SpanPeaks, EndsSamplesAndPeaksHoldEveryExtremeOfTheSpan) {
  struct Case {
    const char* what;
    std::vector<LoadSegment> segments;
    NodeForces start;
    double angle_deg;
    bool rotated;
  };
  const NodeForces start{1.5, -4.0, 3.0, 0.7, 2.0, -1.0, 0.0};
  const Case cases[] = {
      {"uniform load over the first 0.6", {{kQ, kQ, 0.0, 0.6, 0.0, 0.0, -1.0}}, {0, 0, 1.68, 0, 0, 0, 0}, 0.0, false},
      {"trapezoid changing sign", {{2.0, -3.0, 0.1, 0.9, 0.0, 1.0, 0.0}}, start, 0.0, false},
      {"axial and transverse, overlapping",
       {{1.0, -2.0, 0.0, 1.0, 1.0, 0.0, 0.0}, {0.0, 4.0, 0.2, 0.7, 0.0, 0.6, -0.8}, {3.0, 3.0, 0.5, 1.0, 0.0, 0.0, 1.0}},
       start, 0.0, false},
      {"turned principal axes", {{0.0, kQ, 0.0, 1.0, 0.0, 0.8, 0.6}, {2.0, 2.0, 0.3, 0.8, 0.0, -1.0, 0.2}}, start, 27.0,
       false},
      {"start forces in another frame", {{0.0, kQ, 0.0, 1.0, 0.3, 0.8, 0.6}}, start, -40.0, true},
  };
  const Eigen::Matrix3d r =
      Eigen::AngleAxisd(0.3, Eigen::Vector3d(1.0, 2.0, 3.0).normalized()).toRotationMatrix();
  for (const Case& c : cases) {
    const Eigen::Matrix3d* to_local = c.rotated ? &r : nullptr;
    const double th = c.angle_deg * std::acos(-1.0) / 180.0;
    const double co = std::cos(th), si = std::sin(th);
    const auto components = [&](NodeForces f) {
      if (to_local != nullptr) {
        const Eigen::Vector3d force = r * Eigen::Vector3d(f.fx, f.fy, f.fz);
        const Eigen::Vector3d moment = r * Eigen::Vector3d(f.mx, f.my, f.mz);
        f = NodeForces{force.x(), force.y(), force.z(), moment.x(), moment.y(), moment.z(), 0.0};
      }
      return std::vector<double>{f.fx,
                                 f.fy,
                                 f.fz,
                                 f.mx,
                                 f.my,
                                 f.mz,
                                 co * f.fy + si * f.fz,
                                 -si * f.fy + co * f.fz,
                                 co * f.my + si * f.mz,
                                 -si * f.my + co * f.mz};
    };
    const std::vector<SectionForce> peaks = span_peaks(c.start, c.segments, kL, to_local, c.angle_deg);
    std::vector<std::vector<double>> candidates;
    for (const double x : {0.0, 0.25, 0.5, 0.75, 1.0})
      candidates.push_back(components(section_force_at(c.start, c.segments, kL, x)));
    for (const SectionForce& p : peaks) {
      EXPECT_GT(p.x_frac, 0.0) << c.what;
      EXPECT_LT(p.x_frac, 1.0) << c.what;
      // A peak is a point of the span's internal forces, in local axes.
      const std::vector<double> there = components(section_force_at(c.start, c.segments, kL, p.x_frac));
      const std::vector<double> stored = components([&] {
        NodeForces f = p.forces;
        if (to_local != nullptr) {  // undo the turn the components apply
          const Eigen::Vector3d force = r.transpose() * Eigen::Vector3d(f.fx, f.fy, f.fz);
          const Eigen::Vector3d moment = r.transpose() * Eigen::Vector3d(f.mx, f.my, f.mz);
          f = NodeForces{force.x(), force.y(), force.z(), moment.x(), moment.y(), moment.z(), 0.0};
        }
        return f;
      }());
      for (std::size_t j = 0; j < there.size(); ++j) EXPECT_NEAR(stored[j], there[j], 1e-12 * 100.0) << c.what;
      candidates.push_back(there);
    }
    std::vector<double> grid_max(10, -1e300), grid_min(10, 1e300), scale(10, 0.0);
    constexpr int kGrid = 40000;
    for (int i = 0; i <= kGrid; ++i) {
      const std::vector<double> v = components(section_force_at(c.start, c.segments, kL, double(i) / kGrid));
      for (std::size_t j = 0; j < v.size(); ++j) {
        grid_max[j] = std::max(grid_max[j], v[j]);
        grid_min[j] = std::min(grid_min[j], v[j]);
        scale[j] = std::max(scale[j], std::abs(v[j]));
      }
    }
    for (std::size_t j = 0; j < 10; ++j) {
      if (c.angle_deg == 0.0 && j >= 6) continue;  // no principal components looked at
      double high = -1e300, low = 1e300;
      for (const std::vector<double>& v : candidates) {
        high = std::max(high, v[j]);
        low = std::min(low, v[j]);
      }
      EXPECT_NEAR(high, grid_max[j], 1e-8 * scale[j] + 1e-12) << c.what << ", component " << j;
      EXPECT_NEAR(low, grid_min[j], 1e-8 * scale[j] + 1e-12) << c.what << ", component " << j;
    }
  }
}

TEST(SectionForces, LocalDisplacementsNeedFourteenEntries) {
  Eigen::VectorXd v = Eigen::VectorXd::LinSpaced(16, 0.0, 15.0);
  EXPECT_EQ(local_displacements_from_vector(v)(13), 13.0);
  EXPECT_THROW((void)local_displacements_from_vector(Eigen::VectorXd::Zero(13)), std::logic_error);
}

}  // namespace section_forces_test
}  // namespace keld::results
