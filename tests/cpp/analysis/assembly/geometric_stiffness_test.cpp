// Geometric stiffness of members at a displaced state: the force cut-off,
// the matrix each member type and formulation gets, the suppressed P-delta
// axes, consistency with end releases, and a column whose tip deflection
// under axial compression is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/beam_element.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::assembly {
namespace geometric_stiffness_test {

namespace hro = hinge_and_release_operations;
using test::document;
using test::kA;
using test::kE;
using test::kIy;
using test::member;
using test::node;
using test::rel;
using test::solve_held;
using test::to_dense;

constexpr double kL = 4.0;      // m, member length
constexpr double kEA = kE * kA;  // N

// The document's own maps and layout.
struct Fixture {
  KELD doc;
  dof_layout::AssemblyContext context;
  explicit Fixture(KELD d) : doc(std::move(d)), context(assembly_context(doc)) {}
  [[nodiscard]] Eigen::VectorXd zero() const { return Eigen::VectorXd::Zero(number_of_dofs(doc)); }
};

// One member of type `type` along X from node 1 to node 2 (length kL); u
// shortens it by `shortening` (m), so a bar carries N = −EA/L·shortening.
KELD one_member(MemberType type) { return document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2, type)}); }

Eigen::VectorXd shortened(const Fixture& f, double shortening) {
  Eigen::VectorXd u = f.zero();
  u[7] = -shortening;  // node 2 UX
  return u;
}

// The force cut-off max(0.5·axial_slack, 1e-6), seen through a tie whose
// only axial force is its pretension.
TEST(GeometricStiffness, ForceCutOff) {
  struct Case {
    double slack;
    double pretension;
    bool has_kg;
  };
  for (const Case c : {Case{0.001, 0.0004, false}, Case{0.001, 0.0006, true}, Case{0.001, -0.0006, true},
                       Case{0.0, 5e-7, false}, Case{0.0, 2e-6, true}}) {
    KELD doc = one_member(MemberType::Tension);
    doc.analysis.options.axial_slack = c.slack;
    doc.model.members[0].pretension = c.pretension;
    const Fixture f(std::move(doc));
    const std::optional<dofs::Matrix14> local = tl_kg_local(f.doc, f.doc.model.members[0], f.context, f.zero(), {}, {});
    const auto records = element_kg_matrices_ctx(f.doc, f.context, f.zero(), {}, false, nullptr, {}, 1.0);
    ASSERT_TRUE(records.has_value()) << records.error();
    ASSERT_EQ(records->size(), 1u);
    const std::string what = "slack " + std::to_string(c.slack) + ", N " + std::to_string(c.pretension);
    EXPECT_EQ(local.has_value(), c.has_kg) << what;
    EXPECT_EQ((*records)[0].has_value(), c.has_kg) << what;
    if (c.has_kg) {
      EXPECT_EQ((*records)[0]->axial_force, c.pretension) << what;
      EXPECT_NEAR((*local)(1, 1), c.pretension / kL, 1e-15) << what;
    }
  }
}

// The local matrix by member type and formulation, entry by entry for a
// compressed member (N = −EA·δ/L).
TEST(GeometricStiffness, LocalMatrixByTypeAndFormulation) {
  constexpr double kShortening = 1e-4;
  constexpr double kWagner = 0.02;  // m²
  const double n = -kEA * kShortening / kL;
  const double m = n / kL;
  const std::vector<int> rotations_and_warping = {3, 4, 5, 6, 10, 11, 12, 13};

  // The second-order matrices act across the member only: nothing on the
  // axial DOFs, whose force the elastic matrix carries alone.
  const auto nothing_axial = [](const dofs::Matrix14& kg) {
    return kg.row(0).norm() == 0.0 && kg.row(7).norm() == 0.0 && kg.col(0).norm() == 0.0 && kg.col(7).norm() == 0.0;
  };
  {  // Consistent (the default): bending entries, twist only with a Wagner coefficient.
    Fixture f(one_member(MemberType::Normal));
    const auto kg = tl_kg_local(f.doc, f.doc.model.members[0], f.context, shortened(f, kShortening), {}, {});
    ASSERT_TRUE(kg.has_value());
    EXPECT_TRUE(nothing_axial(*kg));
    EXPECT_LT(rel((*kg)(1, 1), 1.2 * m), 1e-12);
    EXPECT_LT(rel((*kg)(1, 5), 0.1 * n), 1e-12);
    EXPECT_LT(rel((*kg)(2, 4), -0.1 * n), 1e-12);
    EXPECT_LT(rel((*kg)(5, 5), 2.0 / 15.0 * n * kL), 1e-12);
    EXPECT_LT(rel((*kg)(4, 11), -1.0 / 30.0 * n * kL), 1e-12);
    EXPECT_EQ((*kg)(3, 3), 0.0);
    EXPECT_TRUE(kg->isApprox(kg->transpose(), 1e-15));

    f.doc.model.sections[0].wagner_coeff = kWagner;
    const Fixture g(f.doc);
    const auto twisted = tl_kg_local(g.doc, g.doc.model.members[0], g.context, shortened(g, kShortening), {}, {});
    ASSERT_TRUE(twisted.has_value());
    EXPECT_LT(rel((*twisted)(3, 3), kWagner * m), 1e-12);
    EXPECT_LT(rel((*twisted)(3, 10), -kWagner * m), 1e-12);
  }
  {  // Simplified: N/L on the transverse translations of each end only.
    KELD doc = one_member(MemberType::Normal);
    doc.analysis.options.pdelta_formulation = PdeltaFormulation::Simplified;
    const Fixture f(std::move(doc));
    const auto kg = tl_kg_local(f.doc, f.doc.model.members[0], f.context, shortened(f, kShortening), {}, {});
    ASSERT_TRUE(kg.has_value());
    EXPECT_TRUE(nothing_axial(*kg));
    for (const int i : {1, 2}) {
      EXPECT_LT(rel((*kg)(i, i), m), 1e-12);
      EXPECT_LT(rel((*kg)(i + 7, i + 7), m), 1e-12);
      EXPECT_LT(rel((*kg)(i, i + 7), -m), 1e-12);
    }
    for (const int i : rotations_and_warping) {
      EXPECT_EQ(kg->row(i).norm(), 0.0) << i;
      EXPECT_EQ(kg->col(i).norm(), 0.0) << i;
    }
    EXPECT_EQ((*kg)(0, 1), 0.0);
  }
  {  // Truss: the transverse translations only, nothing axial.
    const Fixture f(one_member(MemberType::Truss));
    const auto kg = tl_kg_local(f.doc, f.doc.model.members[0], f.context, shortened(f, kShortening), {}, {});
    ASSERT_TRUE(kg.has_value());
    EXPECT_EQ((*kg)(0, 0), 0.0);
    EXPECT_EQ((*kg)(0, 7), 0.0);
    EXPECT_LT(rel((*kg)(1, 1), m), 1e-12);
    EXPECT_LT(rel((*kg)(2, 9), -m), 1e-12);
    EXPECT_EQ((*kg)(5, 5), 0.0);
  }
  {  // Rigid: none, whatever its force.
    const Fixture f(one_member(MemberType::Rigid));
    EXPECT_FALSE(tl_kg_local(f.doc, f.doc.model.members[0], f.context, shortened(f, kShortening), {}, {}));
  }
}

// The eigen analyses always take the consistent beam matrix and never
// suppress; the second-order path follows the formulation and suppresses.
TEST(GeometricStiffness, EigenAnalysisIsConsistentAndUnsuppressed) {
  KELD consistent_doc = one_member(MemberType::Normal);
  KELD simplified_doc = consistent_doc;
  simplified_doc.analysis.options.pdelta_formulation = PdeltaFormulation::Simplified;
  simplified_doc.analysis.options.pdelta_suppress_axes = {"y"};
  const Fixture consistent(consistent_doc);
  const Fixture simplified(simplified_doc);
  const Eigen::VectorXd u = shortened(consistent, 1e-4);

  const auto reference = element_kg_matrices_ctx(consistent.doc, consistent.context, u, {}, true, nullptr, {}, 1.0);
  const auto eigen = element_kg_matrices_ctx(simplified.doc, simplified.context, u, {}, true, nullptr, {}, 1.0);
  const auto second_order = element_kg_matrices_ctx(simplified.doc, simplified.context, u, {}, false, nullptr, {}, 1.0);
  ASSERT_TRUE(reference && eigen && second_order);
  ASSERT_TRUE((*reference)[0] && (*eigen)[0] && (*second_order)[0]);
  EXPECT_EQ((*eigen)[0]->kg, (*reference)[0]->kg);
  EXPECT_NE((*reference)[0]->kg(12, 12), 0.0);  // node 2 RZ: bending term
  // The consistent second-order matrix is the eigen one across the member.
  const auto consistent_second_order =
      element_kg_matrices_ctx(consistent.doc, consistent.context, u, {}, false, nullptr, {}, 1.0);
  ASSERT_TRUE(consistent_second_order && (*consistent_second_order)[0]);
  dofs::Matrix14 across = (*reference)[0]->kg;
  elements::drop_axial_terms(across);
  EXPECT_EQ((*consistent_second_order)[0]->kg, across);
  EXPECT_EQ((*second_order)[0]->kg(12, 12), 0.0);
  EXPECT_EQ((*second_order)[0]->kg.row(1).norm(), 0.0);  // Y suppressed
  // The member lies along X: its axial entry is the eigen form's alone.
  EXPECT_EQ((*second_order)[0]->kg(0, 0), 0.0);
  EXPECT_NE((*eigen)[0]->kg(0, 0), 0.0);
  EXPECT_NE((*second_order)[0]->kg(2, 2), 0.0);
}

TEST(GeometricStiffness, SuppressedAxes) {
  struct Case {
    std::vector<std::string> axes;
    std::set<int> zeroed;
  };
  const std::vector<Case> cases = {
      {{}, {}},          {{"x", "Z"}, {0, 7, 2, 9}}, {{"y"}, {1, 8}}, {{"XY"}, {}},
      {{" X"}, {}},      {{"Y", "y"}, {1, 8}},       {{"W"}, {}},
  };
  for (const Case& c : cases) {
    KELD doc;
    doc.analysis.options.pdelta_suppress_axes = c.axes;
    dofs::Matrix14 kg = dofs::Matrix14::Constant(1.0);
    suppress_kg_axes(doc, kg);
    for (int i = 0; i < 14; ++i) {
      for (int j = 0; j < 14; ++j) {
        const bool zero = c.zeroed.contains(i) || c.zeroed.contains(j);
        EXPECT_EQ(kg(i, j), zero ? 0.0 : 1.0) << c.axes.size() << " axes, entry " << i << "," << j;
      }
    }
  }
}

// Records in member order: none for Rigid and a disengaged tie; a tie
// absent from the active map is engaged. Every member is stretched by the
// same strain, so every bar carries N = EA·ε.
TEST(GeometricStiffness, RecordsByMemberType) {
  constexpr double kStrain = 1e-4;
  const std::vector<MemberType> types = {MemberType::Normal, MemberType::Rigid, MemberType::Tension,
                                         MemberType::Tension, MemberType::Truss, MemberType::Compression};
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i < types.size(); ++i) {
    nodes.push_back(node(2 * i + 1, 0, 2.0 * i, 0));
    nodes.push_back(node(2 * i + 2, kL, 2.0 * i, 0));
    members.push_back(member(i + 1, 2 * i + 1, 2 * i + 2, types[i]));
  }
  const Fixture f(document(nodes, members));
  Eigen::VectorXd u = f.zero();
  for (const Node& n : f.doc.model.nodes) u[dof_layout::node_dof_index(n.id, 0, u.size())] = kStrain * n.x;
  const ActiveMap active = {{3, false}, {6, true}};

  const auto records = element_kg_matrices_ctx(f.doc, f.context, u, active, false, nullptr, {}, 1.0);
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_EQ(records->size(), types.size());
  const std::vector<bool> expected = {true, false, false, true, true, true};
  for (std::size_t i = 0; i < types.size(); ++i) {
    ASSERT_EQ((*records)[i].has_value(), expected[i]) << "member " << i + 1;
    if (!expected[i]) continue;
    EXPECT_LT(rel(*(*records)[i]->axial_force, kEA * kStrain), 1e-12) << "member " << i + 1;
    EXPECT_EQ((*records)[i]->dofs, f.context.layout->member_dofs(f.doc.model.members[i]));
  }

  // The global matrix is the records added at their DOFs.
  const auto kg = assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(f.doc, f.context, u, active, false,
                                                                             nullptr, {}, 1.0);
  ASSERT_TRUE(kg.has_value());
  Eigen::MatrixXd expected_kg = Eigen::MatrixXd::Zero(u.size(), u.size());
  for (const auto& r : *records) {
    if (r) r->dofs.assemble_dense(r->kg, expected_kg);
  }
  EXPECT_EQ(to_dense(*kg), expected_kg);

  // No members: an empty list and an n × n matrix without entries.
  const Fixture empty(document({node(1), node(2, 1)}, {}));
  const auto none = assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(empty.doc, empty.context,
                                                                               empty.zero(), {}, false, nullptr, {}, 1.0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->nrows(), 14u);
  EXPECT_EQ(none->nnz(), 0u);
}

// A stand-in (RigidMember strategy) carries its own axial force N = k_s·e
// (its axial stiffness, e its elongation) with the string matrix N/L across
// its axis, on the eigen path and the second-order path alike: a link of
// length L shortened and turned by θ about its start has the second-order
// work N·L·θ² of its force over its turning lever. Under LinearMpc the
// same link has no record: its group carries it.
TEST(GeometricStiffness, RigidStandInCarriesItsAxialForce) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 0, kL, 0), node(3, 0, kL + 1.0, 0)},
                      {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  const Fixture f(std::move(doc));
  auto stand_in = rigid_member_stand_in(f.doc, f.doc.model.members[1], f.context);
  ASSERT_TRUE(stand_in.has_value()) << stand_in.error();
  constexpr double kShortening = 1e-9;
  constexpr double kTheta = 1e-3;
  Eigen::VectorXd u = f.zero();
  u[7 * 2 + 1] = -kShortening;          // node 3 UY
  u[7 * 2 + 0] = -kTheta * 1.0;         // node 3 UX: θ about Z over the 1 m link
  u[7 * 1 + 5] = u[7 * 2 + 5] = kTheta;  // both ends turned
  const double n = -stand_in->local_k(7, 7) * kShortening;

  for (const bool eigen : {false, true}) {
    const auto records = element_kg_matrices_ctx(f.doc, f.context, u, {}, eigen, nullptr, {}, 1.0);
    ASSERT_TRUE(records.has_value()) << records.error();
    const std::optional<ElementKg>& link = (*records)[1];
    ASSERT_TRUE(link.has_value());
    EXPECT_LT(rel(*link->axial_force, n), 1e-6);
    // The string matrix across the axis (global X and Z for a link along Y).
    EXPECT_LT(rel(link->kg(0, 0), n / 1.0), 1e-6);
    EXPECT_LT(rel(link->kg(2, 9), -n / 1.0), 1e-6);
    EXPECT_EQ(link->kg(1, 1), 0.0);
    const dofs::Vector14 u_e = link->dofs.gather(u);
    EXPECT_LT(rel(u_e.dot(link->kg * u_e), n * 1.0 * kTheta * kTheta), 1e-6);
  }

  KELD mpc = f.doc;
  mpc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  const Fixture g(std::move(mpc));
  const auto records = element_kg_matrices_ctx(g.doc, g.context, u, {}, true, nullptr, {}, 1.0);
  ASSERT_TRUE(records.has_value());
  EXPECT_FALSE((*records)[1].has_value());
}

// A taut straight cable without self weight: its catenary tangent less the
// reference tangent is the string stiffness T/L across the chord (less the
// reference's 1e-10 regularisation), nothing along it; no axial force in the
// record.
TEST(GeometricStiffness, TautCableIsAString) {
  constexpr double kTension = 1e4;  // N
  constexpr double kSpan = 5.0;     // m
  KELD doc = document({node(1, 0, 0, 0), node(2, kSpan, 0, 0)}, {member(1, 1, 2, MemberType::Cable)});
  doc.model.members[0].pretension = kTension;
  const Fixture f(std::move(doc));
  const auto records = element_kg_matrices_ctx(f.doc, f.context, f.zero(), {}, false, nullptr, {}, 1.0);
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_TRUE((*records)[0].has_value());
  const ElementKg& cable = *(*records)[0];
  EXPECT_FALSE(cable.axial_force.has_value());
  const double regularisation = 1e-10 * kEA / (kSpan / (1.0 + kTension / kEA));
  const double string = kTension / kSpan - regularisation;
  for (const int i : {1, 2}) {
    EXPECT_LT(rel(cable.kg(i, i), string), 1e-9) << i;
    EXPECT_LT(rel(cable.kg(i + 7, i + 7), string), 1e-9) << i;
    EXPECT_LT(rel(cable.kg(i, i + 7), -string), 1e-9) << i;
  }
  EXPECT_NEAR(cable.kg(0, 0), -regularisation, 1e-9 * string);
  EXPECT_EQ(cable.kg(3, 3), 0.0);
  EXPECT_TRUE((cable.kg.block<3, 3>(0, 0) == cable.kg.block<3, 3>(7, 7)));
}

// A beam hinged about z at its end with an axial spring there: its global Kg
// is what the geometric stiffness adds to the condensed member, condense(K
// + Kg) − condense(K), with the axial spring held (the axial force already
// carries it in series). A truss with the same hinge is turned without
// releases.
TEST(GeometricStiffness, HingedBeamIsConsistentWithCondensation) {
  constexpr double kSpring = 2e8;  // N/m, axial release spring
  constexpr double kShortening = 1e-4;
  KELD doc = one_member(MemberType::Normal);
  MemberHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_mz = 0.0;
  hinge.translational_release_vx = kSpring;
  doc.model.member_hinges = {hinge};
  doc.model.members[0].end_hinge = 1;
  // Turn the member out of the global axes so that the transformation shows.
  doc.model.nodes[1] = node(2, 3.0, 0.0, -std::sqrt(kL * kL - 9.0));
  doc.model.members[0].rotation_angle = 0.3;
  const Fixture f(doc);
  const Member& m = f.doc.model.members[0];
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, f.context.nodes_by_id);
  dofs::Vector14 local_u = dofs::Vector14::Zero();
  local_u[7] = -kShortening;
  Eigen::VectorXd u = f.zero();
  u.head<14>() = t.transpose() * local_u;

  const auto records = element_kg_matrices_ctx(f.doc, f.context, u, {}, false, nullptr, {}, 1.0);
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_TRUE((*records)[0].has_value());
  // The bar and the spring in series.
  const double series = 1.0 / (kL / kEA + 1.0 / kSpring);
  EXPECT_LT(rel(*(*records)[0]->axial_force, -series * kShortening), 1e-12);

  const dofs::Matrix14 k = *elements::calculate_stiffness_matrix_3d(m, f.context.nodes_by_id,
                                                                    f.context.materials_by_id, f.context.sections_by_id);
  dofs::Matrix14 kg_local =
      elements::calculate_geometric_stiffness_matrix_3d(m, f.context.nodes_by_id, *(*records)[0]->axial_force, 0.0);
  elements::drop_axial_terms(kg_local);
  const hro::AxisModeTriple held{};
  const hro::AxisModeTriple mz_free{hro::AxisMode::held(), hro::AxisMode::held(), hro::AxisMode::released()};
  const auto condense = [&](const dofs::Matrix14& a) {
    return *hro::apply_end_releases_to_local_beam_k(a, held, held, held, mz_free, hro::AxisMode::held(),
                                                    hro::AxisMode::held());
  };
  const dofs::Matrix14 expected = t.transpose() * (condense(k + kg_local) - condense(k)) * t;
  EXPECT_TRUE((*records)[0]->kg.isApprox(expected, 1e-10));
  // Not the geometric stiffness merely turned: the release changes it.
  EXPECT_FALSE((*records)[0]->kg.isApprox(t.transpose() * kg_local * t, 1e-3));

  KELD truss_doc = f.doc;
  truss_doc.model.members[0].member_type = MemberType::Truss;
  const Fixture truss(truss_doc);
  const dofs::Matrix14 bar = elements::calculate_geometric_stiffness_matrix_truss_3d(m, truss.context.nodes_by_id, -1e5);
  const auto turned = kg_global_hinge_consistent_with_forces(truss.doc.model.members[0], truss.context, bar, nullptr, {});
  ASSERT_TRUE(turned.has_value());
  EXPECT_TRUE(turned->isApprox(t.transpose() * bar * t, 1e-12));
}

// Two members whose releases cannot be condensed (torsion free at both
// ends): one error text, that of one of them, and no records.
TEST(GeometricStiffness, TwoFailingMembersGiveOneError) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0), node(3, 2 * kL, 0, 0)},
                      {member(1, 1, 2), member(2, 2, 3)});
  MemberHinge twist;
  twist.id = 1;
  twist.rotational_release_mx = 0.0;
  doc.model.member_hinges = {twist};
  for (Member& m : doc.model.members) m.start_hinge = m.end_hinge = 1;
  const Fixture f(doc);
  Eigen::VectorXd u = f.zero();
  u[14] = 2e-4;  // node 3 UX: both members stretched
  u[7] = 1e-4;
  const auto records = element_kg_matrices_ctx(f.doc, f.context, u, {}, false, nullptr, {}, 1.0);
  ASSERT_FALSE(records.has_value());
  const bool first = records.error().find("[member 1]") != std::string::npos;
  const bool second = records.error().find("[member 2]") != std::string::npos;
  EXPECT_NE(first, second) << records.error();
  const auto kg = assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(f.doc, f.context, u, {}, false, nullptr, {}, 1.0);
  ASSERT_FALSE(kg.has_value());
}

// A cantilever column (fixed base, n elements along Y) under an axial load P
// and a tip load H: with K + Kg(N = −P), N from a first solve under P alone,
// the tip deflection is H L³/EI · (tan kL − kL)/(kL)³, k = √(P/EI).
TEST(GeometricStiffness, CantileverUnderAxialCompression) {
  constexpr double kH = 1e3;  // N
  const double ei = kE * kIy;
  const double p_cr = std::numbers::pi * std::numbers::pi * ei / (4.0 * kL * kL);
  struct Case {
    double load_ratio;
    int elements;
    double exact;      // δ EI / (H L³), checked against the formula too
    double tolerance;  // relative, for this mesh: the error falls as h⁴
  };
  for (const Case c : {Case{0.5, 8, 0.662096, 2e-6}, Case{0.5, 16, 0.662096, 1.5e-7}, Case{0.25, 8, 0.442959, 4e-7}}) {
    const double kl = std::sqrt(c.load_ratio) * std::numbers::pi / 2.0;
    ASSERT_NEAR((std::tan(kl) - kl) / (kl * kl * kl), c.exact, 1e-6);

    std::vector<Node> nodes;
    std::vector<Member> members;
    for (int i = 0; i <= c.elements; ++i) nodes.push_back(node(i + 1, 0.0, kL * i / c.elements, 0.0));
    for (int i = 0; i < c.elements; ++i) members.push_back(member(i + 1, i + 1, i + 2));
    KELD doc = document(nodes, members);
    doc.model.sections[0].i_z = kIy;  // the same bending stiffness in both planes
    const Fixture f(doc);
    const int n = static_cast<int>(number_of_dofs(f.doc));
    std::vector<int> held = {0, 1, 2, 3, 4, 5};
    for (int i = 6; i < n; i += 7) held.push_back(i);  // no warping stiffness
    const int tip = 7 * c.elements;

    const auto k = assemble_stiffness(f.doc, {});
    ASSERT_TRUE(k.has_value());
    Eigen::VectorXd axial = Eigen::VectorXd::Zero(n);
    axial[tip + 1] = -c.load_ratio * p_cr;
    const Eigen::VectorXd u0 = solve_held(to_dense(*k), held, axial);

    const auto operator_k = assemble_stiffness(f.doc, {.displacement = u0});
    ASSERT_TRUE(operator_k.has_value()) << operator_k.error();
    Eigen::VectorXd lateral = Eigen::VectorXd::Zero(n);
    lateral[tip] = kH;
    const Eigen::VectorXd u = solve_held(to_dense(*operator_k), held, lateral);
    const double ratio = u[tip] * ei / (kH * kL * kL * kL);
    EXPECT_LT(rel(ratio, (std::tan(kl) - kl) / (kl * kl * kl)), c.tolerance)
        << c.load_ratio << " P_cr, " << c.elements << " elements: " << ratio;
  }
}

}  // namespace geometric_stiffness_test
}  // namespace keld::assembly
