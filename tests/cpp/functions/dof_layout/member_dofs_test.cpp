// Member DOF maps: the direct form (fourteen indices) and the mapped form
// (T, 14 x m) with gather, scatter, sparse and dense assembly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/member_dofs.h"
#include "functions/sparse/sparse_matrix.h"
#include "support/builders.h"

namespace keld::dof_layout {
namespace member_dofs_test {

using test::member;

Model nodes_only(std::uint32_t count) {
  Model m;
  for (std::uint32_t id = 1; id <= count; ++id) m.nodes.push_back(Node{id, double(id), 0.0, 0.0, {}});
  return m;
}

// Member 2 (node 1 -> node 3) is the set; its end end meets member 1
// (2 -> 3) at node 3, where a hinge with axes turned about Z frees the
// translation along the turned x axis and the rotation about z.
struct MappedFixture {
  Model model = nodes_only(3);
  DofLayout layout;

  MappedFixture() {
    model.members = {member(1, 2, 3), member(2, 1, 3)};
    ScissorHinge h;
    h.id = 1;
    h.axes = ReleaseAxes::user({3, 4, 0}, {-4, 3, 0});
    h.translational_release_x = 0.0;
    h.rotational_release_z = 0.0;
    model.scissor_hinges = {h};
    MemberSet s;
    s.id = 1;
    s.member_ids = {2};
    s.scissor_hinge = 1;
    model.member_sets = {s};
    layout = DofLayout::build(model);
  }
};

dofs::Matrix14 random_symmetric(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  dofs::Matrix14 k;
  for (int i = 0; i < 14; ++i) {
    for (int j = 0; j < 14; ++j) k(i, j) = dist(gen);
  }
  return k + k.transpose();
}

TEST(MemberDofs, DirectMapOfAPlainMember) {
  const Model m = nodes_only(5);
  const DofLayout layout = DofLayout::build(m);
  const MemberDofs dofs = layout.member_dofs(member(7, 2, 5));
  ASSERT_TRUE(dofs.is_direct());
  const std::vector<std::uint64_t> expected{7, 8, 9, 10, 11, 12, 13, 28, 29, 30, 31, 32, 33, 34};
  EXPECT_EQ(dofs.globals(), expected);
  for (std::size_t e = 0; e < 14; ++e) EXPECT_EQ(dofs.of_element_dof(e), (std::vector<std::uint64_t>{expected[e]}));
  EXPECT_THROW((void)dofs.of_element_dof(14), std::out_of_range);

  // Gather then scatter: the gathered values come back at their indices.
  const Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(35, 1.0, 35.0);
  const dofs::Vector14 ue = dofs.gather(u);
  for (std::size_t e = 0; e < 14; ++e) EXPECT_EQ(ue(Eigen::Index(e)), u(Eigen::Index(expected[e])));
  EXPECT_EQ(dof_layout::gather(u, *dofs.direct_dofs()), ue);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(35);
  dofs.scatter_add(ue, f);
  for (Eigen::Index i = 0; i < 35; ++i) {
    const bool used = (i >= 7 && i <= 13) || i >= 28;
    EXPECT_EQ(f(i), used ? u(i) : 0.0) << i;
  }
}

TEST(MemberDofs, RepeatedIndicesReceiveEveryContribution) {
  // Start and end on one node: both ends' values land on the same DOFs.
  const MemberDofs dofs = DofLayout::build(nodes_only(2)).member_dofs(member(1, 2, 2));
  dofs::Vector14 f;
  for (int e = 0; e < 14; ++e) f(e) = e + 1.0;
  Eigen::VectorXd global = Eigen::VectorXd::Zero(14);
  dofs.scatter_add(f, global);
  for (int c = 0; c < 7; ++c) EXPECT_EQ(global(7 + c), f(c) + f(7 + c)) << c;

  const dofs::Matrix14 k = dofs::Matrix14::Ones();
  Eigen::MatrixXd g = Eigen::MatrixXd::Zero(14, 14);
  dofs.assemble_dense(k, g);
  EXPECT_EQ(g.bottomRightCorner(7, 7), Eigen::MatrixXd::Constant(7, 7, 4.0));
  EXPECT_EQ(g.topLeftCorner(7, 7), Eigen::MatrixXd::Zero(7, 7));
}

TEST(MemberDofs, DirectAssemblyAddsTheNonZeroEntries) {
  const MemberDofs dofs = DofLayout::build(nodes_only(3)).member_dofs(member(1, 3, 1));
  sparse::SparseAssembler zeros(21);
  dofs.assemble(dofs::Matrix14::Zero(), zeros);
  EXPECT_TRUE(zeros.triplets().empty());

  dofs::Matrix14 k = dofs::Matrix14::Zero();
  k(0, 0) = 2.0;
  k(3, 10) = -1.5;
  sparse::SparseAssembler assembler(21);
  dofs.assemble(k, assembler);
  EXPECT_EQ(assembler.triplets(), (std::vector<sparse::Triplet>{{14, 14, 2.0}, {17, 3, -1.5}}));

  sparse::SparseAssembler too_small(20);
  EXPECT_THROW(dofs.assemble(k, too_small), std::out_of_range);
  Eigen::VectorXd short_u = Eigen::VectorXd::Zero(20);
  EXPECT_THROW((void)dofs.gather(short_u), std::out_of_range);
  EXPECT_THROW(dofs.scatter_add(dofs::Vector14::Zero(), short_u), std::out_of_range);
  Eigen::MatrixXd small = Eigen::MatrixXd::Zero(20, 20);
  EXPECT_THROW(dofs.assemble_dense(k, small), std::out_of_range);
}

TEST(MemberDofs, UserAxesEndGetsAMappedForm) {
  const MappedFixture fx;
  ASSERT_EQ(fx.layout.number_of_dofs(), 23U);  // 21 node DOFs, extra 21 (along x'), 22 (about z)
  const MemberDofs dofs = fx.layout.member_dofs(fx.model.members[1]);
  ASSERT_FALSE(dofs.is_direct());
  const DofMap& map = *dofs.dof_map();
  EXPECT_EQ(map.globals, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18, 20, 21, 22}));
  ASSERT_EQ(map.matrix.cols(), 15);

  // The start end is on no group: rows 0 .. 6 are single unit pairs.
  for (Eigen::Index e = 0; e < 7; ++e) {
    Eigen::RowVectorXd expected = Eigen::RowVectorXd::Zero(15);
    expected(e) = 1.0;
    EXPECT_EQ(map.matrix.row(e), expected) << e;
    EXPECT_EQ(dofs.of_element_dof(std::size_t(e)), (std::vector<std::uint64_t>{std::uint64_t(e)}));
  }
  // RZ of the end end is the free rotation alone; UX mixes node 3's UX, UY
  // with the released translation (e_x = (0.6, 0.8, 0)).
  EXPECT_EQ(dofs.of_element_dof(12), (std::vector<std::uint64_t>{22}));
  EXPECT_EQ(dofs.of_element_dof(7), (std::vector<std::uint64_t>{14, 15, 21}));
  EXPECT_NEAR(map.matrix(7, 7), 1.0 - 0.36, 1e-15);
  EXPECT_NEAR(map.matrix(7, 8), -0.48, 1e-15);
  EXPECT_NEAR(map.matrix(7, 13), 0.6, 1e-15);
  EXPECT_EQ(dofs.of_element_dof(13), (std::vector<std::uint64_t>{20}));  // warping stays on the node

  // Member 1 has no end in the group: direct.
  EXPECT_TRUE(fx.layout.member_dofs(fx.model.members[0]).is_direct());
}

// For the mapped form every operation is the congruence with T.
TEST(MemberDofs, MappedOperationsAreTheCongruenceWithT) {
  const MappedFixture fx;
  const MemberDofs dofs = fx.layout.member_dofs(fx.model.members[1]);
  const DofMap& map = *dofs.dof_map();
  const auto n = static_cast<Eigen::Index>(fx.layout.number_of_dofs());
  const auto m = static_cast<Eigen::Index>(map.globals.size());
  // P picks the globals out of a full vector: u_g = P u.
  Eigen::MatrixXd p = Eigen::MatrixXd::Zero(m, n);
  for (Eigen::Index c = 0; c < m; ++c) p(c, Eigen::Index(map.globals[std::size_t(c)])) = 1.0;
  const Eigen::MatrixXd t = map.matrix * p;  // 14 x n

  const dofs::Matrix14 k = random_symmetric(7);
  const Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(n, -2.0, 3.0);
  dofs::Vector14 f;
  for (int e = 0; e < 14; ++e) f(e) = 0.5 * e - 3.0;

  EXPECT_LT((dofs.gather(u) - t * u).norm(), 1e-13);

  Eigen::VectorXd forces = Eigen::VectorXd::Ones(n);
  dofs.scatter_add(f, forces);
  EXPECT_LT((forces - (Eigen::VectorXd::Ones(n) + t.transpose() * f)).norm(), 1e-13);

  Eigen::MatrixXd g = Eigen::MatrixXd::Identity(n, n);
  dofs.assemble_dense(k, g);
  const Eigen::MatrixXd expected = Eigen::MatrixXd::Identity(n, n) + t.transpose() * k * t;
  EXPECT_LT((g - expected).norm(), 1e-12 * expected.norm());

  // The sparse assembly gives the same matrix; the triplets come row of Kg
  // by row, exact zeros left out.
  sparse::SparseAssembler assembler{static_cast<std::size_t>(n)};
  dofs.assemble(k, assembler);
  Eigen::MatrixXd from_triplets = Eigen::MatrixXd::Zero(n, n);
  for (const sparse::Triplet& tr : assembler.triplets()) {
    EXPECT_NE(tr.value, 0.0);
    from_triplets(Eigen::Index(tr.row), Eigen::Index(tr.col)) += tr.value;
  }
  EXPECT_LT((from_triplets - t.transpose() * k * t).norm(), 1e-12 * expected.norm());
  EXPECT_EQ(assembler.triplets().front().row, 0U);
  EXPECT_EQ(assembler.triplets().front().col, 0U);

  // Energy is the same seen from either side: u^T (T^T k T) u = (T u)^T k (T u).
  const dofs::Vector14 ue = dofs.gather(u);
  EXPECT_NEAR(u.dot((t.transpose() * k * t) * u), ue.dot(k * ue), 1e-10);

  sparse::SparseAssembler zeros{static_cast<std::size_t>(n)};
  dofs.assemble(dofs::Matrix14::Zero(), zeros);
  EXPECT_TRUE(zeros.triplets().empty());
}

TEST(MemberDofs, MappedFormRefusesAnUnsortedMap) {
  DofMap map;
  map.globals = {3, 1};
  map.matrix = Eigen::Matrix<double, 14, Eigen::Dynamic>::Zero(14, 2);
  EXPECT_THROW((void)MemberDofs::mapped(map), std::logic_error);
  map.globals = {1, 1};
  EXPECT_THROW((void)MemberDofs::mapped(map), std::logic_error);
  map.globals = {1, 3, 4};
  EXPECT_THROW((void)MemberDofs::mapped(map), std::logic_error);

  // An empty map gathers zeros.
  DofMap empty;
  empty.matrix = Eigen::Matrix<double, 14, Eigen::Dynamic>::Zero(14, 0);
  const MemberDofs none = MemberDofs::mapped(empty);
  EXPECT_EQ(none.gather(Eigen::VectorXd::Ones(3)), dofs::Vector14::Zero());
  EXPECT_TRUE(none.globals().empty());
}

}  // namespace member_dofs_test
}  // namespace keld::dof_layout
