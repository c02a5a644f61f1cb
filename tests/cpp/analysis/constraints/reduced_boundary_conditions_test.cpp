// Supports on a reduced sparse system: which DOFs are walked, how each is
// held (retained, one-hot, penalty) and the events.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "analysis/constraints/reduced_boundary_conditions.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::constraints {
namespace reduced_boundary_conditions_test {

using test::node;
using Type = SupportConditionType;

SupportCondition cond(Type type, std::optional<double> k = std::nullopt) { return {type, k, std::nullopt}; }

// Three nodes: 1 and 2 joined by a beam, 3 reached by nothing. Support 1
// holds X, Y, Z (absent) and warping, frees the rotations; it is on nodes 1
// and 3. Node 2 has none.
KELD fixture() {
  KELD doc = test::document({node(1), node(2, 2.0), node(3, 4.0)}, {test::member(1, 1, 2)});
  NodalSupport s;
  s.id = 1;
  s.rx = cond(Type::Free);
  s.ry = cond(Type::Free);
  s.rz = cond(Type::Spring, 10.0);
  s.warping_condition = cond(Type::Fixed);
  doc.model.nodal_supports = {s};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 1;
  return doc;
}

// Reduced variables 0..13 are the DOFs of nodes 1 and 2; node 3's rows are
// combinations of node 2's variables.
support_utils::ReductionMatrix reduction() {
  using Entry = rigid_graph::RigidTransform::Entry;
  std::vector<std::vector<Entry>> rows(21);
  for (std::uint64_t i = 0; i < 14; ++i) rows[i] = {{i, 1.0}};
  rows[14] = {{7, 1.0}, {8, 0.04}};   // UX of 3: two variables, however small the second
  rows[15] = {{8, 0.6}, {12, 0.8}};   // UY of 3: a true combination
  // UZ of 3: dropped (zero row)
  rows[20] = {{13, 1.0}};             // warping of 3 follows node 2's
  return rigid_graph::RigidTransform::from_rows(14, rows);
}

std::unordered_map<std::uint64_t, std::uint64_t> identity_map() {
  std::unordered_map<std::uint64_t, std::uint64_t> m;
  for (std::uint64_t i = 0; i < 14; ++i) m[i] = i;
  return m;
}

sparse::SparseMatrix stiffness(Eigen::MatrixXd& dense) {
  dense = Eigen::MatrixXd::Zero(14, 14);
  sparse::SparseAssembler a(14);
  for (int i = 0; i < 14; ++i) {
    dense(i, i) = 1.0e3 * (i + 1);
    if (i + 1 < 14) dense(i, i + 1) = dense(i + 1, i) = -10.0;
  }
  for (int j = 0; j < 14; ++j) {
    for (int i = 0; i < 14; ++i) a.add(i, j, dense(i, j));
  }
  return a.to_csc();
}

TEST(ReducedBoundaryConditions, EverySupportedNodeIsHeldOnceEachWithItsMethod) {
  const KELD doc = fixture();
  Eigen::MatrixXd k;
  sparse::SparseMatrix k_r = stiffness(k);
  Eigen::VectorXd f = Eigen::VectorXd::LinSpaced(14, 1.0, 14.0);
  const auto events = apply_boundary_conditions_reduced(doc, reduction(), identity_map(), k_r, f);
  ASSERT_TRUE(events.has_value());

  const double alpha = 1000.0 * 14.0e3;  // the largest diagonal before any change
  const std::vector<ConstraintEvent> want = {
      {1, "UX", true, diagnostics::ConstraintMethod::ExactRetained, {}, 0},
      {1, "UY", true, diagnostics::ConstraintMethod::ExactRetained, {}, 1},
      {1, "UZ", true, diagnostics::ConstraintMethod::ExactRetained, {}, 2},
      {1, "UNKNOWN", true, diagnostics::ConstraintMethod::ExactRetained, {}, 6},
      // Node 3: reached by no element, still held.
      {3, "UX", false, diagnostics::ConstraintMethod::Penalty, alpha, {}},
      {3, "UY", false, diagnostics::ConstraintMethod::Penalty, alpha, {}},
      {3, "UZ", false, diagnostics::ConstraintMethod::Penalty, alpha, {}},
      {3, "UNKNOWN", false, diagnostics::ConstraintMethod::ExactOneHot, {}, 13},
  };
  EXPECT_EQ(*events, want);
  EXPECT_EQ(exactly_fixed_variables(*events), (std::vector<std::uint64_t>{0, 1, 2, 6, 13}));

  Eigen::MatrixXd expect = k;
  struct Penalty {
    int j, k;
    Eigen::Vector2d c;
  };
  for (const Penalty& p : {Penalty{7, 8, Eigen::Vector2d(1.0, 0.04).normalized()},
                           Penalty{8, 12, Eigen::Vector2d(0.6, 0.8)}}) {
    const int idx[2] = {p.j, p.k};
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) expect(idx[a], idx[b]) += alpha * p.c[a] * p.c[b];
    }
  }
  Eigen::VectorXd expect_f = Eigen::VectorXd::LinSpaced(14, 1.0, 14.0);
  for (int i : {0, 1, 2, 6, 13}) {
    expect.row(i).setZero();
    expect.col(i).setZero();
    expect(i, i) = 1.0;
    expect_f[i] = 0.0;
  }
  EXPECT_LT((test::to_dense(k_r) - expect).cwiseAbs().maxCoeff(), 1e-9 * alpha);
  EXPECT_EQ(f, expect_f);
}

// A support at a node slaved to a master: the variables that other
// supports hold exactly are zero, so they leave the row before it is
// judged, and what is left is held exactly only when it is one variable.
// Reduced variables: 0 the master's held translation (retained), 1 and 2
// two of its rotations, 3 a translation its support leaves free. An exact
// support must end held to round-off (c · u_r = 0), not to the penalty's
// 1e-3; a penalty must hold it too, where a pivot on one of two tied
// variables would leave the node free to move with the other.
TEST(ReducedBoundaryConditions, SlavedSupportsHoldWhatTheirMasterLeavesFree) {
  using Entry = rigid_graph::RigidTransform::Entry;
  using M = diagnostics::ConstraintMethod;
  struct Slaved {
    std::vector<Entry> row;
    M method;
    std::optional<std::uint64_t> pivot;
  };
  struct Case {
    const char* what;
    std::vector<Slaved> slaved;  // held in this order, after the master's translation
  };
  const std::vector<Case> cases{
      // u = u0 + 0.04·θ1: judged whole, the pivot would be 0, already held,
      // and θ1 would stay free.
      {"short lever", {{{{0, 1.0}, {1, 0.04}}, M::ExactOneHot, 1}}},
      // u = u0 + θ1: judged whole, a penalty.
      {"unit lever", {{{{0, 1.0}, {1, 1.0}}, M::ExactOneHot, 1}}},
      // The first row becomes one variable only once the second has fixed θ2.
      {"one after another",
       {{{{1, 1.0}, {2, 1.0}}, M::ExactOneHot, 1}, {{{0, 1.0}, {2, 2.0}}, M::ExactOneHot, 2}}},
      // Two free variables left: still a penalty.
      {"a true combination", {{{{0, 1.0}, {1, 0.6}, {2, 0.8}}, M::Penalty, std::nullopt}}},
      // A master free across the link: a short or a long lever ties the
      // translation and the rotation all the same.
      {"free master, short lever", {{{{1, 0.04}, {3, 1.0}}, M::Penalty, std::nullopt}}},
      {"free master, long lever", {{{{1, 25.0}, {3, 1.0}}, M::Penalty, std::nullopt}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Entry>> rows{{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}};
    std::vector<HeldFullDof> held{{1, 1, 0}};
    std::vector<std::optional<std::uint64_t>> retained{0};
    for (const Slaved& s : c.slaved) {
      held.push_back({2, 1, rows.size()});
      retained.push_back(std::nullopt);
      rows.push_back(s.row);
    }
    const auto reduction = rigid_graph::RigidTransform::from_rows(4, rows);
    Eigen::MatrixXd k(4, 4);
    k << 4e3, 1e3, 5e2, 1e2, 1e3, 3e3, 2e2, 1e2, 5e2, 2e2, 2e3, 1e2, 1e2, 1e2, 1e2, 1e3;
    sparse::SparseAssembler a(4);
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) a.add(i, j, k(i, j));
    }
    sparse::SparseMatrix k_r = a.to_csc();
    Eigen::VectorXd f = Eigen::VectorXd::Constant(4, 1.0e3);
    const std::vector<ConstraintEvent> events = apply_held_dofs_reduced(held, retained, reduction, k_r, f);
    ASSERT_EQ(events.size(), held.size()) << c.what;
    EXPECT_EQ(events[0].method, M::ExactRetained) << c.what;
    for (std::size_t t = 0; t < c.slaved.size(); ++t) {
      EXPECT_EQ(events[t + 1].method, c.slaved[t].method) << c.what << " #" << t;
      EXPECT_EQ(events[t + 1].pivot_index, c.slaved[t].pivot) << c.what << " #" << t;
    }
    const Eigen::VectorXd u = test::to_dense(k_r).fullPivLu().solve(f);
    for (std::size_t t = 0; t < c.slaved.size(); ++t) {
      double cu = 0.0;
      double norm = 0.0;
      for (const Entry& e : c.slaved[t].row) {
        cu += e.value * u[static_cast<Eigen::Index>(e.col)];
        norm = std::max(norm, std::abs(e.value));
      }
      const double held_to = c.slaved[t].method == M::Penalty ? 1e-2 : 1e-12;
      EXPECT_LE(std::abs(cu), held_to * norm * u.cwiseAbs().maxCoeff()) << c.what << " #" << t;
    }
  }
}

TEST(ReducedBoundaryConditions, DuplicateNodesAndSharedDofsAreHeldOnce) {
  KELD doc = fixture();
  doc.model.nodes.push_back(node(1));  // a second node 1: the first one counts
  doc.model.nodes.back().nodal_support = 1;
  const auto held = held_support_dofs(doc);
  ASSERT_EQ(held.size(), 8U);
  EXPECT_EQ(held[4].dof, 14U);
  EXPECT_EQ(held[7].dof, 20U);
}

TEST(ReducedBoundaryConditions, MismatchedSystemIsACallerError) {
  const KELD doc = fixture();
  Eigen::MatrixXd k;
  sparse::SparseMatrix k_r = stiffness(k);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(13);
  EXPECT_THROW((void)apply_boundary_conditions_reduced(doc, reduction(), identity_map(), k_r, f), std::logic_error);
}

}  // namespace reduced_boundary_conditions_test
}  // namespace keld::constraints
