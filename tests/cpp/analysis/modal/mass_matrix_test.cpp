// The mass matrix: the local member matrices against their shape-function
// integrals and rigid-body motions, the member mass per length (weight or
// section), members without mass, nodal masses, plate masses, the
// transformation to global axes with offsets, and the failures handed on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "analysis/assembly/document_layout.h"
#include "analysis/modal/mass_matrix.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/mass_matrix.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::modal {
namespace mass_matrix_test {

using test::document;
using test::kA;
using test::kIy;
using test::kIz;
using test::member;
using test::node;
using test::rel;
using test::to_dense;

constexpr double kDensity = 7850.0;  // steel() of the builders

Eigen::MatrixXd mass_of(const KELD& doc, MassFormulation formulation = MassFormulation::Consistent) {
  const auto m = assemble_global_mass_matrix_sparse(doc, formulation);
  if (!m) throw std::runtime_error("mass assembly failed: " + m.error());
  return to_dense(*m);
}

// The element vector of a rigid motion of a member of length L along its
// local x: translation along local y or z, or rotation about local y or z
// through the start end (θy = −w', θz = v').
dofs::Vector14 rigid_motion(int which, double length) {
  dofs::Vector14 u = dofs::Vector14::Zero();
  switch (which) {
    case 0:  // translation along y
      u[1] = u[8] = 1.0;
      break;
    case 1:  // translation along z
      u[2] = u[9] = 1.0;
      break;
    case 2:  // rotation about z: v = x
      u[8] = length;
      u[5] = u[12] = 1.0;
      break;
    case 3:  // rotation about y: w = −x
      u[9] = -length;
      u[4] = u[11] = 1.0;
      break;
    default:
      break;
  }
  return u;
}

// The consistent matrix reproduces the kinetic energy of the rigid motions
// exactly (the Hermite functions contain them): m L for a translation,
// m L³ / 3 for a rotation about an end. A sign slip in a coupling term of
// either bending plane shows here. The lumped matrix gets the translations.
TEST(MemberMassMatrix, RigidMotionsKeepTheirKineticEnergy) {
  const double m = 42.0;
  const double j = 3.0;
  const double length = 2.5;
  const dofs::Matrix14 consistent = elements::calculate_consistent_mass_matrix_3d(m, j, length);
  const dofs::Matrix14 lumped = elements::calculate_lumped_mass_matrix_3d(m, j, length);
  EXPECT_TRUE(consistent.isApprox(consistent.transpose(), 0.0));
  const double expected[4] = {m * length, m * length, m * length * length * length / 3.0,
                              m * length * length * length / 3.0};
  for (int which = 0; which < 4; ++which) {
    const dofs::Vector14 u = rigid_motion(which, length);
    EXPECT_LT(rel(u.dot(consistent * u), expected[which]), 1e-13) << "motion " << which;
  }
  for (int which = 0; which < 2; ++which) {
    const dofs::Vector14 u = rigid_motion(which, length);
    EXPECT_LT(rel(u.dot(lumped * u), m * length), 1e-13) << "motion " << which;
  }
}

// Entries against the integrals of the shape functions, for the bending about
// local z and, with the opposite rotation sign, about local y; axial and
// twist entries, warping empty; the lumped diagonal.
TEST(MemberMassMatrix, EntriesMatchTheShapeFunctionIntegrals) {
  const double m = 10.0;
  const double j = 0.7;
  const double l = 3.0;
  const dofs::Matrix14 mc = elements::calculate_consistent_mass_matrix_3d(m, j, l);

  // Hermite functions of v (DOFs 1, 5, 8, 12): N1, L·N2, N3, L·N4.
  const auto hermite = [l](double x) {
    const double s = x / l;
    return Eigen::Vector4d(1 - 3 * s * s + 2 * s * s * s, l * (s - 2 * s * s + s * s * s), 3 * s * s - 2 * s * s * s,
                           l * (-s * s + s * s * s));
  };
  // Four-point Gauss-Legendre: exact for the degree-six products.
  const double g1 = std::sqrt(3.0 / 7.0 - 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
  const double g2 = std::sqrt(3.0 / 7.0 + 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
  const double w1 = (18.0 + std::sqrt(30.0)) / 36.0;
  const double w2 = (18.0 - std::sqrt(30.0)) / 36.0;
  const double points[4] = {-g2, -g1, g1, g2};
  const double weights[4] = {w2, w1, w1, w2};
  Eigen::Matrix4d integral = Eigen::Matrix4d::Zero();
  for (int k = 0; k < 4; ++k) {
    const Eigen::Vector4d n = hermite(0.5 * l * (1.0 + points[k]));
    integral += weights[k] * 0.5 * l * m * n * n.transpose();
  }
  const int about_z[4] = {1, 5, 8, 12};
  const int about_y[4] = {2, 4, 9, 11};
  const double sign_y[4] = {1.0, -1.0, 1.0, -1.0};  // θy = −w'
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      EXPECT_NEAR(mc(about_z[a], about_z[b]), integral(a, b), 1e-10 * m * l) << a << "," << b;
      EXPECT_NEAR(mc(about_y[a], about_y[b]), sign_y[a] * sign_y[b] * integral(a, b), 1e-10 * m * l) << a << "," << b;
    }
  }
  EXPECT_DOUBLE_EQ(mc(0, 0), m * l / 3.0);
  EXPECT_DOUBLE_EQ(mc(0, 7), m * l / 6.0);
  EXPECT_DOUBLE_EQ(mc(10, 10), j * l / 3.0);
  EXPECT_DOUBLE_EQ(mc(3, 10), j * l / 6.0);
  EXPECT_EQ(mc.row(6).norm() + mc.row(13).norm(), 0.0);
  EXPECT_EQ(mc(0, 1), 0.0);  // no axial-bending coupling
  EXPECT_EQ(mc(3, 4), 0.0);  // no twist-bending coupling

  const dofs::Matrix14 ml = elements::calculate_lumped_mass_matrix_3d(m, j, l);
  dofs::Vector14 diagonal;
  diagonal << 15, 15, 15, 1.05, 0, 0, 0, 15, 15, 15, 1.05, 0, 0, 0;
  EXPECT_TRUE(ml.diagonal().isApprox(diagonal, 1e-15));
  EXPECT_EQ((ml - dofs::Matrix14(ml.diagonal().asDiagonal())).norm(), 0.0);
}

// A member along global X (length 4): UX entries m L / 3 and m L / 6
// consistent, m L / 2 and 0 lumped, with m from the weight or the section.
// The translational mass shows as the sum of the UX block, the torsional
// mass j L as the sum of the RX block.
TEST(GlobalMassMatrix, MemberMassPerLength) {
  struct Case {
    std::string name;
    MemberType type;
    double weight;
    std::optional<std::uint32_t> section;
    double gravity_factor;
    double m;  // expected mass per length
    double j;  // expected torsional mass per length
  };
  const double j_section = kDensity * (kIy + kIz);
  const std::vector<Case> cases = {
      {"weight, default gravity", MemberType::Normal, 981.0, 1, -9.81, 100.0, j_section},
      {"weight, gravity factor 0", MemberType::Normal, 981.0, 1, 0.0, 100.0, j_section},
      {"weight, gravity factor 10", MemberType::Normal, 981.0, 1, 10.0, 98.1, j_section},
      {"section density x area", MemberType::Normal, 0.0, 1, -9.81, kDensity * kA, j_section},
      {"weight without section", MemberType::Truss, 981.0, std::nullopt, -9.81, 100.0, 0.0},
      {"unknown section", MemberType::Normal, 0.0, 99, -9.81, 0.0, 0.0},
      {"no weight, no section", MemberType::Truss, 0.0, std::nullopt, -9.81, 0.0, 0.0},
      {"rigid", MemberType::Rigid, 981.0, 1, -9.81, 0.0, 0.0},
      {"cable", MemberType::Cable, 981.0, 1, -9.81, 0.0, 0.0},
  };
  const double l = 4.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KELD doc = document({node(1, 0, 0, 0), node(2, l, 0, 0)}, {member(1, 1, 2, c.type, c.section)});
    doc.model.members[0].weight = c.weight;
    doc.analysis.options.gravity_factor = c.gravity_factor;

    const Eigen::MatrixXd consistent = mass_of(doc);
    ASSERT_EQ(consistent.rows(), 14);
    const double ux_sum = consistent(0, 0) + consistent(0, 7) + consistent(7, 0) + consistent(7, 7);
    const double rx_sum = consistent(3, 3) + consistent(3, 10) + consistent(10, 3) + consistent(10, 10);
    EXPECT_LT(rel(ux_sum, c.m * l), 1e-12);
    EXPECT_LT(rel(rx_sum, c.j * l), 1e-12);
    EXPECT_LT(rel(consistent(0, 0), c.m * l / 3.0), 1e-12);
    EXPECT_LT(rel(consistent(0, 7), c.m * l / 6.0), 1e-12);

    const Eigen::MatrixXd lumped = mass_of(doc, MassFormulation::Lumped);
    EXPECT_LT(rel(lumped(0, 0), c.m * l / 2.0), 1e-12);
    EXPECT_EQ(lumped(0, 7), 0.0);
    EXPECT_EQ(lumped(5, 5), 0.0);  // bending rotations get no lumped mass
    if (c.m == 0.0 && c.j == 0.0) {
      EXPECT_EQ(consistent.norm(), 0.0);
      EXPECT_EQ(lumped.norm(), 0.0);
    }
  }
}

// An inclined, rolled member with end offsets: in global axes every unit
// rigid translation still carries m L with L between the work points, the
// matrix is symmetric, and the mass sits on the nodes' DOFs.
TEST(GlobalMassMatrix, GlobalAxesAndOffsetsKeepTheRigidBodyMass) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 3, 4, 12)}, {member(1, 1, 2)});
  Member& m = doc.model.members[0];
  m.rotation_angle = 0.6;
  m.start_offset = MemberEndOffset{0.0, 0.0, 0.5};
  m.end_offset = MemberEndOffset{0.0, 0.0, -0.5};
  const double length = std::sqrt(3.0 * 3.0 + 4.0 * 4.0 + 11.0 * 11.0);
  const double mass = kDensity * kA * length;
  for (const MassFormulation formulation : {MassFormulation::Consistent, MassFormulation::Lumped}) {
    const Eigen::MatrixXd mg = mass_of(doc, formulation);
    EXPECT_LT((mg - mg.transpose()).norm(), 1e-12 * mg.norm());
    for (int axis = 0; axis < 3; ++axis) {
      Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
      u[axis] = u[7 + axis] = 1.0;
      EXPECT_LT(rel(u.dot(mg * u), mass), 1e-12) << "axis " << axis;
    }
    // A rigid rotation about the vertical through node 1 moves the mass
    // on circles: kinetic energy ∫ ρA r² ds with r the horizontal distance
    // of the member's points (offsets included) from that axis.
    Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
    const Eigen::Vector3d p2(3, 4, 12);
    const Eigen::Vector3d omega(0, 0, 1);
    const Eigen::Vector3d v2 = omega.cross(p2);
    u.segment<3>(7) = v2;
    u[5] = u[12] = 1.0;
    const double r2 = 3.0 * 3.0 + 4.0 * 4.0;  // horizontal distance² of the end
    // Points at fraction s have horizontal distance² s² r2; the member also
    // twists at the rate of ω along its axis, which its torsional mass
    // ρ (I_y + I_z) L carries (consistent and lumped alike).
    const double twist = 11.0 / length;
    const double rotary = kDensity * (kIy + kIz) * length * twist * twist;
    const double expected =
        (formulation == MassFormulation::Consistent ? mass * r2 / 3.0 : mass * r2 / 2.0) + rotary;
    EXPECT_LT(rel(u.dot(mg * u), expected), 1e-10) << static_cast<int>(formulation);
  }
}

TEST(GlobalMassMatrix, NodalMasses) {
  KELD doc = document({node(1), node(2, 1), node(3, 2), node(4, 3)}, {});
  NodalMass on_three;
  on_three.node = 3;
  on_three.mass = 5.0;
  on_three.inertia_z = 2.0;
  NodalMass on_zero;
  on_zero.node = 0;
  on_zero.mass = 7.0;
  NodalMass beyond;
  beyond.node = 5;
  beyond.mass = 9.0;
  beyond.inertia_x = 1.0;
  NodalMass inertia_only;
  inertia_only.node = 1;
  inertia_only.inertia_x = 0.5;
  inertia_only.inertia_y = 0.0;
  doc.model.nodal_masses = {on_three, on_zero, beyond, inertia_only, on_three};

  const auto sparse = assemble_global_mass_matrix_sparse(doc, MassFormulation::Consistent);
  ASSERT_TRUE(sparse) << sparse.error();
  const Eigen::MatrixXd m = to_dense(*sparse);
  ASSERT_EQ(m.rows(), 28);
  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(28, 28);
  for (const int d : {14, 15, 16}) expected(d, d) = 10.0;  // listed twice: summed
  expected(19, 19) = 4.0;
  expected(3, 3) = 0.5;
  EXPECT_EQ(m, expected);

  // The two left out are named, with their place in the list, in the order
  // listed; the analyses carry these among their warnings.
  const std::vector<SolverMessage> skipped{
      {"nodal_mass_skipped",
       "Modal analysis: the nodal mass at node 0 (nodal_masses[1]) names a node the model does not have, so this "
       "analysis leaves it out."},
      {"nodal_mass_skipped",
       "Modal analysis: the nodal mass at node 5 (nodal_masses[2]) names a node the model does not have, so this "
       "analysis leaves it out."},
  };
  EXPECT_EQ(skipped_nodal_mass_warnings(doc, "Modal analysis"), skipped);
  doc.model.nodal_masses = {on_three, inertia_only};
  EXPECT_TRUE(skipped_nodal_mass_warnings(doc, "Modal analysis").empty());
}

// Plates lump ρ t A / corners on the corner translations; plates that
// cannot give a mass are skipped.
TEST(GlobalMassMatrix, PlateMasses) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 2, 0, 0), node(3, 2, 2, 0), node(4, 0, 2, 0), node(5, 1, 3, 0)},
                      {});
  Material concrete = test::steel(2);
  concrete.density = 2500.0;
  doc.model.materials.push_back(concrete);
  const auto plate = [](std::uint32_t id, std::vector<std::uint32_t> corners, std::uint32_t material,
                        double thickness) {
    PlateElement p;
    p.id = id;
    p.node_ids = std::move(corners);
    p.material = material;
    p.thickness = thickness;
    return p;
  };
  doc.model.plate_elements = {
      plate(1, {1, 2, 3, 4}, 2, 0.1),     // square of side 2: 250 per corner
      plate(2, {4, 3, 5}, 2, 0.2),        // triangle of area 1: 500 / 3 per corner
      plate(3, {1, 2, 3, 4}, 2, 0.0),     // no thickness
      plate(4, {1, 2, 3, 4}, 99, 0.1),    // unknown material
      plate(5, {1, 2, 3, 4, 5}, 2, 0.1),  // five corners
      plate(6, {1, 2}, 2, 0.1),           // two corners
      plate(7, {1, 2, 1}, 2, 0.1),        // no area
  };
  const Eigen::MatrixXd m = mass_of(doc);
  Eigen::VectorXd expected = Eigen::VectorXd::Zero(35);
  const auto first = [&](std::uint32_t id) { return dof_layout::node_dof_index(id, 0, expected.size()); };
  for (const std::uint32_t id : {1, 2, 3, 4}) expected.segment<3>(first(id)).setConstant(250.0);
  for (const std::uint32_t id : {4, 3, 5}) expected.segment<3>(first(id)).array() += 500.0 / 3.0;
  EXPECT_LT((m.diagonal() - expected).norm(), 1e-12 * expected.norm());
  EXPECT_EQ((m - Eigen::MatrixXd(m.diagonal().asDiagonal())).norm(), 0.0);
}

// A node-id problem is reported with the node-id check's own text and no
// matrix; a model without any mass gives an empty n × n matrix.
TEST(GlobalMassMatrix, FailuresAndEmptyMass) {
  KELD gap = document({node(1), node(3, 1)}, {member(1, 1, 3)});
  const auto check = assembly::validate_node_ids(gap);
  ASSERT_FALSE(check);
  const auto failed = assemble_global_mass_matrix_sparse(gap, MassFormulation::Consistent);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), check.error());

  KELD massless = document({node(1), node(2, 1)}, {member(1, 1, 2, MemberType::Rigid)});
  const auto empty = assemble_global_mass_matrix_sparse(massless, MassFormulation::Consistent);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->nrows(), 14U);
  EXPECT_EQ(empty->nnz(), 0U);
}

// Many members assembled in parallel give the serial sum, in every run.
TEST(GlobalMassMatrix, ParallelMembersSumAsInSeries) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  const int count = 300;
  for (int i = 0; i <= count; ++i) nodes.push_back(node(static_cast<std::uint32_t>(i + 1), 0.1 * i, 0.01 * i * i, 0));
  for (int i = 0; i < count; ++i) {
    members.push_back(member(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 1),
                             static_cast<std::uint32_t>(i + 2)));
  }
  const KELD doc = document(nodes, members);
  const auto first = assemble_global_mass_matrix_sparse(doc, MassFormulation::Consistent);
  ASSERT_TRUE(first) << first.error();
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  Eigen::MatrixXd serial = Eigen::MatrixXd::Zero(7 * (count + 1), 7 * (count + 1));
  for (const Member& m : doc.model.members) {
    const std::optional<MemberMass> mm = member_mass_matrix_global(doc, m, context, MassFormulation::Consistent);
    ASSERT_TRUE(mm);
    mm->dofs.assemble_dense(mm->mass, serial);
  }
  EXPECT_LT((to_dense(*first) - serial).norm(), 1e-12 * serial.norm());
  for (int run = 0; run < 3; ++run) {
    const auto again = assemble_global_mass_matrix_sparse(doc, MassFormulation::Consistent);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
  }
}

}  // namespace mass_matrix_test
}  // namespace keld::modal
