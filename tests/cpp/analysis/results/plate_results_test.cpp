// Plate results from a displacement field: nodal forces net of the plate's
// own loads, the resultants, the centroid, and the errors that pass
// unchanged.
#include "analysis/results/plate_results.h"

#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::results {
namespace plate_results_test {

constexpr double kP = 5e3;  // N/m²

// A 2 × 1 rectangle (nodes 1–4) in the XY plane as one plate, pressed by
// kP along −Z in load case 1 (and by 2 kP in case 2).
KELD pressed_plate() {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 2, 0, 0), test::node(3, 2, 1, 0),
                             test::node(4, 0, 1, 0)},
                            {});
  PlateElement plate;
  plate.id = 6;
  plate.node_ids = {1, 2, 3, 4};
  plate.material = 1;
  plate.thickness = 0.1;
  doc.model.plate_elements = {plate};
  for (const std::uint32_t id : {1U, 2U}) {
    LoadCase lc;
    lc.id = id;
    lc.name = "LC" + std::to_string(id);
    PlatePressure p;
    p.target = PlateElementTarget{6};
    p.magnitude = id * kP;
    p.direction = {0, 0, -1};
    lc.plate_pressures = {p};
    doc.analysis.load_cases.push_back(lc);
  }
  LoadCombination c;
  c.id = 1;
  c.load_case_factors = {{1, 1.35}, {2, 1.5}};
  doc.analysis.load_combinations = {c};
  return doc;
}

TEST(PlateResults, HeldNodesCarryTheFactoredPressureAndNoResultants) {
  const KELD doc = pressed_plate();
  const Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  const double area = 2.0;
  for (const auto& [target, factor] : {std::pair{ResultType::load_case(1), 1.0},
                                       std::pair{ResultType::load_combination(1), 1.35 + 1.5 * 2}}) {
    const auto results = compute_plate_results_from_displacement(doc, target, u);
    ASSERT_TRUE(results.has_value()) << results.error();
    ASSERT_EQ(results->size(), 1U);
    const PlateResult& r = results->at(6);
    EXPECT_EQ(r.plate_id, 6U);
    EXPECT_EQ(r.centroid, (NodeLocation{1.0, 0.5, 0.0}));
    // No moments; and no shear, which the moments of neighbours would give
    // and the element has none of.
    PlateResultants zero_moments = r.resultants;
    EXPECT_TRUE(std::isnan(zero_moments.qx) && std::isnan(zero_moments.qy));
    zero_moments.qx = zero_moments.qy = 0.0;
    EXPECT_EQ(zero_moments, PlateResultants{});
    ASSERT_EQ(r.nodal_forces_global.size(), 4U);
    for (const auto& [node, f] : r.nodal_forces_global) {
      // What the node applies to the plate: minus the plate's load on it.
      EXPECT_NEAR(f.fz, factor * kP * area / 4, 1e-9) << node;
      EXPECT_EQ(f.fx, 0.0);
      EXPECT_EQ(f.bw, 0.0);
    }
  }
}

TEST(PlateResults, CentroidDisplacementInGlobalAndElementAxes) {
  KELD doc = pressed_plate();
  // The plate's first edge runs along −Y: local x = −Y, y = +X, z = +Z.
  doc.model.nodes = {test::node(1, 0, 0, 0), test::node(2, 0, -2, 0), test::node(3, 1, -2, 0), test::node(4, 1, 0, 0)};
  Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  for (int k = 0; k < 4; ++k) {
    u[7 * k + 1] = 1e-3;  // a rigid shift along +Y
    u[7 * k + 6] = 0.25;  // warping, carried unchanged
  }
  const auto results = compute_plate_results_from_displacement(doc, ResultType::load_case(9), u);
  ASSERT_TRUE(results.has_value()) << results.error();
  const PlateResult& r = results->at(6);
  EXPECT_DOUBLE_EQ(r.centroid_displacement_global.dy, 1e-3);
  EXPECT_NEAR(r.centroid_displacement_local.dx, -1e-3, 1e-15);
  EXPECT_NEAR(r.centroid_displacement_local.dy, 0.0, 1e-15);
  EXPECT_EQ(r.centroid_displacement_local.warp, 0.25);
  // A rigid shift strains nothing, and no load acts in an unknown case.
  for (const auto& [node, f] : r.nodal_forces_global) EXPECT_NEAR(std::hypot(f.fx, f.fy), 0.0, 1e-6) << node;
  EXPECT_NEAR(r.resultants.nx, 0.0, 1e-6);
}

TEST(PlateResults, ErrorsPassUnchanged) {
  KELD doc = pressed_plate();
  const Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  doc.model.plate_elements[0].material = 4;
  auto r = compute_plate_results_from_displacement(doc, ResultType::load_case(1), u);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Plate 6 references unknown material 4");

  doc = pressed_plate();
  doc.model.materials[0].g_mod = 0.0;
  r = compute_plate_results_from_displacement(doc, ResultType::load_case(1), u);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Material 1 has zero shear modulus.");

  doc = pressed_plate();
  doc.model.plate_elements.clear();
  r = compute_plate_results_from_displacement(doc, ResultType::load_case(1), u);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

}  // namespace plate_results_test
}  // namespace keld::results
