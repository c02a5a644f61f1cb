// The internal force vector of a displaced state, member by member and for
// the whole model, and the loads of a displaced state.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/internal_forces.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::second_order {
namespace internal_forces_test {

using assembly::ActiveMap;
using test::document;
using test::member;
using test::node;
using test::to_dense;

constexpr double kSpring = 5e6;  // N/m and N·m/rad, support springs

SupportCondition spring(double k) { return SupportCondition{SupportConditionType::Spring, k, std::nullopt}; }

// A portal (columns 1–2 and 4–3, beam 2–3 hinged about z at its end) with a
// truss brace 1–3, a tie 2–4 and a rigid link 3–5 to a free node, on
// sprung feet: node 1 on springs in X and RZ, node 4 on springs in every
// component.
KELD portal() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 0, 3, 0), node(3, 4, 3, 0), node(4, 4, 0, 0), node(5, 5, 3, 1)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 4, 3), member(4, 1, 3, MemberType::Truss),
                       member(5, 2, 4, MemberType::Tension), member(6, 3, 5, MemberType::Rigid)});
  MemberHinge pin;
  pin.id = 1;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[1].end_hinge = 1;
  doc.model.sections[0].wagner_coeff = 0.01;

  NodalSupport foot;
  foot.id = 1;
  foot.x = spring(kSpring);
  foot.y = foot.z = foot.rx = foot.ry = SupportCondition{};
  foot.rz = spring(kSpring);
  NodalSupport sprung;
  sprung.id = 2;
  sprung.x = sprung.y = sprung.z = sprung.rx = sprung.ry = sprung.rz = spring(kSpring);
  doc.model.nodal_supports = {foot, sprung};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[3].nodal_support = 2;
  return doc;
}

// A state with every DOF moved, warping left at rest; large enough for
// axial forces well above the cut-off.
Eigen::VectorXd random_state(const KELD& doc, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1e-3, 1e-3);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(assembly::number_of_dofs(doc));
  for (Eigen::Index i = 0; i < u.size(); ++i) {
    if (i % 7 != 6) u[i] = d(rng);
  }
  return u;
}

Eigen::VectorXd f_int(const KELD& doc, const Eigen::VectorXd& u, const ActiveMap& active, bool geometric) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const auto f = compute_internal_force_vector_with_forces_and_hinges_ctx(doc, context, u, active, geometric, {}, {},
                                                                          HingeSecantState{}, {}, 1.0);
  EXPECT_TRUE(f.has_value()) << f.error();
  return f ? *f : Eigen::VectorXd();
}

// Without the geometric term f_int is the operator (K + support springs)
// times u; with it, f_int adds Kg(u)·u of the geometric stiffness assembly.
// Both for every tie state and for both rigid strategies.
TEST(InternalForces, MatchTheAssembledOperators) {
  for (const RigidStrategy strategy : {RigidStrategy::LinearMpc, RigidStrategy::RigidMember}) {
    for (const ActiveMap& active : {ActiveMap{}, ActiveMap{{5, false}}}) {
      KELD doc = portal();
      doc.analysis.options.rigid_strategy = strategy;
      doc.analysis.options.pdelta_suppress_axes = {"z"};
      const Eigen::VectorXd u = random_state(doc, 7);
      const auto k = assembly::build_operator_with_supports_sparse_internal(doc, active, std::nullopt, {});
      ASSERT_TRUE(k.has_value()) << k.error();
      const Eigen::VectorXd ku = to_dense(*k) * u;
      const Eigen::VectorXd elastic = f_int(doc, u, active, false);
      EXPECT_LT((elastic - ku).norm(), 1e-10 * ku.norm());

      const auto kg = assembly::assemble_geometric_stiffness_matrix_sparse(doc, assembly::assembly_context(doc), u,
                                                                           active, HingeSecantState{}, 1.0);
      ASSERT_TRUE(kg.has_value()) << kg.error();
      const Eigen::VectorXd kgu = to_dense(*kg) * u;
      EXPECT_GT(kgu.norm(), 0.0);
      // Rounding of the elastic forces, which are far larger, bounds the match.
      EXPECT_LT((f_int(doc, u, active, true) - elastic - kgu).norm(), 1e-14 * ku.norm());
    }
  }
}

// Member by member: a disengaged tie keeps 1e-10 of its elastic force and
// gets no geometric term; a tie absent from the map is engaged; a rigid link
// under LinearMpc gives nothing; a cable only translational end forces, the
// same with and without the geometric term.
TEST(InternalForces, ElementForcesByMemberType) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 4, 3, 0)},
                      {member(1, 1, 2, MemberType::Tension), member(2, 2, 3, MemberType::Rigid),
                       member(3, 1, 3, MemberType::Cable)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(assembly::number_of_dofs(doc));
  u[7] = 1e-3;   // node 2 UX: the tie stretched
  u[8] = 2e-3;   // node 2 UY: and turned
  u[14] = 2e-3;  // node 3 UX: the cable stretched
  const Member& tie = doc.model.members[0];
  const auto force = [&](const Member& m, const ActiveMap& active, bool geometric) {
    const auto f = element_internal_force(doc, context, m, u, active, geometric, {}, {}, 1.0);
    EXPECT_TRUE(f.has_value()) << f.error();
    return *f;
  };

  const ElementInternalForce engaged = force(tie, {}, true);
  const ElementInternalForce engaged_elastic = force(tie, {{1, true}}, false);
  const ElementInternalForce disengaged = force(tie, {{1, false}}, true);
  // The geometric term is there for the engaged tie (the end turns under
  // tension), and the absent entry counts as engaged.
  EXPECT_GT((engaged.forces - engaged_elastic.forces).norm(), 0.0);
  EXPECT_TRUE(disengaged.forces.isApprox(1e-10 * engaged_elastic.forces, 1e-12));
  EXPECT_NEAR(disengaged.abs_sum, 1e-10 * engaged_elastic.abs_sum, 1e-12 * engaged_elastic.abs_sum);
  EXPECT_EQ(force(tie, {{1, true}}, true).forces, engaged.forces);
  // abs_sum: Σ|K_ij u_j| of the elastic matrix, here EA/L·u_x at both ends
  // (and 1e-10 of it on the transverse DOF).
  EXPECT_NEAR(engaged_elastic.abs_sum, 2.0 * test::kE * test::kA / 4.0 * 1e-3, 1e-9 * engaged_elastic.abs_sum);

  const ElementInternalForce rigid = force(doc.model.members[1], {}, true);
  EXPECT_EQ(rigid.forces, dofs::Vector14::Zero());
  EXPECT_EQ(rigid.abs_sum, 0.0);

  const ElementInternalForce cable = force(doc.model.members[2], {}, true);
  EXPECT_EQ(cable.forces, force(doc.model.members[2], {}, false).forces);
  EXPECT_EQ(cable.abs_sum, 0.0);
  EXPECT_GT(cable.forces.head<3>().norm(), 0.0);
  for (const int i : {3, 4, 5, 6, 10, 11, 12, 13}) EXPECT_EQ(cable.forces[i], 0.0) << i;
  // A straight cable pulls its ends towards each other.
  EXPECT_NEAR((cable.forces.head<3>() + cable.forces.segment<3>(7)).norm(), 0.0, 1e-9 * cable.forces.norm());
}

// Members whose stiffness cannot be built: the texts of the second-order
// path; two failing members give one of their two texts.
TEST(InternalForces, FailingMembers) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 8, 0, 0)},
                      {member(1, 1, 2, MemberType::Normal, 9), member(2, 2, 3, MemberType::Truss, 9)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const Eigen::VectorXd u = Eigen::VectorXd::Zero(assembly::number_of_dofs(doc));
  const auto normal = element_internal_force(doc, context, doc.model.members[0], u, {}, true, {}, {}, 1.0);
  ASSERT_FALSE(normal.has_value());
  EXPECT_EQ(normal.error(), "Member 1 failed to build local stiffness.");
  const auto truss = element_internal_force(doc, context, doc.model.members[1], u, {}, true, {}, {}, 1.0);
  ASSERT_FALSE(truss.has_value());
  EXPECT_EQ(truss.error(), "Member 2 (Truss) failed.");

  const auto both = compute_internal_force_vector_with_forces_and_hinges_ctx(doc, context, u, {}, true, {}, {}, {}, {}, 1.0);
  ASSERT_FALSE(both.has_value());
  EXPECT_TRUE(both.error() == normal.error() || both.error() == truss.error()) << both.error();
}

// The parallel evaluation gives, bit for bit, the member-order sum of the
// members evaluated one by one, on a model large enough to be split.
TEST(InternalForces, ParallelEqualsSequential) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  constexpr std::uint32_t kBays = 300;
  for (std::uint32_t i = 0; i <= kBays; ++i) {
    nodes.push_back(node(2 * i + 1, 2.0 * i, 0, 0));
    nodes.push_back(node(2 * i + 2, 2.0 * i, 3, 0.1 * i));
  }
  std::uint32_t id = 0;
  for (std::uint32_t i = 0; i < kBays; ++i) {
    members.push_back(member(++id, 2 * i + 1, 2 * i + 2));
    members.push_back(member(++id, 2 * i + 2, 2 * i + 4));
    members.push_back(member(++id, 2 * i + 1, 2 * i + 4, MemberType::Truss));
  }
  const KELD doc = document(nodes, members);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const Eigen::VectorXd u = random_state(doc, 11);

  Eigen::VectorXd sequential = Eigen::VectorXd::Zero(u.size());
  for (const Member& m : doc.model.members) {
    const auto f = element_internal_force(doc, context, m, u, {}, true, {}, {}, 1.0);
    ASSERT_TRUE(f.has_value());
    f->dofs.scatter_add(f->forces, sequential);
  }
  for (int run = 0; run < 3; ++run) {
    const auto parallel = compute_internal_force_vector_with_forces_and_hinges_ctx(doc, context, u, {}, true, {}, {}, {}, {}, 1.0);
    ASSERT_TRUE(parallel.has_value());
    EXPECT_TRUE(*parallel == sequential) << "run " << run;
  }
}

// A simply supported beam 1–2–3 of two members, the second hinged about z
// at its start, carrying a line load on the hinged member.
KELD loaded_beam() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 8, 0, 0), node(4, 0, 2, 0)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 1, 4, MemberType::Tension)});
  MemberHinge pin;
  pin.id = 1;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[1].start_hinge = 1;
  doc.model.members[2].pretension = 2e3;
  DistributedLoad w;
  w.id = 1;
  w.member = 2;
  w.magnitude = w.end_magnitude = 1e4;  // N/m
  w.direction = {0.0, -1.0, 0.0};
  w.end_frac = 1.0;
  LoadCase dead;
  dead.id = 1;
  dead.name = "dead";
  dead.distributed_loads = {w};
  LoadCase empty;
  empty.id = 2;
  empty.name = "empty";
  doc.analysis.load_cases = {dead, empty};
  doc.analysis.load_combinations = {LoadCombination{.id = 1, .name = "c", .load_case_factors = {{2, 1.0}, {1, 1.5}}}};
  return doc;
}

TEST(InternalForces, HingedSpanLoadedMembers) {
  KELD doc = loaded_beam();
  const auto ids = [&](const LoadSelector& s) {
    std::vector<std::uint32_t> out;
    for (const Member* m : hinged_span_loaded_members(doc, s)) out.push_back(m->id);
    return out;
  };
  EXPECT_EQ(ids(LoadSelector::load_case(1)), std::vector<std::uint32_t>{2});
  EXPECT_EQ(ids(LoadSelector::load_case(2)), std::vector<std::uint32_t>{});
  EXPECT_EQ(ids(LoadSelector::load_combination(1)), std::vector<std::uint32_t>{2});
  EXPECT_EQ(ids(LoadSelector::load_combination(9)), std::vector<std::uint32_t>{});
  // An axial-only member is never listed, loaded and hinged as it may be.
  doc.model.members[1].member_type = MemberType::Truss;
  EXPECT_EQ(ids(LoadSelector::load_case(1)), std::vector<std::uint32_t>{});
}

// At rest the loads of a state are the case loads plus pretension; under
// axial compression the hinged member shares its span load out between its
// ends differently, keeping the resultant.
TEST(InternalForces, LoadVectorAtState) {
  const KELD doc = loaded_beam();
  const Eigen::VectorXd rest = Eigen::VectorXd::Zero(assembly::number_of_dofs(doc));
  EXPECT_FALSE(load_vector_at_state(doc, LoadSelector::load_combination(9), rest, {}, {}).has_value());

  const auto at_rest = load_vector_at_state(doc, LoadSelector::load_case(1), rest, {}, {});
  ASSERT_TRUE(at_rest.has_value());
  EXPECT_TRUE(at_rest->isApprox(loads::assemble_load_vector_for_case(doc, 1, {}), 1e-14));
  const auto combined = load_vector_at_state(doc, LoadSelector::load_combination(1), rest, {}, {});
  ASSERT_TRUE(combined.has_value());
  const auto expected = loads::assemble_load_vector_for_combination_with_hinges(doc, 1, {});
  ASSERT_TRUE(expected.has_value());
  EXPECT_TRUE(combined->isApprox(*expected, 1e-14));

  Eigen::VectorXd compressed = rest;
  compressed[14] = -2e-3;  // node 3 UX: member 2 shortened, N ≈ −565 kN
  const auto at_state = load_vector_at_state(doc, LoadSelector::load_case(1), compressed, {}, {});
  ASSERT_TRUE(at_state.has_value());
  EXPECT_GT((*at_state - *at_rest).norm(), 1.0);
  double total_y = 0.0;
  double rest_y = 0.0;
  for (const Eigen::Index n : {0, 1, 2, 3}) {  // the tie's pretension cancels
    total_y += (*at_state)[7 * n + 1];
    rest_y += (*at_rest)[7 * n + 1];
  }
  EXPECT_NEAR(rest_y, -4e4, 1e-6);
  EXPECT_NEAR(total_y, -4e4, 1e-6);
}

// Pretension as nodal loads from the node positions: T along the member at
// its start, −T at its end; nothing for T = 0 or coincident nodes.
TEST(InternalForces, PretensionLoads) {
  struct Case {
    double pretension;
    double end_x;
    bool loads;
  };
  for (const Case c : {Case{3e3, 4.0, true}, Case{-3e3, 4.0, true}, Case{0.0, 4.0, false}, Case{3e3, 0.0, false}}) {
    KELD doc = document({node(1, 0, 0, 0), node(2, c.end_x, 3, 0)}, {member(1, 1, 2, MemberType::Tension)});
    if (c.end_x == 0.0) doc.model.nodes[1] = node(2, 0, 0, 0);
    doc.model.members[0].pretension = c.pretension;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
    loads::add_pretension_equiv_load(doc, f);
    Eigen::VectorXd want = Eigen::VectorXd::Zero(14);
    if (c.loads) {
      const Eigen::Vector3d e(0.8, 0.6, 0.0);
      want.segment<3>(0) = c.pretension * e;
      want.segment<3>(7) = -c.pretension * e;
    }
    EXPECT_TRUE(f.isApprox(want, 1e-14) || (want.isZero() && f.isZero())) << c.pretension << " " << c.end_x;
  }
}

}  // namespace internal_forces_test
}  // namespace keld::second_order
