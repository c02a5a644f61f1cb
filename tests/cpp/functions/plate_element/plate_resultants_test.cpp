// Plate resultants: exact membrane forces under a uniform stretch (also on
// a quadrilateral, whose two triangles have frames of their own), the
// behaviour and modifier factors, and the discrete Kirchhoff triangle's
// shear, which it cannot give alone.
#include "functions/plate_element/plate_resultants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace keld::plate_element {
namespace plate_resultants_test {

constexpr double kE = 2.0e11;
constexpr double kNu = 0.3;
constexpr double kT = 0.02;
constexpr double kStrain = 1e-4;

PlateElement plate(std::vector<std::uint32_t> node_ids) {
  PlateElement p;
  p.id = 1;
  p.node_ids = std::move(node_ids);
  p.thickness = kT;
  return p;
}

// u = ε·X on every node; curvature of a cylinder w = ½·κ·X² (rx = ∂w/∂y,
// ry = −∂w/∂x) when `kappa` is not 0.
Eigen::VectorXd field(const std::vector<Eigen::Vector3d>& coords, double strain, double kappa) {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * coords.size()));
  for (std::size_t k = 0; k < coords.size(); ++k) {
    const auto b = static_cast<Eigen::Index>(7 * k);
    u[b] = strain * coords[k].x();
    u[b + 2] = 0.5 * kappa * coords[k].x() * coords[k].x();
    u[b + 4] = -kappa * coords[k].x();
  }
  return u;
}

// A distorted quadrilateral whose first edge is not along X: the frames of
// its triangles (0, 1, 2) and (0, 2, 3) differ, so adding their components
// unturned would mix axes. The element frame's x runs along edge 0–1.
TEST(PlateResultants, UniformStretchGivesTheExactMembraneForcesInTheElementFrame) {
  const double n_exact = kE * kT * kStrain / (1 - kNu * kNu);
  const std::vector<Eigen::Vector3d> triangle{{0, 0, 0}, {2, 0, 0}, {0.4, 1.5, 0}};
  const std::vector<Eigen::Vector3d> quad{{0, 0, 0}, {2, 0, 0}, {2.3, 1.7, 0}, {-0.2, 1.2, 0}};
  for (const auto& coords : {triangle, quad}) {
    const PlateElement p = plate(coords.size() == 3 ? std::vector<std::uint32_t>{1, 2, 3}
                                                    : std::vector<std::uint32_t>{1, 2, 3, 4});
    const auto r = element_resultants(p, coords, std::nullopt, kE, kNu, field(coords, kStrain, 0.0));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_NEAR(r->nx, n_exact, 1e-9 * n_exact) << coords.size();
    EXPECT_NEAR(r->ny, kNu * n_exact, 1e-9 * n_exact) << coords.size();
    EXPECT_NEAR(r->nxy, 0.0, 1e-9 * n_exact) << coords.size();
    EXPECT_NEAR(r->mx, 0.0, 1e-9 * n_exact);
    // The Kirchhoff triangle (Auto on these thin elements) has no shear alone.
    EXPECT_TRUE(std::isnan(r->qx));
  }
  // The same quadrilateral turned in its plane: its own frame turns with it.
  const std::vector<Eigen::Vector3d> turned{{0, 0, 0}, {0, 2, 0}, {-1.7, 2.3, 0}, {-1.2, -0.2, 0}};
  Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  for (int k = 0; k < 4; ++k) u[7 * k + 1] = kStrain * turned[static_cast<std::size_t>(k)].y();
  const auto r = element_resultants(plate({1, 2, 3, 4}), turned, std::nullopt, kE, kNu, u);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NEAR(r->nx, n_exact, 1e-9 * n_exact);
  EXPECT_NEAR(r->ny, kNu * n_exact, 1e-9 * n_exact);
}

TEST(PlateResultants, ConstantCurvatureGivesTheExactMomentsOnTheKirchhoffTriangle) {
  const double kappa = 1e-3;
  const double d = kE * kT * kT * kT / (12 * (1 - kNu * kNu));
  const std::vector<Eigen::Vector3d> coords{{0, 0, 0}, {2, 0, 0}, {2.3, 1.7, 0}, {-0.2, 1.2, 0}};
  PlateElement p = plate({1, 2, 3, 4});
  p.theory = PlateTheory::Kirchhoff;
  const auto r = element_resultants(p, coords, std::nullopt, kE, kNu, field(coords, 0.0, kappa));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NEAR(r->mx, d * kappa, 1e-9 * d * kappa);
  EXPECT_NEAR(r->my, kNu * d * kappa, 1e-9 * d * kappa);
  // No shear strain: the element alone has no shear to report, not a 0.
  EXPECT_TRUE(std::isnan(r->qx));
  EXPECT_TRUE(std::isnan(r->qy));
}

TEST(PlateResultants, BehaviourAndModifiersScaleTheirResultants) {
  const std::vector<Eigen::Vector3d> coords{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Eigen::VectorXd u = field(coords, kStrain, 1e-3);
  u[7 * 2 + 2] = 1e-4;  // some shear for the shear-deformable triangle
  PlateElement p = plate({1, 2, 3});
  p.theory = PlateTheory::Mindlin;
  const auto base = element_resultants(p, coords, std::nullopt, kE, kNu, u);
  ASSERT_TRUE(base.has_value());
  ASSERT_NE(base->qy, 0.0);

  p.stiffness_modifiers = PlateStiffnessModifiers{0.5, 0.25, 2.0};
  const auto modified = element_resultants(p, coords, std::nullopt, kE, kNu, u);
  ASSERT_TRUE(modified.has_value());
  EXPECT_DOUBLE_EQ(modified->nx, 0.5 * base->nx);
  EXPECT_DOUBLE_EQ(modified->mx, 0.25 * base->mx);
  EXPECT_DOUBLE_EQ(modified->qy, 2.0 * base->qy);

  p.behavior = PlateBehavior::Membrane;
  const auto membrane = element_resultants(p, coords, std::nullopt, kE, kNu, u);
  ASSERT_TRUE(membrane.has_value());
  EXPECT_DOUBLE_EQ(membrane->nx, 0.5 * base->nx);
  EXPECT_EQ(membrane->mx, 0.0);
  EXPECT_EQ(membrane->my, 0.0);
  EXPECT_EQ(membrane->mxy, 0.0);
  EXPECT_EQ(membrane->qx, 0.0);
  EXPECT_EQ(membrane->qy, 0.0);

  const auto five = element_resultants(plate({1, 2, 3, 4, 5}), coords, std::nullopt, kE, kNu, u);
  ASSERT_FALSE(five.has_value());
  EXPECT_EQ(five.error(), "Plate 1 has unsupported node count 5 (only triangles and quads are supported).");
}

}  // namespace plate_resultants_test
}  // namespace keld::plate_element
