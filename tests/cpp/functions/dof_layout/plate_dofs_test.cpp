// The DOF map of a plate element: its nodes' own seven DOFs, node-major, and
// its matrix added as triplets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

#include "functions/dof_layout/member_dofs.h"

namespace keld::dof_layout {
namespace plate_dofs_test {

PlateElement plate(std::vector<std::uint32_t> nodes) {
  PlateElement p;
  p.id = 6;
  p.node_ids = std::move(nodes);
  return p;
}

TEST(PlateDofs, SevenDofsOfEachNodeInNodeOrder) {
  const PlateDofs dofs(plate({3, 1}));
  std::vector<std::uint64_t> expected;
  for (std::uint64_t d = 14; d < 21; ++d) expected.push_back(d);
  for (std::uint64_t d = 0; d < 7; ++d) expected.push_back(d);
  EXPECT_EQ(dofs.globals(), expected);
}

// Entry (a, b) of the element matrix lands at (globals[a], globals[b]);
// zeros are not stored; a node shared by two plates receives both.
TEST(PlateDofs, AssemblesItsMatrixAtItsNodesDofs) {
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(14, 14);
  for (Eigen::Index a = 0; a < 14; ++a) {
    for (Eigen::Index b = 0; b < 14; ++b) k(a, b) = (a + b) % 3 == 0 ? 0.0 : 100.0 * a + b;
  }
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(21, 2 * 196);
  PlateDofs(plate({3, 1})).assemble(k, assembler);
  PlateDofs(plate({1, 2})).assemble(k, assembler);
  const sparse::SparseMatrix csc = assembler.to_csc();

  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(21, 21);
  const std::vector<int> first{14, 15, 16, 17, 18, 19, 20, 0, 1, 2, 3, 4, 5, 6};
  const std::vector<int> second{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (const auto* map : {&first, &second}) {
    for (int a = 0; a < 14; ++a) {
      for (int b = 0; b < 14; ++b) expected((*map)[a], (*map)[b]) += k(a, b);
    }
  }
  Eigen::MatrixXd got = Eigen::MatrixXd::Zero(21, 21);
  std::size_t stored = 0;
  for (std::size_t c = 0; c < csc.ncols(); ++c) {
    const auto rows = csc.col_rows(c);
    const auto values = csc.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      got(static_cast<Eigen::Index>(rows[p]), static_cast<Eigen::Index>(c)) += values[p];
      ++stored;
    }
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(stored, static_cast<std::size_t>((expected.array() != 0.0).count()));
}

// Gather reads the nodes' own seven values in node order; scatter_add puts
// element values back there, adding to what is there, zeros included.
TEST(PlateDofs, GathersAndScattersTheNodesValues) {
  Eigen::VectorXd u(21);
  for (Eigen::Index d = 0; d < 21; ++d) u(d) = 1.0 + d;
  const PlateDofs dofs(plate({3, 1}));
  const Eigen::VectorXd u_e = dofs.gather(u);
  ASSERT_EQ(u_e.size(), 14);
  EXPECT_EQ(u_e.head<7>(), u.segment<7>(14));
  EXPECT_EQ(u_e.tail<7>(), u.head<7>());

  Eigen::VectorXd global = Eigen::VectorXd::Zero(21);
  global(8) = -0.0;
  dofs.scatter_add(u_e, global);
  dofs.scatter_add(u_e, global);
  Eigen::VectorXd expected = Eigen::VectorXd::Zero(21);
  expected.segment<7>(14) = 2.0 * u.segment<7>(14);
  expected.head<7>() = 2.0 * u.head<7>();
  EXPECT_EQ(global, expected);
  // Node 2 lies outside the plate: its values stay as they were.
  EXPECT_TRUE(std::signbit(global(8)));
}

TEST(PlateDofs, RefusesWhatCannotBeMapped) {
  EXPECT_THROW(PlateDofs(plate({2, 0, 1})), std::out_of_range);

  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(14, 196);
  // Smaller than 7 × 7 per node.
  EXPECT_THROW(PlateDofs(plate({1, 2})).assemble(Eigen::MatrixXd::Ones(13, 14), assembler), std::out_of_range);
  // Node 3 has no DOFs in a 14 × 14 matrix.
  EXPECT_THROW(PlateDofs(plate({1, 3})).assemble(Eigen::MatrixXd::Ones(14, 14), assembler), std::out_of_range);
  EXPECT_TRUE(assembler.triplets().empty());

  Eigen::VectorXd small = Eigen::VectorXd::Zero(14);
  EXPECT_THROW((void)PlateDofs(plate({1, 3})).gather(small), std::out_of_range);
  EXPECT_THROW(PlateDofs(plate({1, 3})).scatter_add(Eigen::VectorXd::Ones(14), small), std::out_of_range);
  EXPECT_THROW(PlateDofs(plate({1, 2})).scatter_add(Eigen::VectorXd::Ones(13), small), std::out_of_range);
  EXPECT_EQ(small, Eigen::VectorXd::Zero(14));
}

}  // namespace plate_dofs_test
}  // namespace keld::dof_layout
