#include "functions/dof_layout/node_dof_index.h"
#include "functions/rigid_graph/rigid_elimination.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::rigid_graph {
namespace rigid_elimination_test {

using test::member;
using test::node;

// C written out densely from its rows (small models only).
Eigen::MatrixXd dense_rows(const RigidTransform& c) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(c.nrows()), static_cast<Eigen::Index>(c.ncols()));
  for (std::uint64_t i = 0; i < c.nrows(); ++i) {
    for (const auto& e : c.row(i)) d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(e.col)) += e.value;
  }
  return d;
}

// The same from the compressed columns.
Eigen::MatrixXd dense_cols(const RigidTransform& c) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(c.nrows()), static_cast<Eigen::Index>(c.ncols()));
  for (std::uint64_t j = 0; j < c.ncols(); ++j) {
    for (std::uint64_t p = c.col_ptr()[j]; p < c.col_ptr()[j + 1]; ++p) {
      if (p > c.col_ptr()[j]) {
        EXPECT_LT(c.row_indices()[p - 1], c.row_indices()[p]) << "column " << j;
      }
      d(static_cast<Eigen::Index>(c.row_indices()[p]), static_cast<Eigen::Index>(j)) += c.values()[p];
    }
  }
  return d;
}

RigidGraph graph_of(const Model& m) {
  auto g = RigidGraph::build(m);
  if (!g) throw std::runtime_error(g.error());
  return *g;
}

Model model(std::vector<Node> nodes, std::vector<Member> members) {
  Model m;
  m.nodes = std::move(nodes);
  m.members = std::move(members);
  return m;
}

std::vector<std::uint32_t> ids_of(const Model& m) {
  std::vector<std::uint32_t> ids;
  for (const Node& n : m.nodes) ids.push_back(n.id);
  return ids;
}

Eigen::RowVectorXd row_of(const Eigen::MatrixXd& c, std::uint32_t node, int component) {
  return c.row(dof_layout::node_dof_index(node, component, c.rows()));
}

TEST(RigidMapC, MovesTheChildWithTheParentsRigidMotion) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 5; ++trial) {
    const Eigen::Vector3d r(u(rng), u(rng), u(rng));
    const Eigen::Matrix<double, 7, 1> parent = Eigen::Matrix<double, 7, 1>::NullaryExpr([&] { return u(rng); });
    const Eigen::Matrix<double, 7, 1> child = rigid_map_c({r.x(), r.y(), r.z()}) * parent;
    const Eigen::Vector3d theta = parent.segment<3>(3);
    const Eigen::Vector3d expected = parent.head<3>() + theta.cross(r);
    EXPECT_LT((child.head<3>() - expected).norm(), 1e-14);
    EXPECT_EQ(child.tail<4>(), parent.tail<4>());
  }
}

TEST(RigidElimination, SlaveRowsFollowTheMasterThroughTheLeverArm) {
  // Master 1 with a beam; child 2 at (2, 0, 0) by a rigid member, with a
  // second beam. Nothing is zero-energy.
  const Model m = model({node(1), node(2, 2.0), node(3, 5.0)}, {member(1, 1, 2, MemberType::Rigid), member(2, 1, 3),
                                                                member(3, 2, 3)});
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 21, {});
  EXPECT_EQ(e.C.nrows(), 21u);
  EXPECT_EQ(e.C.ncols(), 14u);
  const Eigen::MatrixXd c = dense_rows(e.C);
  EXPECT_EQ(c, dense_cols(e.C));
  EXPECT_EQ(row_of(c, 2, 0), row_of(c, 1, 0));
  EXPECT_EQ(row_of(c, 2, 1), row_of(c, 1, 1) + 2.0 * row_of(c, 1, 5));
  EXPECT_EQ(row_of(c, 2, 2), row_of(c, 1, 2) - 2.0 * row_of(c, 1, 4));
  for (int k = 3; k < 7; ++k) EXPECT_EQ(row_of(c, 2, k), row_of(c, 1, k)) << k;
  // Retained: node 1 then node 3, in list order, each row a unit row.
  for (std::uint64_t d = 0; d < 7; ++d) EXPECT_EQ(e.full_to_reduced.at(d), d);
  for (std::uint64_t d = 14; d < 21; ++d) EXPECT_EQ(e.full_to_reduced.at(d), d - 7);
  EXPECT_EQ(e.full_to_reduced.size(), 14u);
  for (const auto& [full, red] : e.full_to_reduced) {
    ASSERT_EQ(e.C.row(full).size(), 1u);
    EXPECT_EQ(e.C.row(full)[0], (RigidTransform::Entry{red, 1.0}));
  }
}

TEST(RigidElimination, ChainAccumulatesLeverArmsOnTheMaster) {
  // 1 -> 2 -> 3 bent in space: node 3's rows are those of the rigid motion
  // of node 1 with the whole lever arm, at most three entries per row.
  const Model m = model({node(1), node(2, 1.0, 2.0, 0.5), node(3, -1.0, 3.0, 4.0)},
                        {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid)});
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 21, {});
  ASSERT_EQ(e.C.ncols(), 7u);
  const Eigen::MatrixXd c = dense_rows(e.C);
  const Eigen::MatrixXd want = rigid_map_c({-1.0, 3.0, 4.0});
  EXPECT_LT((c.bottomRows(7) - want).cwiseAbs().maxCoeff(), 1e-15);
  for (std::uint64_t i = 0; i < 21; ++i) EXPECT_LE(e.C.row(i).size(), 3u);
}

TEST(RigidElimination, RoundOffTiesNoTranslationToARotation) {
  // Master 1 with a beam to node 3; node 2 at 2 m along X and at Y = 0.1 +
  // 0.2 against node 1's 0.3, also with a beam. Across Y the 5.5e-17 m is
  // round-off: UX of node 2 is UX of node 1 alone (taken as a lever, a
  // support holding both along X held the link's turn). At 1 mm it is a
  // lever, and UX of node 2 turns with RZ of node 1.
  for (const double y : {0.1 + 0.2, 0.301}) {
    const Model m = model({node(1, 0.0, 0.3), node(2, 2.0, y), node(3, 5.0, 0.3)},
                          {member(1, 1, 2, MemberType::Rigid), member(2, 1, 3), member(3, 2, 3)});
    const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 21, {});
    const Eigen::MatrixXd c = dense_rows(e.C);
    const double lever = y == 0.301 ? y - 0.3 : 0.0;
    EXPECT_EQ(row_of(c, 2, 0), row_of(c, 1, 0) - lever * row_of(c, 1, 5)) << y;
    EXPECT_EQ(row_of(c, 2, 2), row_of(c, 1, 2) + lever * row_of(c, 1, 3) - 2.0 * row_of(c, 1, 4)) << y;
    EXPECT_EQ(e.C.row(7).size(), lever == 0.0 ? 1u : 2u) << y;
  }
}

TEST(RigidElimination, LeversThatCancelAlongAChainNeedNoRotation) {
  // Master 1 pinned, no element; 1 -> 2 -> 3 up by 0.3 m and back down to
  // Y = 0.1 + 0.2, node 3 reached by a truss along X only. The chain's
  // levers sum to 5.5e-17 m across Y: node 3's UX needs UX of node 1 alone,
  // and RZ of node 1, which nothing stiffens, is dropped instead of being
  // kept without stiffness.
  Model m = model({node(1, 0.0, 0.3), node(2, 1.0, 0.6), node(3, 2.0, 0.1 + 0.2), node(4, 5.0, 0.3)},
                  {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                   member(3, 3, 4, MemberType::Truss)});
  m.nodes[0].nodal_support = 1;
  // Zero-energy: everything of node 2, the rotations and warping of 1, 3, 4
  // and the translations of node 3 across X (the truss stiffens all three of
  // node 3's translations; keep UY and UZ zero-energy to isolate UX).
  const std::vector<std::uint64_t> zero{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 24, 25, 26, 27};
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 28, zero);
  for (std::uint64_t d : {3, 4, 5, 6}) EXPECT_FALSE(e.full_to_reduced.contains(d)) << d;
  const Eigen::MatrixXd c = dense_rows(e.C);
  EXPECT_EQ(row_of(c, 3, 0), row_of(c, 1, 0));
  EXPECT_EQ(e.C.row(14).size(), 1u);
}

TEST(RigidElimination, PinnedMasterKeepsOnlyTheRotationsItsSlaveNeeds) {
  // Node 1: pinned support, no element. Node 2 along X, reached by trusses
  // only. The zero-energy DOFs are the rotations and warping of both nodes.
  Model m = model({node(1), node(2, 3.0), node(3, 3.0, 4.0)},
                  {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Truss)});
  m.nodes[0].nodal_support = 1;
  const std::vector<std::uint64_t> zero{3, 4, 5, 6, 10, 11, 12, 13, 17, 18, 19, 20};
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 21, zero);
  // Node 1: UX, UY, UZ, RY, RZ retained (UY, UZ of node 2 need RZ, RY);
  // RX and warping dropped. Node 3: translations only.
  EXPECT_EQ(e.full_to_reduced.size(), 8u);
  for (std::uint64_t d : {0, 1, 2, 4, 5}) EXPECT_TRUE(e.full_to_reduced.contains(d)) << d;
  for (std::uint64_t d : {3, 6}) {
    EXPECT_FALSE(e.full_to_reduced.contains(d)) << d;
    EXPECT_TRUE(e.C.row(d).empty()) << d;
  }
  EXPECT_EQ(e.full_to_reduced.at(4), 3u);
  EXPECT_EQ(e.full_to_reduced.at(5), 4u);
  // Node 3's rotations, outside any rigid group, are dropped.
  for (std::uint64_t d : {14, 15, 16}) EXPECT_TRUE(e.full_to_reduced.contains(d)) << d;
  for (std::uint64_t d : {17, 18, 19, 20}) EXPECT_TRUE(e.C.row(d).empty()) << d;
  // Node 2's UY = UY1 + 3 RZ1; its RX follows the dropped RX1: zero.
  const Eigen::MatrixXd c = dense_rows(e.C);
  EXPECT_EQ(row_of(c, 2, 1), row_of(c, 1, 1) + 3.0 * row_of(c, 1, 5));
  EXPECT_TRUE(e.C.row(10).empty());
}

TEST(RigidElimination, ReducedIndicesFollowTheNodeList) {
  const Model m = model({node(3, 0.0, 1.0), node(1), node(2, 1.0)}, {member(1, 1, 2, MemberType::Rigid)});
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 21, {});
  for (std::uint64_t k = 0; k < 7; ++k) {
    EXPECT_EQ(e.full_to_reduced.at(14 + k), k);
    EXPECT_EQ(e.full_to_reduced.at(k), 7 + k);
  }
}

TEST(RigidElimination, NodeOutsideTheLayoutIsABrokenInvariant) {
  const Model m = model({node(1), node(4, 1.0)}, {member(1, 1, 4, MemberType::Rigid)});
  try {
    (void)build_elimination(graph_of(m), ids_of(m), 21, {});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Matrix index out of bounds.");
  }
}

TEST(RigidTransform, ProductsMatchTheDenseMatrix) {
  // Three rigid groups in a row of twelve nodes, random symmetric sparse K
  // with a few couplings per column, and three load columns.
  std::vector<Node> nodes;
  for (std::uint32_t i = 1; i <= 12; ++i) nodes.push_back(node(i, 1.0 * i, 0.3 * (i % 3), 0.1 * i * i));
  const Model m = model(nodes, {member(1, 2, 3, MemberType::Rigid), member(2, 3, 4, MemberType::Rigid),
                                member(3, 7, 6, MemberType::Rigid), member(4, 11, 12, MemberType::Rigid),
                                member(5, 1, 12)});
  const std::vector<std::uint64_t> zero{6, 13, 20, 27, 83};
  const RigidElimination e = build_elimination(graph_of(m), ids_of(m), 84, zero);
  const Eigen::MatrixXd c = dense_rows(e.C);
  EXPECT_EQ(c, dense_cols(e.C));

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<std::size_t> pick(0, 83);
  sparse::SparseAssembler a(84);
  for (std::size_t i = 0; i < 84; ++i) {
    a.add(i, i, 10.0 + u(rng));
    for (int t = 0; t < 4; ++t) {
      const std::size_t j = pick(rng);
      const double v = u(rng);
      a.add(i, j, v);
      a.add(j, i, v);
    }
  }
  const sparse::SparseMatrix k = a.to_csc();
  const Eigen::MatrixXd kd = test::to_dense(k);
  const Eigen::MatrixXd kr = test::to_dense(e.C.congruence(k));
  const Eigen::MatrixXd want = c.transpose() * kd * c;
  EXPECT_LT((kr - want).cwiseAbs().maxCoeff(), 1e-13 * want.cwiseAbs().maxCoeff());

  const Eigen::MatrixXd f = Eigen::MatrixXd::NullaryExpr(84, 3, [&] { return u(rng); });
  EXPECT_LT((e.C.transpose_times(f) - c.transpose() * f).cwiseAbs().maxCoeff(), 1e-14);
  const Eigen::MatrixXd ur = Eigen::MatrixXd::NullaryExpr(static_cast<Eigen::Index>(e.C.ncols()), 3, [&] { return u(rng); });
  EXPECT_LT((e.C.times(ur) - c * ur).cwiseAbs().maxCoeff(), 1e-14);

  EXPECT_THROW((void)e.C.congruence(sparse::SparseAssembler(83).to_csc()), std::invalid_argument);
  EXPECT_THROW((void)e.C.transpose_times(Eigen::MatrixXd::Zero(83, 1)), std::invalid_argument);
  EXPECT_THROW((void)e.C.times(Eigen::MatrixXd::Zero(84, 1)), std::invalid_argument);
}

TEST(RigidTransform, RowsAreSortedAndChecked) {
  using E = RigidTransform::Entry;
  const RigidTransform c = RigidTransform::from_rows(3, {{{2, 0.5}, {0, 1.5}}, {}, {{1, -2.0}}});
  EXPECT_EQ(std::vector<E>(c.row(0).begin(), c.row(0).end()), (std::vector<E>{{0, 1.5}, {2, 0.5}}));
  EXPECT_TRUE(c.row(1).empty());
  EXPECT_EQ(std::vector<std::uint64_t>(c.col_ptr().begin(), c.col_ptr().end()), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<std::uint64_t>(c.row_indices().begin(), c.row_indices().end()),
            (std::vector<std::uint64_t>{0, 2, 0}));
  EXPECT_FALSE(c.is_identity());
  EXPECT_THROW((void)RigidTransform::from_rows(3, {{{1, 1.0}, {1, 2.0}}}), std::logic_error);
  EXPECT_THROW((void)RigidTransform::from_rows(3, {{{3, 1.0}}}), std::logic_error);
}

TEST(RigidTransform, IdentityEliminationCopiesEverything) {
  const RigidElimination e = identity_elimination(14);
  EXPECT_TRUE(e.C.is_identity());
  EXPECT_EQ(dense_rows(e.C), Eigen::MatrixXd::Identity(14, 14));
  EXPECT_EQ(e.full_to_reduced.size(), 14u);
  for (std::uint64_t i = 0; i < 14; ++i) EXPECT_EQ(e.full_to_reduced.at(i), i);
  sparse::SparseAssembler a(14);
  a.add(0, 0, 2.0);
  a.add(3, 5, -1.0);
  const sparse::SparseMatrix k = a.to_csc();
  EXPECT_EQ(e.C.congruence(k), k);
  const Eigen::MatrixXd f = Eigen::MatrixXd::Constant(14, 2, 3.0);
  EXPECT_EQ(e.C.transpose_times(f), f);
  EXPECT_EQ(e.C.times(f), f);
}

}  // namespace rigid_elimination_test
}  // namespace keld::rigid_graph
