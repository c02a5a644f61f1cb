// The P-delta of eliminated rigid links: the whole force each link carries
// from the balance of what lies beyond it, turning with the group, taken
// through the elimination to the master's rotation.
#include "functions/rigid_graph/link_geometric_stiffness.h"

#include <vector>

#include <gtest/gtest.h>

#include "functions/geometry/corotational.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "support/builders.h"
#include "support/turning_hessian.h"

namespace keld::rigid_graph {
namespace link_geometric_stiffness_test {

using test::member;
using test::node;

Node supported(Node n) {
  n.nodal_support = 1;
  return n;
}

RigidGraph graph_of(std::vector<Node> nodes, std::vector<Member> members) {
  Model m;
  m.nodes = std::move(nodes);
  m.members = std::move(members);
  auto g = RigidGraph::build(m);
  EXPECT_TRUE(g.has_value()) << g.error();
  return g.value_or(RigidGraph{});
}

// Node 1 held in every component, as the tests' master is.
const HeldComponents kBaseHeld{{1, {true, true, true, true, true, true}}};

Eigen::VectorXd forces(int nodes, std::vector<std::pair<int, Eigen::Vector3d>> at) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(7 * nodes);
  for (const auto& [n, v] : at) f.segment<3>(7 * (n - 1)) += v;
  return f;
}

// The terms as a matrix over all DOFs, taken to the master's first seven
// through C (node 1 the master, the others at `levers` from it).
Eigen::Matrix<double, 7, 7> on_master(const std::vector<LinkGeometricStiffness>& links,
                                      const std::vector<Eigen::Vector3d>& levers) {
  const auto n = static_cast<Eigen::Index>(7 * levers.size());
  Eigen::MatrixXd kg = Eigen::MatrixXd::Zero(n, n);
  for (const LinkGeometricStiffness& l : links) {
    kg.block<3, 3>(static_cast<Eigen::Index>(l.parent_dof) + 3, static_cast<Eigen::Index>(l.parent_dof) + 3) += l.kg;
  }
  Eigen::MatrixXd c = Eigen::MatrixXd::Zero(n, 7);
  for (std::size_t i = 0; i < levers.size(); ++i) {
    c.block<7, 7>(static_cast<Eigen::Index>(7 * i), 0) = rigid_map_c({levers[i].x(), levers[i].y(), levers[i].z()});
  }
  return c.transpose() * kg * c;
}

// The second derivative at θ = 0 of the potential −Σ f_i·R(θ) r_i of dead
// forces f_i at levers r_i of a body turning by θ.
Eigen::Matrix3d turning_hessian(const std::vector<Eigen::Vector3d>& f, const std::vector<Eigen::Vector3d>& r) {
  return test::turning_hessian([&](const Eigen::Vector3d& theta) {
    const Eigen::Matrix3d rot = geometry::rotation_matrix_from_vector(theta);
    double v = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) v -= f[i].dot(rot * r[i]);
    return v;
  });
}

// A 4 m link standing on node 1, P down and H across at its top: P gives
// −P·L on the master's turns across the link (a rotational spring k under
// it buckles at P = k / L), H couples the turn about Z's neighbours: the
// twist about the link (Y) with the turn about X, −H·L/2, as a dead force
// across a turning lever does.
TEST(LinkGeometricStiffness, BarOnTheMasterTurnsWithTheLeverOfItsLoad) {
  constexpr double p = 5e5;
  constexpr double h = 1e3;
  constexpr double l = 4.0;
  const RigidGraph g = graph_of({supported(node(1)), node(2, 0.0, l)}, {member(1, 1, 2, MemberType::Rigid)});
  const std::vector<LinkGeometricStiffness> links =
      link_geometric_stiffness(g, forces(2, {{2, {h, -p, 0.0}}}), kBaseHeld, 1e-6, {});
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].parent_dof, 0u);
  EXPECT_EQ(links[0].child_dof, 7u);
  EXPECT_EQ(links[0].force, Eigen::Vector3d(h, -p, 0.0));

  Eigen::Matrix<double, 7, 7> expected = Eigen::Matrix<double, 7, 7>::Zero();
  expected(3, 3) = -p * l;
  expected(5, 5) = -p * l;
  expected(3, 4) = expected(4, 3) = -h * l / 2.0;
  const Eigen::Matrix<double, 7, 7> reduced = on_master(links, {Eigen::Vector3d::Zero(), {0.0, l, 0.0}});
  EXPECT_LT((reduced - expected).norm(), 1e-12 * p * l) << reduced;

  // f += Kg u on the parent's turn: about Z the load's lever, −P·L·θ.
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(5) = u(12) = 1e-3;
  u(7) = -l * 1e-3;
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  add_link_forces(links, u, f);
  Eigen::VectorXd want = Eigen::VectorXd::Zero(14);
  want(5) = -p * l * 1e-3;
  EXPECT_LT((f - want).norm(), 1e-12 * p * l * 1e-3) << f.transpose();
}

// A chain 1 → 2 → 3 along X with a branch 2 → 4 along Y and Z, forces along,
// across and oblique to the links: each link carries what lies beyond it,
// and the terms sum to the Hessian of the dead forces' potential as the
// whole body turns about its master. A force below the cut-off gives
// nothing; a suppressed axis leaves out the moves along it.
TEST(LinkGeometricStiffness, EachLinkCarriesWhatLiesBeyondItAndTheChainTurnsAsOneBody) {
  const RigidGraph g = graph_of({supported(node(1)), node(2, 2.0), node(3, 5.0), node(4, 2.0, 1.5, -0.5)},
                                {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                                 member(3, 2, 4, MemberType::Rigid)});
  const std::vector<Eigen::Vector3d> at{{0.0, 0.0, 0.0}, {-3e4, 2e4, 0.0}, {-1e4, 0.0, 5e3}, {4e3, -7e3, 2.5e3}};
  const std::vector<Eigen::Vector3d> levers{{0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {5.0, 0.0, 0.0}, {2.0, 1.5, -0.5}};
  const Eigen::VectorXd f = forces(4, {{2, at[1]}, {3, at[2]}, {4, at[3]}});
  std::vector<LinkGeometricStiffness> links = link_geometric_stiffness(g, f, kBaseHeld, 1e-6, {});
  ASSERT_EQ(links.size(), 3u);
  for (const LinkGeometricStiffness& l : links) {
    const Eigen::Vector3d want = l.child_dof == 7u ? Eigen::Vector3d(at[1] + at[2] + at[3]) : at[l.child_dof / 7];
    EXPECT_EQ(l.force, want) << l.child_dof;
  }
  const Eigen::Matrix<double, 7, 7> reduced = on_master(links, levers);
  const Eigen::Matrix3d hessian = turning_hessian(at, levers);
  EXPECT_LT((reduced.block<3, 3>(3, 3) - hessian).norm(), 1e-7 * 5.0 * 4e4) << reduced;
  // The translations take nothing: the links add no force, only a moment.
  EXPECT_EQ(reduced.topRows<3>().norm() + reduced.leftCols<3>().norm(), 0.0);

  // Below the cut-off: nothing.
  EXPECT_TRUE(link_geometric_stiffness(g, forces(4, {{3, {-4e-4, 2e-4, 0.0}}}), kBaseHeld, 5e-4, {}).empty());
  // A force across the links alone still turns them.
  EXPECT_EQ(link_geometric_stiffness(g, forces(4, {{3, {0.0, 0.0, 5e3}}}), kBaseHeld, 1e-6, {}).size(), 2u);
  // A suppressed Z: the turn about Y, which moves the ends of the X links
  // along Z, loses its terms.
  links = link_geometric_stiffness(g, forces(4, {{3, {-1e4, 0.0, 0.0}}}), kBaseHeld, 1e-6, {false, false, true});
  ASSERT_EQ(links.size(), 2u);
  for (const LinkGeometricStiffness& l : links) {
    EXPECT_EQ(l.kg.row(1).norm() + l.kg.col(1).norm(), 0.0);
    EXPECT_NE(l.kg(2, 2), 0.0);
  }
}

// What the supports hold, not whether they exist, decides where a link's
// force comes from. A chain 1 → 2 → 3 along X with a branch 2 → 4 along Y,
// node 1 the master; node 3 pulled towards 1 by 10 kN and pushed along Y by
// 3 kN, node 4 pushed down by 20 kN, and 5 kN·m about Z at node 2. Rows:
// what node 3's support holds (and node 1's), and the forces of links
// 1 → 2 and 2 → 3, which statics gives as the loads beyond each link plus
// the reactions reported there.
struct HeldCase {
  const char* what;
  HeldComponents held;
  Eigen::Vector3d f12;
  Eigen::Vector3d f23;
};

TEST(LinkGeometricStiffness, TheForceALinkCarriesIsLeftOpenOnlyByHoldsOnBothSides) {
  const RigidGraph g = graph_of({supported(node(1)), node(2, 2.0), supported(node(3, 5.0)), node(4, 2.0, 3.0)},
                                {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                                 member(3, 2, 4, MemberType::Rigid)});
  Eigen::VectorXd f = forces(4, {{3, {-1e4, 3e3, 0.0}}, {4, {0.0, -2e4, 0.0}}});
  f(7 + 5) = 5e3;
  constexpr HeldMask kAll{true, true, true, true, true, true};
  constexpr HeldMask kAcross{false, true, true, false, false, false};  // Y and Z: across the X links
  constexpr HeldMask kPin{true, true, true, false, false, false};
  constexpr HeldMask kAlongY{false, true, false, false, false, false};
  const Eigen::Vector3d beyond3{-1e4, 3e3, 0.0};
  const Eigen::Vector3d beyond2{-1e4, 3e3 - 2e4, 0.0};
  // The group's moment about Z at the master: 5 + 5·3 − 2·20 = −20 kN·m,
  // which a pin at node 1 lets go to node 3's hold along Y: 4 kN there.
  const Eigen::Vector3d couple{0.0, 4e3, 0.0};
  const std::vector<HeldCase> cases{
      // Nothing held at node 3 (a record of free components, or springs):
      // each link carries what lies beyond it.
      {"free", {{1, kAll}}, beyond2, beyond3},
      // Held across the links, the master holding all: the master keeps
      // every reaction, as reported, and the links carry what lies beyond.
      {"across", {{1, kAll}, {3, kAcross}}, beyond2, beyond3},
      // Node 3 alone holds, the master nothing: the force comes from the
      // master's side, where no load reaches node 1 and node 4's push goes
      // through 2 → 3 to node 3's support.
      {"master free", {{3, kAll}}, Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, 2e4, 0.0)},
      // A pin at the master, node 3 held along Y only, across the link 2 → 3:
      // node 3 takes the group's moment as a force along Y, which the
      // links beyond the master carry with the loads.
      {"pin and across", {{1, kPin}, {3, kAlongY}}, beyond2 + couple, beyond3 + couple},
      // Both hold X: the master keeps all of a force along the links, and
      // node 3 the moment the pin lets go, as a moment.
      {"both along", {{1, kPin}, {3, kAll}}, beyond2, beyond3},
  };
  for (const HeldCase& c : cases) {
    const std::vector<LinkGeometricStiffness> links = link_geometric_stiffness(g, f, c.held, 1e-6, {});
    Eigen::Vector3d f12 = Eigen::Vector3d::Zero();
    Eigen::Vector3d f23 = Eigen::Vector3d::Zero();
    Eigen::Vector3d f24 = Eigen::Vector3d::Zero();
    for (const LinkGeometricStiffness& l : links) {
      if (l.child_dof == 7u) f12 = l.force;
      if (l.child_dof == 14u) f23 = l.force;
      if (l.child_dof == 21u) f24 = l.force;
    }
    EXPECT_LT((f12 - c.f12).norm(), 1e-9 * 2e4) << c.what << ": " << f12.transpose();
    EXPECT_LT((f23 - c.f23).norm(), 1e-9 * 2e4) << c.what << ": " << f23.transpose();
    EXPECT_LT((f24 - Eigen::Vector3d(0.0, -2e4, 0.0)).norm(), 1e-9 * 2e4) << c.what;  // nothing held beyond it
  }
}

}  // namespace link_geometric_stiffness_test
}  // namespace keld::rigid_graph
