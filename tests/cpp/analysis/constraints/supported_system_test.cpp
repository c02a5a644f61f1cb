// The constrained solve of the whole model, from the document through the
// operator, the load vector, the supports or the rigid-link elimination, to
// the displacements, checked against closed forms.
#include "analysis/constraints/supported_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "functions/sparse/linear_solvers.h"
#include "support/builders.h"

namespace keld::constraints {
namespace supported_system_test {

using test::document;
using test::kE;
using test::kIz;
using test::member;
using test::node;

constexpr double kL = 3.0;   // m, the cantilever 1–2
constexpr double kA = 0.8;   // m, the rigid arm 2–3
constexpr double kP = 1.0e4; // N, at node 3 along −Y
constexpr std::string_view kContext = "Stiffness matrix is singular or near-singular";

// Cantilever 1–2 along X, fixed at node 1, a rigid member 2–3 continuing it,
// and P at 3 in −Y.
KELD cantilever_with_rigid_arm(RigidStrategy strategy) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0), node(3, kL + kA, 0, 0)},
                      {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  NodalSupport fixed;
  fixed.id = 1;
  fixed.x = fixed.y = fixed.z = fixed.rx = fixed.ry = fixed.rz = SupportCondition{};
  doc.model.nodal_supports = {fixed};
  doc.model.nodes[0].nodal_support = 1;
  LoadCase lc;
  lc.id = 1;
  lc.name = "P";
  NodalLoad p;
  p.id = 1;
  p.node = 3;
  p.magnitude = kP;
  p.direction = {0.0, -1.0, 0.0};
  lc.nodal_loads = {p};
  doc.analysis.load_cases = {lc};
  doc.analysis.options.rigid_strategy = strategy;
  return doc;
}

sparse::SparseMatrix operator_of(const KELD& doc) {
  const auto k = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  if (!k) throw std::runtime_error(k.error());
  return *k;
}

std::expected<Eigen::VectorXd, std::string> solve_case(const KELD& doc) {
  const sparse::SparseMatrix k = operator_of(doc);
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  if (rigid_links::needs_dense_rigid_path(doc)) {
    const DofSet zero = detect_zero_energy_dofs(doc);
    const std::vector<std::uint64_t> zero_energy(zero.begin(), zero.end());
    const auto elimination = rigid_links::build_rigid_elimination_partial_using_hinges(doc, zero_energy);
    if (!elimination) return std::unexpected(elimination.error());
    return solve_constrained_linear_system(doc, k, f, &*elimination, std::nullopt, kContext);
  }
  const auto held = collect_constrained_dofs_full(doc, {});
  if (!held) return std::unexpected(held.error());
  return solve_constrained_linear_system(doc, k, f, nullptr, std::span<const std::uint64_t>(*held), kContext);
}

// dy3 = −(P / EI_z)(L³/3 + a L² + a² L): the cantilever's tip deflection and
// rotation carried along the rigid arm, and the arm's moment P a at the tip.
TEST(ConstrainedSolve, RigidArmOnACantileverMatchesTheClosedForm) {
  const double dy3 = -(kP / (kE * kIz)) * (kL * kL * kL / 3.0 + kA * kL * kL + kA * kA * kL);
  const double rz2 = -(kP / (kE * kIz)) * (kL * kL / 2.0 + kA * kL);

  const auto mpc = solve_case(cantilever_with_rigid_arm(RigidStrategy::LinearMpc));
  ASSERT_TRUE(mpc.has_value()) << mpc.error();
  EXPECT_NEAR((*mpc)[14 + 1], dy3, 1e-9 * std::fabs(dy3));
  EXPECT_NEAR((*mpc)[7 + 5], rz2, 1e-9 * std::fabs(rz2));
  EXPECT_NEAR((*mpc)[14 + 5], rz2, 1e-9 * std::fabs(rz2));  // the arm turns with node 2

  // The stiff stand-in instead of the elimination: the same answer within
  // the stand-in's flexibility (1e-5 of the neighbour's bending stiffness).
  const auto stand_in = solve_case(cantilever_with_rigid_arm(RigidStrategy::RigidMember));
  ASSERT_TRUE(stand_in.has_value()) << stand_in.error();
  EXPECT_NEAR((*stand_in)[14 + 1], dy3, 1e-4 * std::fabs(dy3));
}

// Held DOFs are left out of the factorisation and come out exactly 0.0;
// the free DOFs agree with the penalty formulation of the same supports.
// DOFs that carry no stiffness (warping here: the section has none) never
// reach the factorisation either.
TEST(ConstrainedSolve, HeldDofsAreExactAndOnlyStiffDofsAreFactorised) {
  const KELD doc = cantilever_with_rigid_arm(RigidStrategy::RigidMember);
  const sparse::SparseMatrix k = operator_of(doc);
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  const std::vector<std::uint64_t> held = *collect_constrained_dofs_full(doc, {});

  const auto exact = solve_constrained_linear_system(doc, k, f, nullptr, held, kContext);
  ASSERT_TRUE(exact.has_value()) << exact.error();
  for (const std::uint64_t d : held) EXPECT_EQ((*exact)[static_cast<Eigen::Index>(d)], 0.0) << d;
  const std::optional<Eigen::MatrixXd> penalty = sparse::solve_sparse_system_first_order(k, f, held);
  ASSERT_TRUE(penalty.has_value());
  EXPECT_NE((*penalty)(5, 0), 0.0);  // by penalty node 1 RZ is tiny, not zero
  // The penalty, 1e10 times the stiffest diagonal (the stand-in's, 1e5 times
  // the cantilever's in every direction), leaves the two solves apart by the
  // round-off of that spread, some 1e-7.
  EXPECT_NEAR((*exact)[12], (*penalty)(12, 0), 1e-6 * std::fabs((*penalty)(12, 0)));
  EXPECT_NEAR((*exact)[15], (*penalty)(15, 0), 1e-6 * std::fabs((*penalty)(15, 0)));

  const auto system = SupportedSystem::prepare(doc, k, nullptr, std::span<const std::uint64_t>(held));
  ASSERT_TRUE(system.has_value()) << system.error();
  std::vector<std::size_t> expected;  // the six DOFs of nodes 2 and 3
  for (std::size_t d = 7; d < 21; ++d) {
    if (d % 7 != 6) expected.push_back(d);
  }
  const std::span<const std::size_t> free = system->factorised_block().free_dofs();
  EXPECT_EQ(std::vector<std::size_t>(free.begin(), free.end()), expected);
}

// Many load vectors on one factorisation, on both paths: each column is the
// solution of its own load. A block of columns and a single one take
// different BLAS kernels through the same factor, so they agree to the
// solve's round-off: 1e-9 for the eliminated link, 1e-7 with the stand-in.
TEST(ConstrainedSolve, ManyLoadVectorsOnOneFactorisation) {
  for (const RigidStrategy strategy : {RigidStrategy::LinearMpc, RigidStrategy::RigidMember}) {
    const double rel = strategy == RigidStrategy::LinearMpc ? 1e-9 : 1e-7;
    const KELD doc = cantilever_with_rigid_arm(strategy);
    const sparse::SparseMatrix k = operator_of(doc);
    const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
    Eigen::MatrixXd loads(f.size(), 3);
    Eigen::VectorXd moment = Eigen::VectorXd::Zero(f.size());
    moment[14 + 5] = 2.5e3;
    loads << f, -0.5 * f, moment;

    std::optional<rigid_graph::RigidElimination> elimination;
    std::vector<std::uint64_t> held;
    if (rigid_links::needs_dense_rigid_path(doc)) {
      const DofSet zero = detect_zero_energy_dofs(doc);
      elimination = *rigid_links::build_rigid_elimination_partial_using_hinges(
          doc, std::vector<std::uint64_t>(zero.begin(), zero.end()));
    } else {
      held = *collect_constrained_dofs_full(doc, {});
    }
    const auto system = SupportedSystem::prepare(
        doc, k, elimination ? &*elimination : nullptr,
        elimination ? std::nullopt : std::optional<std::span<const std::uint64_t>>(held));
    ASSERT_TRUE(system.has_value()) << system.error();
    const auto u = system->solve(loads, kContext);
    ASSERT_TRUE(u.has_value()) << u.error();
    for (Eigen::Index c = 0; c < loads.cols(); ++c) {
      const auto one = system->solve(loads.col(c), kContext);
      ASSERT_TRUE(one.has_value());
      EXPECT_LE((u->col(c) - one->col(0)).norm(), rel * one->norm()) << c;
    }
    EXPECT_LE((u->col(1) + 0.5 * u->col(0)).norm(), rel * u->col(0).norm());
    // The end moment bends the cantilever: dy3 = M (L²/2 + a L) / EI_z.
    const double dy3 = 2.5e3 * (kL * kL / 2.0 + kA * kL) / (kE * kIz);
    EXPECT_NEAR((*u)(14 + 1, 2), dy3, 1e-4 * dy3);
  }
}

// A DOF coupled to nothing is solved on its own: the regularised warping
// DOF of a section without warping stiffness gives f / k_dd, as the whole
// factorisation would. A DOF that nothing stiffens (node 4, reached by no
// member and not held here) solves to zero unloaded; loaded, it is a
// mechanism under load and the system has no solution.
TEST(ConstrainedSolve, DecoupledDofsAreSolvedOnTheirOwn) {
  KELD doc = cantilever_with_rigid_arm(RigidStrategy::RigidMember);
  doc.model.nodes.push_back(node(4, 9.0, 0.0, 0.0));
  const sparse::SparseMatrix k = operator_of(doc);
  ASSERT_EQ(k.nrows(), 28U);
  std::vector<std::uint64_t> held;
  const std::vector<std::uint64_t> all_held = *collect_constrained_dofs_full(doc, {});
  for (const std::uint64_t d : all_held) {
    if (d < 21) held.push_back(d);
  }
  Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  f[7 + 6] = 1.0;  // a bimoment on node 2's warping DOF
  const auto solved = solve_constrained_linear_system(doc, k, f, nullptr, held, kContext);
  ASSERT_TRUE(solved.has_value()) << solved.error();
  double k_ww = 0.0;
  for (std::size_t t = 0; t < k.col_rows(13).size(); ++t) {
    if (k.col_rows(13)[t] == 13) k_ww = k.col_values(13)[t];
  }
  ASSERT_GT(k_ww, 0.0);
  EXPECT_DOUBLE_EQ((*solved)[13], 1.0 / k_ww);
  for (Eigen::Index d = 21; d < 28; ++d) EXPECT_EQ((*solved)[d], 0.0);

  f[21] = 1.0;
  const auto none = solve_constrained_linear_system(doc, k, f, nullptr, held, kContext);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), kContext);
}

TEST(ConstrainedSolve, NonFiniteSystemsAndCallerErrors) {
  EXPECT_EQ(kNonFiniteSolution.size(), 245U);
  KELD doc = cantilever_with_rigid_arm(RigidStrategy::RigidMember);
  const sparse::SparseMatrix k = operator_of(doc);
  const std::vector<std::uint64_t> held = *collect_constrained_dofs_full(doc, {});
  Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});

  f[15] = std::numeric_limits<double>::quiet_NaN();
  const auto nan_load = solve_constrained_linear_system(doc, k, f, nullptr, held, kContext);
  ASSERT_FALSE(nan_load.has_value());
  EXPECT_EQ(nan_load.error(), kNonFiniteSolution);

  doc.model.materials[0].e_mod = std::numeric_limits<double>::infinity();
  const auto inf_k = solve_case(doc);
  ASSERT_FALSE(inf_k.has_value());
  EXPECT_EQ(inf_k.error(), kNonFiniteSolution);

  f[15] = 0.0;
  EXPECT_THROW((void)solve_constrained_linear_system(doc, k, f, nullptr, std::nullopt, kContext), std::logic_error);
  const rigid_graph::RigidElimination identity = rigid_graph::identity_elimination(k.nrows());
  EXPECT_THROW((void)solve_constrained_linear_system(doc, k, f, &identity, held, kContext), std::logic_error);
}

// A free bar with nothing held: no factorisation succeeds on the reduced
// path, and the caller's text comes back unchanged.
TEST(ConstrainedSolve, ASystemWithoutSolutionGivesTheCallersText) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 2, 0, 0)}, {member(1, 1, 2, MemberType::Truss)});
  sparse::SparseAssembler zero(14);
  const sparse::SparseMatrix k = zero.to_csc();
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[7] = 1.0;
  const rigid_graph::RigidElimination identity = rigid_graph::identity_elimination(14);
  const auto none = solve_constrained_linear_system(doc, k, f, &identity, std::nullopt, kContext);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), kContext);
}

}  // namespace supported_system_test
}  // namespace keld::constraints
