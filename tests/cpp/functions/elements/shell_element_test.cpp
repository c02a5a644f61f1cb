// The shell element of a plate: its stiffness, lumped mass, equivalent
// nodal loads and resultants, each against a closed form, through its DOF
// map.
#include "functions/elements/shell_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "functions/dof_layout/dof_layout.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::elements {
namespace shell_element_test {

using test::rel;

constexpr double kThickness = 0.1;  // m
constexpr double kDensity = 2500.0;  // kg/m³

// A 2 m × 1 m rectangle in the X–Y plane (corners 1–4 counter-clockwise,
// A = 2 m²) and a triangle on three of its corners (A = 1 m²), material 1.
struct Fixture {
  Model model;
  std::unique_ptr<dof_layout::AssemblyContext> context;

  Fixture() {
    model.nodes = {test::node(1, 0, 0, 0), test::node(2, 2, 0, 0), test::node(3, 2, 1, 0), test::node(4, 0, 1, 0)};
    Material concrete = test::steel(1);
    concrete.density = kDensity;
    model.materials = {concrete};
    model.plate_elements = {plate(7, {1, 2, 3, 4}), plate(8, {1, 2, 3})};
    context = std::make_unique<dof_layout::AssemblyContext>(
        model, std::make_shared<const dof_layout::DofLayout>(dof_layout::DofLayout::build(model)));
  }

  static PlateElement plate(std::uint32_t id, std::vector<std::uint32_t> nodes) {
    PlateElement p;
    p.id = id;
    p.node_ids = std::move(nodes);
    p.material = 1;
    p.thickness = kThickness;
    return p;
  }

  [[nodiscard]] ShellElement quad() const { return ShellElement(model.plate_elements[0], *context); }
  [[nodiscard]] ShellElement triangle() const { return ShellElement(model.plate_elements[1], *context); }
};

// The element vector of the global translation t at every corner.
Eigen::VectorXd translation(std::size_t corners, const Eigen::Vector3d& t) {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * corners));
  for (std::size_t k = 0; k < corners; ++k) u.segment<3>(static_cast<Eigen::Index>(7 * k)) = t;
  return u;
}

// Sum of the corner forces' translations.
Eigen::Vector3d total_force(const Eigen::VectorXd& f) {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (Eigen::Index k = 0; k < f.size() / 7; ++k) sum += f.segment<3>(7 * k);
  return sum;
}

// Both shapes: symmetric, no force under a rigid translation, nothing on
// the warping DOFs; the matrix is the one the DOF map places at the nodes.
TEST(ShellElement, StiffnessIsSymmetricFreeOfRigidTranslationAndWarping) {
  const Fixture f;
  for (const ShellElement& e : {f.quad(), f.triangle()}) {
    const auto k = e.elastic_stiffness();
    ASSERT_TRUE(k) << k.error();
    ASSERT_TRUE(*k);
    const Eigen::MatrixXd& m = **k;
    const auto corners = e.plate().node_ids.size();
    ASSERT_EQ(m.rows(), static_cast<Eigen::Index>(7 * corners));
    const double scale = m.cwiseAbs().maxCoeff();
    EXPECT_LT((m - m.transpose()).cwiseAbs().maxCoeff(), 1e-12 * scale);
    EXPECT_LT((m * translation(corners, {0.3, -0.7, 1.1})).cwiseAbs().maxCoeff(), 1e-9 * scale);
    for (Eigen::Index k6 = 6; k6 < m.rows(); k6 += 7) {
      EXPECT_EQ(m.row(k6).cwiseAbs().maxCoeff(), 0.0);
      EXPECT_EQ(m.col(k6).cwiseAbs().maxCoeff(), 0.0);
    }
    EXPECT_EQ(e.dofs().globals().size(), 7 * corners);
  }
}

TEST(ShellElement, StiffnessAndResultantsNameTheMissingRecord) {
  Fixture f;
  f.model.plate_elements[0].material = 5;
  f.model.plate_elements[1].node_ids = {1, 2, 9};
  const auto no_material = f.quad().elastic_stiffness();
  ASSERT_FALSE(no_material);
  EXPECT_EQ(no_material.error(), "Plate 7 references unknown material 5");
  const auto resultants = f.quad().resultants(Eigen::VectorXd::Zero(28));
  ASSERT_FALSE(resultants);
  EXPECT_EQ(resultants.error(), "Plate 7 references unknown material 5");
  const auto no_node = f.triangle().elastic_stiffness();
  ASSERT_FALSE(no_node);
  EXPECT_EQ(no_node.error(), "Plate 8 references unknown node 9");
  EXPECT_FALSE(f.triangle().mass());
}

// ρ·t·A shared equally by the corners, on the translations only.
TEST(ShellElement, MassIsLumpedOnTheCornerTranslations) {
  const Fixture f;
  struct Case {
    ShellElement element;
    double area;
  };
  for (const Case& c : {Case{f.quad(), 2.0}, Case{f.triangle(), 1.0}}) {
    const std::optional<Eigen::MatrixXd> m = c.element.mass();
    ASSERT_TRUE(m);
    const auto corners = static_cast<double>(c.element.plate().node_ids.size());
    const double total = kDensity * kThickness * c.area;
    for (Eigen::Index d = 0; d < m->rows(); ++d) {
      EXPECT_LT(rel((*m)(d, d), d % 7 < 3 ? total / corners : 0.0), 1e-12) << "DOF " << d;
    }
    EXPECT_EQ((*m - Eigen::MatrixXd(m->diagonal().asDiagonal())).cwiseAbs().maxCoeff(), 0.0);
  }

  Fixture weightless;
  weightless.model.materials[0].density = 0.0;
  EXPECT_FALSE(weightless.quad().mass());
}

// A pressure p on area A along d̂ puts p·A·d̂ on the plate, p·A·|n̂·d̂|·d̂
// when projected, in equal shares on the corners' translations.
TEST(ShellElement, PressureForcesSumToPressureTimesArea) {
  const Fixture f;
  PlatePressure pressure;
  pressure.target = PlateElementTarget{7};
  pressure.magnitude = 1.0e3;
  pressure.direction = {0.0, 1.0, -1.0};
  const Eigen::Vector3d unit = Eigen::Vector3d(0.0, 1.0, -1.0).normalized();
  for (const bool projected : {false, true}) {
    pressure.projected = projected;
    const auto forces = f.quad().pressure_forces(pressure, 1.5);
    ASSERT_TRUE(forces) << forces.error();
    const double share = projected ? 1.0 / std::sqrt(2.0) : 1.0;
    const Eigen::Vector3d expected = 1.5 * 1.0e3 * 2.0 * share * unit;
    EXPECT_LT((total_force(*forces) - expected).norm(), 1e-12 * expected.norm());
    EXPECT_LT((forces->segment<3>(7) - expected / 4.0).norm(), 1e-12 * expected.norm());
    for (Eigen::Index k = 0; k < 4; ++k) EXPECT_EQ(forces->segment<4>(7 * k + 3).cwiseAbs().maxCoeff(), 0.0);
  }
}

// A surface load whose polygon covers the plate's centroid gives q·A·d;
// one beside it gives nothing.
TEST(ShellElement, SurfaceLoadActsWhereItsPolygonCoversThePlate) {
  const Fixture f;
  SurfaceLoad load;
  load.magnitude = 2.0e3;
  load.direction = {0.0, 0.0, -1.0};
  load.polygon = {{-1, -1, 0}, {3, -1, 0}, {3, 2, 0}, {-1, 2, 0}};
  const auto covered = f.quad().surface_load_forces(load, 0.5);
  ASSERT_TRUE(covered) << covered.error();
  ASSERT_TRUE(*covered);
  const Eigen::Vector3d expected(0.0, 0.0, -0.5 * 2.0e3 * 2.0);
  EXPECT_LT((total_force(**covered) - expected).norm(), 1e-12 * expected.norm());

  load.polygon = {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}};
  const auto beside = f.quad().surface_load_forces(load, 0.5);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_FALSE(*beside);
}

// A uniform stretch ε along X of a plate in plane stress: nx = E·t·ε/(1 − ν²)
// and ny = ν·nx, no bending, from the displacements gathered by the DOF map.
TEST(ShellElement, ResultantsOfAUniformStretch) {
  const Fixture f;
  constexpr double kStrain = 1e-4;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  for (const Node& n : f.model.nodes) u(7 * static_cast<Eigen::Index>(n.id - 1)) = kStrain * n.x;
  const double nu = test::kE / (2.0 * test::kG) - 1.0;
  const double nx = test::kE * kThickness * kStrain / (1.0 - nu * nu);
  for (const ShellElement& e : {f.quad(), f.triangle()}) {
    const auto r = e.resultants(e.dofs().gather(u));
    ASSERT_TRUE(r) << r.error();
    EXPECT_LT(rel(r->nx, nx), 1e-9);
    EXPECT_LT(rel(r->ny, nu * nx), 1e-9);
    EXPECT_LT(std::abs(r->nxy), 1e-9 * nx);
    EXPECT_LT(std::abs(r->mx) + std::abs(r->my) + std::abs(r->mxy), 1e-9 * nx);
  }
}

}  // namespace shell_element_test
}  // namespace keld::elements
