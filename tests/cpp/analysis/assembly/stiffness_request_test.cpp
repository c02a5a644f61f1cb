// The one stiffness entry point: what each field of a request adds, and the
// named request forms the solvers call.
#include "analysis/assembly/global_stiffness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::assembly {
namespace stiffness_request_test {

using test::document;
using test::member;
using test::node;
using test::to_dense;
using hinge_and_release_operations::HingeForceMap;
using hinge_and_release_operations::HingeForces;

// A 3 m beam along X with a stiffness-curve hinge about local z at
// its end (2e6 N·m/rad at Mz = 0), on a node held by springs.
KELD hinged_beam() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 3, 0, 0)}, {member(1, 1, 2)});
  MemberHinge hinge;
  hinge.id = 1;
  hinge.stiffness_curve_mz =
      MemberStiffnessCurve{MemberStiffnessCurveDriver::Mz, {{0.0, 2e6}, {100.0, 8e6}}, false};
  doc.model.member_hinges = {hinge};
  doc.model.members[0].end_hinge = 1;
  NodalSupport support;
  support.id = 1;
  support.x = support.y = support.z = SupportCondition{SupportConditionType::Spring, 5e7, std::nullopt};
  doc.model.nodal_supports = {support};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

Eigen::MatrixXd dense(const std::expected<sparse::SparseMatrix, std::string>& k) {
  EXPECT_TRUE(k.has_value()) << k.error();
  return k ? to_dense(*k) : Eigen::MatrixXd();
}

TEST(StiffnessRequest, EachFieldAddsItsPart) {
  KELD doc = hinged_beam();
  const Eigen::MatrixXd k = dense(assemble_stiffness(doc, {}));
  EXPECT_EQ(k, dense(assemble_global_stiffness_matrix_sparse(doc, {})));

  // Support springs: on the diagonal of node 1's translations only.
  const support_utils::ReleasedDofs none_released;
  const Eigen::MatrixXd with_supports =
      dense(assemble_stiffness(doc, {.support_springs = true, .released = &none_released}));
  EXPECT_THROW((void)assemble_stiffness(doc, {.support_springs = true}), std::logic_error);
  Eigen::MatrixXd springs = Eigen::MatrixXd::Zero(k.rows(), k.cols());
  for (int c = 0; c < 3; ++c) springs(c, c) = 5e7;
  EXPECT_EQ(with_supports - k, springs);
  EXPECT_EQ(with_supports, dense(build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {})));

  // Hinge forces are read with the hinge state passed with them, never
  // without one: a latched failure of the curve component frees it (the
  // member then carries no Mz at its end).
  HingeSecantState latched;
  latched.failed.insert(HingeDofKey{1, true, 5});
  HingeForceMap forces;
  forces[1] = {HingeForces{}, HingeForces{0, 0, 0, 0, 0, 100.0}};
  const HingeSecantState fresh;
  EXPECT_THROW((void)assemble_stiffness(doc, {.hinge_forces = &forces}), std::logic_error);
  const Eigen::MatrixXd own = dense(assemble_stiffness(doc, {.hinge_forces = &forces, .hinge_state = &latched}));
  const Eigen::MatrixXd at_100 = dense(assemble_stiffness(doc, {.hinge_forces = &forces, .hinge_state = &fresh}));
  EXPECT_NE(own, at_100);
  EXPECT_EQ(own(12, 12), 0.0);  // node 2 RZ: released
  EXPECT_GT(at_100(12, 12), 0.0);

  // The operator form reads an empty force map as no forces at all: the
  // state passed with it is not read.
  EXPECT_EQ(dense(build_operator_with_supports_sparse_with_forces_and_hinges(doc, {}, std::nullopt, {}, {}, fresh, {})),
            with_supports);

  // A displaced state adds the geometric stiffness, nothing at a state
  // without axial force.
  const Eigen::VectorXd u = Eigen::VectorXd::Zero(k.rows());
  EXPECT_EQ(dense(assemble_stiffness(doc, {.displacement = u})), dense(assemble_stiffness(doc, {})));
}

// Only beams resolve principal axes: a truss on a section without them
// assembles; a beam on it is a broken invariant that reaches the caller.
TEST(StiffnessRequest, OnlyBeamsNeedPrincipalAxes) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 3, 0, 0)}, {member(1, 1, 2, MemberType::Truss)});
  doc.model.sections[0].i_yz = 1.0;  // i_yz² ≥ i_y·i_z, no angle
  EXPECT_TRUE(assemble_stiffness(doc, {}).has_value());
  doc.model.members[0].member_type = MemberType::Normal;
  EXPECT_THROW((void)assemble_stiffness(doc, {}), std::logic_error);
}

// K + Kg keeps one pattern at every state. A stand-in's term of the force
// across it, and an offset arm's term of its end force, are left out below
// the force cut-off, and couple turns that K leaves uncoupled (the turns
// about X and Z of a node whose arm lies along X, pushed along Z): K stores
// those entries as zeros, so that a state without forces, one whose forces
// are all far below the cut-off and one above it give K's pattern, and one
// analysis of it serves a whole solve.
TEST(StiffnessRequest, TangentKeepsOnePatternAcrossTheForceCutOff) {
  struct Case {
    const char* what;
    KELD doc;
    std::size_t pushed;  // the DOF moved along Z at the end of the arm
  };
  // A column along Y from node 1 to node 2 and a 1 m stand-in along X from
  // node 2 to node 3, pushed at node 3.
  KELD stand_in = document({node(1, 0, 0, 0), node(2, 0, 3, 0), node(3, 1, 3, 0)},
                           {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  stand_in.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  // A beam along X whose end at node 2 sits on a 0.5 m offset, pushed at
  // node 2.
  KELD offset = document({node(1, 0, 0, 0), node(2, 3.5, 0, 0)}, {member(1, 1, 2)});
  offset.model.members[0].end_offset = MemberEndOffset{-0.5, 0.0, 0.0};
  std::vector<Case> cases;
  cases.push_back({"stand-in", std::move(stand_in), 7 * 2 + 2});
  cases.push_back({"offset arm", std::move(offset), 7 + 2});

  constexpr Eigen::Index kRx2 = 7 + 3, kRz2 = 7 + 5;  // node 2
  for (const Case& c : cases) {
    const auto k = assemble_stiffness(c.doc, {.geometric_pattern = true});
    ASSERT_TRUE(k.has_value()) << c.what << ": " << k.error();
    const auto tangent_at = [&](double push) {
      Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k->ncols()));
      u[static_cast<Eigen::Index>(c.pushed)] = push;
      auto t = assemble_stiffness(c.doc, {.displacement = u, .geometric_pattern = true});
      EXPECT_TRUE(t.has_value()) << c.what << ": " << t.error();
      return t ? *t : sparse::SparseMatrix();
    };
    // Forces of 1e-12 N and less, far below the 1e-6 N cut-off; and of
    // kN.
    for (const double push : {0.0, 1e-30, 1e-3}) {
      const sparse::SparseMatrix t = tangent_at(push);
      EXPECT_TRUE(std::ranges::equal(t.col_ptr(), k->col_ptr()) && std::ranges::equal(t.row_indices(), k->row_indices()))
          << c.what << ", push " << push << ": " << t.nnz() << " entries stored, K " << k->nnz();
    }
    // The term is there above the cut-off, on an entry K holds at 0.0.
    const Eigen::MatrixXd kg = to_dense(tangent_at(1e-3)) - to_dense(*k);
    EXPECT_EQ(to_dense(*k)(kRx2, kRz2), 0.0) << c.what;
    EXPECT_GT(std::abs(kg(kRx2, kRz2)), 1e-3 * kg.cwiseAbs().maxCoeff()) << c.what;
  }
}

}  // namespace stiffness_request_test
}  // namespace keld::assembly
