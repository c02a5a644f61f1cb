// The P-delta of eliminated rigid links: the force each link carries from
// the balance of what lies beyond it, and its string stiffness taken
// through the elimination to the master's rotation.
#include "functions/rigid_graph/link_geometric_stiffness.h"

#include <vector>

#include <gtest/gtest.h>

#include "functions/rigid_graph/rigid_elimination.h"
#include "support/builders.h"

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

// A 4 m link standing on node 1, P down and H across at its top: the link
// carries −P, and through the elimination u₂ = u₁ + θ₁ × r its string
// stiffness is −P·L on the master's turns across the link (a rotational
// spring k under it buckles at P = k / L), nothing on the turn about it.
TEST(LinkGeometricStiffness, BarOnTheMasterTurnsWithTheLeverOfItsLoad) {
  constexpr double p = 5e5;
  constexpr double h = 1e3;
  const RigidGraph g = graph_of({supported(node(1)), node(2, 0.0, 4.0)}, {member(1, 1, 2, MemberType::Rigid)});
  const std::vector<LinkGeometricStiffness> links =
      link_geometric_stiffness(g, forces(2, {{2, {h, -p, 0.0}}}), kBaseHeld, 1e-6, {});
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].parent_dof, 0u);
  EXPECT_EQ(links[0].child_dof, 7u);
  EXPECT_DOUBLE_EQ(links[0].axial_force, -p);

  // Cᵀ Kg C on the master's seven DOFs: child = T(r) master.
  Eigen::Matrix<double, 14, 7> c = Eigen::Matrix<double, 14, 7>::Zero();
  c.topRows<7>().setIdentity();
  c.bottomRows<7>() = rigid_map_c({0.0, 4.0, 0.0});
  Eigen::Matrix<double, 14, 14> kg = Eigen::Matrix<double, 14, 14>::Zero();
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) kg((i / 3) * 7 + i % 3, (j / 3) * 7 + j % 3) = links[0].kg(i, j);
  }
  const Eigen::Matrix<double, 7, 7> reduced = c.transpose() * kg * c;
  Eigen::Matrix<double, 7, 7> expected = Eigen::Matrix<double, 7, 7>::Zero();
  expected(3, 3) = -p * 4.0;
  expected(5, 5) = -p * 4.0;
  EXPECT_LT((reduced - expected).norm(), 1e-12 * p * 4.0) << reduced;

  // f += Kg u: the turn θ about Z moves the top by −4θ along X, and the
  // load's lever shows as −P θ across the link at its ends.
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(5) = 1e-3;
  u(12) = 1e-3;
  u(7) = -4e-3;
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  add_link_forces(links, u, f);
  EXPECT_DOUBLE_EQ(f(7), p * 1e-3);
  EXPECT_DOUBLE_EQ(f(0), -p * 1e-3);
  EXPECT_EQ(f(8), 0.0);
}

// A chain 1 → 2 → 3 along X: each link carries the forces beyond it along
// its axis; the force across a link, the cut-off and a suppressed axis leave
// it out or zero its rows.
TEST(LinkGeometricStiffness, EachLinkCarriesWhatLiesBeyondIt) {
  const RigidGraph g = graph_of({supported(node(1)), node(2, 2.0), node(3, 5.0)},
                                {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid)});
  const Eigen::VectorXd f = forces(3, {{2, {-3e4, 2e4, 0.0}}, {3, {-1e4, 0.0, 5e3}}});
  std::vector<LinkGeometricStiffness> links = link_geometric_stiffness(g, f, kBaseHeld, 1e-6, {});
  ASSERT_EQ(links.size(), 2u);
  EXPECT_DOUBLE_EQ(links[0].axial_force, -4e4);  // 1 → 2 carries the pull of 2 and 3
  EXPECT_DOUBLE_EQ(links[1].axial_force, -1e4);
  EXPECT_DOUBLE_EQ(links[1].kg(1, 1), -1e4 / 3.0);
  EXPECT_EQ(links[1].kg(0, 0), 0.0);

  // Only forces across the links: nothing.
  EXPECT_TRUE(link_geometric_stiffness(g, forces(3, {{2, {0.0, 2e4, 0.0}}, {3, {0.0, 0.0, 5e3}}}), kBaseHeld, 1e-6, {}).empty());
  // Below the cut-off: nothing.
  EXPECT_TRUE(link_geometric_stiffness(g, forces(3, {{3, {-4e-4, 0.0, 0.0}}}), kBaseHeld, 5e-4, {}).empty());
  // A suppressed Z: the rows and columns along Z are zero.
  links = link_geometric_stiffness(g, f, kBaseHeld, 1e-6, {false, false, true});
  EXPECT_EQ(links[1].kg(2, 2), 0.0);
  EXPECT_EQ(links[1].kg(5, 2), 0.0);
  EXPECT_DOUBLE_EQ(links[1].kg(1, 1), -1e4 / 3.0);
}

// What the supports hold, not whether they exist, decides. A chain
// 1 → 2 → 3 along X with a branch 2 → 4 along Y, node 1 the master; node 3
// pulled towards 1 by 10 kN, node 4 pushed down by 20 kN, and 5 kN·m about
// Z at node 2. Rows: what node 3's support holds (and node 1's), and the
// forces of links 1 → 2, 2 → 3 and 2 → 4.
struct HeldCase {
  const char* what;
  HeldComponents held;
  double n12;
  double n23;
};

TEST(LinkGeometricStiffness, TheForceAlongALinkIsLeftOpenOnlyByHoldsAlongItsLineOnBothSides) {
  const RigidGraph g = graph_of({supported(node(1)), node(2, 2.0), supported(node(3, 5.0)), node(4, 2.0, 3.0)},
                                {member(1, 1, 2, MemberType::Rigid), member(2, 2, 3, MemberType::Rigid),
                                 member(3, 2, 4, MemberType::Rigid)});
  Eigen::VectorXd f = forces(4, {{3, {-1e4, 0.0, 0.0}}, {4, {0.0, -2e4, 0.0}}});
  f(7 + 5) = 5e3;
  constexpr HeldMask kAll{true, true, true, true, true, true};
  constexpr HeldMask kAcross{false, true, true, false, false, false};  // Y and Z: across the X links
  constexpr HeldMask kPin{true, true, true, false, false, false};
  const std::vector<HeldCase> cases{
      // Nothing held at node 3 (a record of free components, or springs):
      // each link carries what lies beyond it.
      {"free", {{1, kAll}}, -1e4, -1e4},
      // Held across the links only: the same.
      {"across", {{1, kAll}, {3, kAcross}}, -1e4, -1e4},
      // Node 3 alone holds X, the master none: the force comes from the
      // master's side, which the pull does not reach.
      {"master across", {{1, kAcross}, {3, kAll}}, 0.0, 0.0},
      // Both hold X: open; shared as the reactions are, the master keeps
      // all of it and node 3 only the couple of the moment the pin lets go
      // (across the links), so the links carry the pull.
      {"both along", {{1, kPin}, {3, kAll}}, -1e4, -1e4},
  };
  for (const HeldCase& c : cases) {
    const std::vector<LinkGeometricStiffness> links = link_geometric_stiffness(g, f, c.held, 1e-6, {});
    double n12 = 0.0;
    double n23 = 0.0;
    double n24 = 0.0;
    for (const LinkGeometricStiffness& l : links) {
      if (l.child_dof == 7u) n12 = l.axial_force;
      if (l.child_dof == 14u) n23 = l.axial_force;
      if (l.child_dof == 21u) n24 = l.axial_force;
    }
    EXPECT_NEAR(n12, c.n12, 1e-9 * 1e4) << c.what;
    EXPECT_NEAR(n23, c.n23, 1e-9 * 1e4) << c.what;
    EXPECT_NEAR(n24, -2e4, 1e-9 * 1e4) << c.what;  // nothing beyond it is held
  }
}

}  // namespace link_geometric_stiffness_test
}  // namespace keld::rigid_graph
