// Shear from equilibrium of moments: exact for a quadratic moment field,
// whichever side the neighbours lie on and whatever frames they report in;
// undetermined where the samples fix no field; and never fitted across a
// node that a support or member holds.
#include "functions/plate_element/shear_recovery.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace keld::plate_element {
namespace shear_recovery_test {

// A moment field in global XY: m(x, y) as a symmetric tensor, quadratic.
Eigen::Matrix2d field(double x, double y) {
  const double mx = 3.0 + 2.0 * x - 1.5 * y + 0.7 * x * x - 0.4 * x * y + 0.2 * y * y;
  const double my = -1.0 + 0.5 * x + 1.2 * y - 0.3 * x * x + 0.9 * x * y - 0.6 * y * y;
  const double mxy = 0.4 - 0.8 * x + 0.3 * y + 0.5 * x * x + 0.25 * x * y - 0.35 * y * y;
  Eigen::Matrix2d m;
  m << mx, mxy, mxy, my;
  return m;
}

// −div m of `field`, global XY.
Eigen::Vector2d shear(double x, double y) {
  const double dmx_dx = 2.0 + 1.4 * x - 0.4 * y;
  const double dmxy_dy = 0.3 + 0.25 * x - 0.7 * y;
  const double dmxy_dx = -0.8 + 1.0 * x + 0.25 * y;
  const double dmy_dy = 1.2 + 0.9 * x - 1.2 * y;
  return {-(dmx_dx + dmxy_dy), -(dmxy_dx + dmy_dy)};
}

// The sample at (x, y) in a frame turned by `angle` about Z, upside down
// (z along −Z, y along the turned −y) when `flipped`: its moments are the
// field's in that frame, negated when flipped (it curves the other way).
MomentSample sample(double x, double y, double angle, bool flipped) {
  MomentSample s;
  s.centroid = Eigen::Vector3d(x, y, 0.0);
  s.ex = Eigen::Vector3d(std::cos(angle), std::sin(angle), 0.0);
  s.ey = Eigen::Vector3d(-std::sin(angle), std::cos(angle), 0.0);
  s.ez = Eigen::Vector3d::UnitZ();
  if (flipped) {
    s.ey = -s.ey;
    s.ez = -s.ez;
  }
  Eigen::Matrix2d r;  // rows: the sample's axes in global XY
  r << s.ex.x(), s.ex.y(), s.ey.x(), s.ey.y();
  s.m = (flipped ? -1.0 : 1.0) * r * field(x, y) * r.transpose();
  return s;
}

// A 5 × 5 grid of centroids 0.5 apart, frames turned and flipped by turns.
std::vector<MomentSample> grid() {
  std::vector<MomentSample> out;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      const int k = 5 * j + i;
      out.push_back(sample(0.5 * i, 0.5 * j, 0.3 * k, k % 3 == 1));
    }
  }
  return out;
}

std::vector<const MomentSample*> pointers(const std::vector<MomentSample>& samples) {
  std::vector<const MomentSample*> out;
  for (const MomentSample& s : samples) out.push_back(&s);
  return out;
}

TEST(ShearRecovery, AQuadraticMomentFieldGivesItsExactShearInTheElementsFrame) {
  const std::vector<MomentSample> samples = grid();
  // The corner (every neighbour on one side), an edge and the middle, with
  // the grid within two samples of each.
  for (const int k : {0, 2, 12, 24}) {
    const MomentSample& self = samples[static_cast<std::size_t>(k)];
    std::vector<const MomentSample*> patch;
    for (const MomentSample& s : samples) {
      if ((s.centroid - self.centroid).cwiseAbs().maxCoeff() < 1.1) patch.push_back(&s);
    }
    const std::optional<Eigen::Vector2d> q = equilibrium_shear(self, patch);
    ASSERT_TRUE(q.has_value()) << k;
    const Eigen::Vector2d global = shear(self.centroid.x(), self.centroid.y());
    // In the element's own frame, whose y may point along −Y.
    const Eigen::Vector2d expected(self.ex.head<2>().dot(global), self.ey.head<2>().dot(global));
    EXPECT_NEAR((*q)[0], expected[0], 1e-9 * global.norm()) << k;
    EXPECT_NEAR((*q)[1], expected[1], 1e-9 * global.norm()) << k;
  }
}

TEST(ShearRecovery, SamplesThatFixNoFieldGiveNone) {
  const MomentSample alone = sample(0.0, 0.0, 0.0, false);
  EXPECT_FALSE(equilibrium_shear(alone, {}).has_value());

  // In one line: nothing fixes the gradient across it.
  std::vector<MomentSample> line;
  for (int i = 0; i < 6; ++i) line.push_back(sample(0.5 * i, 0.25 * i, 0.1 * i, false));
  const std::vector<const MomentSample*> on_line = pointers(line);
  EXPECT_FALSE(equilibrium_shear(line[0], on_line).has_value());

  // Neighbours across a fold (normals 90° apart) are no samples of this
  // plane's field.
  std::vector<MomentSample> folded = grid();
  for (MomentSample& s : folded) {
    if (&s == &folded[0]) continue;
    s.ez = Eigen::Vector3d::UnitX();
    s.ex = Eigen::Vector3d::UnitY();
    s.ey = Eigen::Vector3d::UnitZ();
  }
  const std::vector<const MomentSample*> across = pointers(folded);
  EXPECT_FALSE(equilibrium_shear(folded[0], across).has_value());

  // Two rows of samples fix a linear field only: the shear of one comes
  // from the linear fit (exact for a linear field).
  std::vector<MomentSample> rows;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 6; ++i) {
      MomentSample s = sample(0.5 * i, 0.5 * j, 0.0, false);
      s.m << 1.0 + 2.0 * s.centroid.x(), 0.5 * s.centroid.y(), 0.5 * s.centroid.y(), -3.0 * s.centroid.y();
      rows.push_back(s);
    }
  }
  const std::vector<const MomentSample*> two_rows = pointers(rows);
  const std::optional<Eigen::Vector2d> q = equilibrium_shear(rows[0], two_rows);
  ASSERT_TRUE(q.has_value());
  EXPECT_NEAR((*q)[0], -(2.0 + 0.5), 1e-9);
  EXPECT_NEAR((*q)[1], -(0.0 - 3.0), 1e-9);
}

// A strip of 8 × 2 unit squares along X, nodes (i, j) numbered 1 + i + 9j,
// whose moments kink at x = 4 (a support line under a continuous slab): mx
// rises with slope 1 before it and falls with slope 2 after.
TEST(ShearRecovery, TheFieldIsNotFittedAcrossAHeldNode) {
  std::vector<MomentSample> samples;
  std::vector<std::vector<std::uint32_t>> node_lists;
  for (std::uint32_t j = 0; j < 2; ++j) {
    for (std::uint32_t i = 0; i < 8; ++i) {
      const double x = i + 0.5;
      MomentSample s;
      s.centroid = Eigen::Vector3d(x, j + 0.5, 0.0);
      const double mx = x < 4.0 ? x : 4.0 - 2.0 * (x - 4.0);
      s.m << mx, 0.0, 0.0, 0.0;
      samples.push_back(s);
      const std::uint32_t n = 1 + i + 9 * j;
      node_lists.push_back({n, n + 1, n + 10, n + 9});
    }
  }
  std::vector<const std::vector<std::uint32_t>*> nodes;
  for (const auto& list : node_lists) nodes.push_back(&list);
  std::array<bool, 16> yes{};
  yes.fill(true);
  const ShearMesh mesh{.samples = samples, .nodes = nodes, .bending = yes};
  const auto on_support_line = [](std::uint32_t id) { return (id - 1) % 9 == 4; };

  const std::vector<std::optional<Eigen::Vector2d>> held = recover_shear(mesh, on_support_line);
  const std::vector<std::optional<Eigen::Vector2d>> unheld =
      recover_shear(mesh, [](std::uint32_t) { return false; });
  for (std::size_t e = 0; e < samples.size(); ++e) {
    const double expected = samples[e].centroid.x() < 4.0 ? -1.0 : 2.0;
    ASSERT_TRUE(held[e].has_value()) << e;
    EXPECT_NEAR((*held[e])[0], expected, 1e-9) << e;
    EXPECT_NEAR((*held[e])[1], 0.0, 1e-9) << e;
  }
  // Fitted across the kink, the elements beside it would blend both sides.
  EXPECT_GT(std::abs((*unheld[3])[0] - (-1.0)), 0.5);
}

}  // namespace shear_recovery_test
}  // namespace keld::plate_element
