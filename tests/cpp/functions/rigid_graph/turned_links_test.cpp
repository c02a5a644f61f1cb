#include "functions/rigid_graph/turned_links.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "functions/geometry/corotational.h"
#include "support/builders.h"

namespace keld::rigid_graph {
namespace turned_links_test {

using test::member;
using test::node;

// Master 1 with a beam to node 4; a bent chain 1 -> 2 -> 3 of rigid links
// in space (lever of node 3 from 1: (-1, 3, 4)). Nothing is zero-energy.
struct Chain {
  Model model;
  RigidGraph graph;
  RigidElimination elimination;
  std::vector<Follower> followers;
};

Chain chain() {
  Chain c;
  c.model.nodes = {node(1), node(2, 1.0, 2.0, 0.5), node(3, -1.0, 3.0, 4.0), node(4, 5.0)};
  c.model.members = {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid), member(3, 1, 4)};
  auto g = RigidGraph::build(c.model);
  if (!g) throw std::runtime_error(g.error());
  c.graph = *g;
  c.elimination = build_elimination(c.graph, std::vector<std::uint32_t>{1, 2, 3, 4}, 28, {});
  c.followers = followers(c.graph, 28);
  return c;
}

Eigen::MatrixXd dense(const RigidTransform& t) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(t.nrows()), static_cast<Eigen::Index>(t.ncols()));
  for (std::uint64_t i = 0; i < t.nrows(); ++i) {
    for (const auto& e : t.row(i)) d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(e.col)) = e.value;
  }
  return d;
}

// A state with the master 1 moved and turned by a large rotation, every
// slave following it.
Eigen::VectorXd turned_state(const Chain& c, const Eigen::Vector3d& theta) {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  u.segment<3>(0) = Eigen::Vector3d(0.3, -0.2, 0.7);
  u.segment<3>(3) = theta;
  u(6) = 0.01;
  u.segment<7>(21).setConstant(0.05);
  follow_masters(c.followers, u);
  return u;
}

Eigen::Vector3d position(const Model& m, const Eigen::VectorXd& u, std::uint32_t id) {
  const Node& n = m.nodes[id - 1];
  return Eigen::Vector3d(n.x, n.y, n.z) + u.segment<3>(7 * (id - 1));
}

TEST(TurnedLinks, SlavesKeepTheirDistancesAndTurnWithTheMaster) {
  // A half turn and more about a skew axis: the links keep their lengths
  // (to round-off of the 5 m lever), the slaves take the master's rotation
  // and warping, and node 3 lands where R(θ) carries its lever.
  const Chain c = chain();
  const Eigen::Vector3d theta = Eigen::Vector3d(0.4, -1.1, 2.3);
  const Eigen::VectorXd u = turned_state(c, theta);
  const Eigen::Matrix3d r = geometry::rotation_matrix_from_vector(theta);
  const Eigen::Vector3d x1 = position(c.model, u, 1);
  const Eigen::Vector3d x2 = position(c.model, u, 2);
  const Eigen::Vector3d x3 = position(c.model, u, 3);
  EXPECT_NEAR((x2 - x1).norm(), Eigen::Vector3d(1.0, 2.0, 0.5).norm(), 1e-14);
  EXPECT_NEAR((x3 - x2).norm(), Eigen::Vector3d(-2.0, 1.0, 3.5).norm(), 1e-14);
  EXPECT_LT((x3 - x1 - r * Eigen::Vector3d(-1.0, 3.0, 4.0)).norm(), 1e-14);
  for (const std::uint32_t id : {2u, 3u}) EXPECT_TRUE(u.segment<4>(7 * (id - 1) + 3) == u.segment<4>(3)) << id;
  // Node 4 is no slave: untouched.
  EXPECT_TRUE(u.segment<7>(21).isConstant(0.05, 0.0));
}

TEST(TurnedLinks, UndisplacedIsTheLinearElimination) {
  const Chain c = chain();
  const RigidElimination turned = turned_elimination(c.elimination, c.followers, Eigen::VectorXd::Zero(28));
  EXPECT_EQ(turned.C, c.elimination.C);
  EXPECT_EQ(turned.full_to_reduced, c.elimination.full_to_reduced);
}

TEST(TurnedLinks, TurnedEliminationIsTheDerivativeOfFollowingUnderATurn) {
  // The master moved by δx and its frame turned by δω (R → exp([δω]×) R):
  // the slaves move by C(u) δ to first order, the rest O(ε²).
  const Chain c = chain();
  const Eigen::Vector3d theta = Eigen::Vector3d(0.4, -1.1, 2.3);
  const Eigen::VectorXd u = turned_state(c, theta);
  const Eigen::MatrixXd turned = dense(turned_elimination(c.elimination, c.followers, u).C);

  Eigen::VectorXd delta_r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(c.elimination.C.ncols()));
  delta_r.head<7>() << 0.2, -0.5, 0.1, 0.7, 0.3, -0.6, 0.4;
  for (const double eps : {1e-4, 1e-5}) {
    Eigen::VectorXd moved = u;
    moved.head<3>() += eps * delta_r.head<3>();
    moved.segment<3>(3) = geometry::rotation_vector_from_matrix(
        geometry::rotation_matrix_from_vector(eps * delta_r.segment<3>(3)) * geometry::rotation_matrix_from_vector(theta));
    moved(6) += eps * delta_r(6);
    follow_masters(c.followers, moved);
    const Eigen::VectorXd predicted = eps * turned * delta_r;
    // Translations of the slaves (5 m levers): second order in ε.
    for (const std::uint32_t id : {2u, 3u}) {
      const Eigen::Index base = 7 * (id - 1);
      const Eigen::Vector3d change = moved.segment<3>(base) - u.segment<3>(base);
      EXPECT_LT((change - predicted.segment<3>(base)).norm(), 10.0 * eps * eps) << id << " " << eps;
      EXPECT_NEAR(moved(base + 6) - u(base + 6), predicted(base + 6), 1e-15) << id;
    }
  }
}

TEST(TurnedLinks, LinkStiffnessIsTheSymmetricChangeOfTheReducedForce) {
  // Cᵀ(u) f for fixed slave forces f, differenced under a turn of the
  // master: its change on the master's rotations has the symmetric part
  // the assembled term gives (the skew part ½[a × F]× is what the term
  // leaves out, as for a turned end-offset arm).
  const Chain c = chain();
  const Eigen::Vector3d theta = Eigen::Vector3d(0.4, -1.1, 2.3);
  const Eigen::VectorXd u = turned_state(c, theta);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(28);
  f.segment<3>(7) = Eigen::Vector3d(3.0, -1.0, 2.0);
  f.segment<3>(14) = Eigen::Vector3d(-0.5, 4.0, 1.5);
  f.segment<3>(21) = Eigen::Vector3d(9.0, 9.0, 9.0);  // node 4 is no slave: no term

  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(28, 18);
  assemble_turned_link_stiffness(c.followers, u, f, assembler);
  const sparse::SparseMatrix k = assembler.to_csc();
  Eigen::Matrix3d assembled = Eigen::Matrix3d::Zero();
  for (std::size_t j = 0; j < k.ncols(); ++j) {
    for (std::size_t p = 0; p < k.col_rows(j).size(); ++p) {
      const std::size_t i = k.col_rows(j)[p];
      ASSERT_TRUE(i >= 3 && i < 6 && j >= 3 && j < 6) << i << " " << j;
      assembled(static_cast<Eigen::Index>(i - 3), static_cast<Eigen::Index>(j - 3)) += k.col_values(j)[p];
    }
  }

  const double eps = 1e-6;
  Eigen::Matrix3d jacobian;
  const auto moment = [&](const Eigen::VectorXd& state) -> Eigen::Vector3d {
    const Eigen::MatrixXd ct = dense(turned_elimination(c.elimination, c.followers, state).C).transpose();
    return (ct * f).segment<3>(3);
  };
  for (int axis = 0; axis < 3; ++axis) {
    Eigen::VectorXd plus = u;
    Eigen::VectorXd minus = u;
    const Eigen::Vector3d turn = eps * Eigen::Vector3d::Unit(axis);
    const Eigen::Matrix3d r = geometry::rotation_matrix_from_vector(theta);
    plus.segment<3>(3) = geometry::rotation_vector_from_matrix(geometry::rotation_matrix_from_vector(turn) * r);
    minus.segment<3>(3) = geometry::rotation_vector_from_matrix(geometry::rotation_matrix_from_vector(-turn) * r);
    follow_masters(c.followers, plus);
    follow_masters(c.followers, minus);
    jacobian.col(axis) = (moment(plus) - moment(minus)) / (2.0 * eps);
  }
  const Eigen::Matrix3d symmetric = 0.5 * (jacobian + jacobian.transpose());
  // Forces of a few units on 5 m levers: entries of order 10.
  EXPECT_LT((assembled - symmetric).cwiseAbs().maxCoeff(), 1e-7);
  EXPECT_GT(assembled.cwiseAbs().maxCoeff(), 1.0);
}

}  // namespace turned_links_test
}  // namespace keld::rigid_graph
