/*
 * Checks how nodal forces, nodal moments and member pretension are added into a global load vector
 * with seven entries per node: node n starts at 7(n − 1), translations first, then rotations from
 * offset 3. The nodal tests size the vector themselves, while the pretension test takes its size
 * and node positions from a document's layout and node map.
 */
#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/load_assembler/nodal_loads.h"
#include "support/builders.h"

namespace keld::load_assembler {
namespace nodal_and_member_loads_test {

TEST(NodalLoads, ForcesGoToTranslationsAndMomentsToRotationsUnnormalised) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  const std::vector<NodalLoad> forces{{1, 2, 5.0, {0.0, 0.0, 2.0}, LoadType::Force},
                                      {2, 2, 1.0, {0.5, 0.0, 0.0}, LoadType::Force}};
  assemble_nodal_loads(forces, f);
  Eigen::VectorXd want = Eigen::VectorXd::Zero(14);
  // The direction keeps its own length: 5 × 2 = 10, where a unit direction would give 5.
  want[7 + 2] = 10.0;
  want[7 + 0] = 0.5;
  EXPECT_EQ(f, want);

  const std::vector<NodalMoment> moments{{3, 1, 4.0, {0.0, -1.0, 0.0}, LoadType::Moment}};
  // f still holds the forces, so the comparison also shows that moments add to the vector instead
  // of resetting it.
  assemble_nodal_moments(moments, f);
  want[4] = -4.0;
  EXPECT_EQ(f, want);
}

TEST(NodalLoads, ZeroDirectionComponentsAddNothingEvenForAnInfiniteMagnitude) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(7);
  const std::vector<NodalLoad> forces{
      {1, 1, std::numeric_limits<double>::infinity(), {0.0, 1.0, 0.0}, LoadType::Force}};
  assemble_nodal_loads(forces, f);
  EXPECT_TRUE(std::isinf(f[1]));
  // Infinity × 0 is NaN, which would fail this comparison, so a zero component has to be skipped,
  // not multiplied.
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[2], 0.0);
}

TEST(NodalLoads, ANodeOutsideTheVectorIsABrokenInvariant) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  // Node 3 would start at entry 14, just past the end of this two-node vector.
  const std::vector<NodalLoad> beyond{{1, 3, 1.0, {1.0, 0.0, 0.0}, LoadType::Force}};
  const std::vector<NodalMoment> zero{{1, 0, 1.0, {1.0, 0.0, 0.0}, LoadType::Moment}};
  EXPECT_THROW(assemble_nodal_loads(beyond, f), std::logic_error);
  EXPECT_THROW(assemble_nodal_moments(zero, f), std::logic_error);
  // Both throws must leave the vector untouched.
  EXPECT_EQ(f, Eigen::VectorXd::Zero(14));
}

// A tie or strut pulls its nodes together by its pretension along the line
// of the nodes (not of the work points); other members add nothing.
TEST(PretensionLoads, PullTheNodesOfTiesAndStrutsTogether) {
  KELD doc = test::document({test::node(1), test::node(2, 3.0, 4.0, 0.0), test::node(3, 3.0, 0.0, 0.0)},
                            {test::member(1, 1, 2, MemberType::Tension), test::member(2, 2, 3, MemberType::Compression),
                             test::member(3, 1, 3, MemberType::Truss), test::member(4, 1, 3, MemberType::Tension)});
  doc.model.members[0].pretension = 10.0;
  doc.model.members[0].end_offset = MemberEndOffset{1.0, 0.0, 0.0};  // ignored: node positions count
  doc.model.members[1].pretension = -2.0;
  doc.model.members[2].pretension = 99.0;  // a truss carries no pretension load
  doc.model.members[3].pretension = 0.0;
  const auto layout = assembly::cached_layout(doc);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->number_of_dofs()));
  add_pretension_loads(doc.model.members, assembly::node_map(doc), *layout, f);

  Eigen::VectorXd want = Eigen::VectorXd::Zero(21);
  // Nodes 1 and 2 are (3, 4, 0) apart, length 5; counting the end offset would give (4, 4, 0)
  // instead.
  want.segment<3>(0) = 10.0 * Eigen::Vector3d(0.6, 0.8, 0.0);
  want.segment<3>(7) = -10.0 * Eigen::Vector3d(0.6, 0.8, 0.0);
  // Strut from (3, 4, 0) to (3, 0, 0), e = (0, −1, 0), P = −2.
  want.segment<3>(7) += -2.0 * Eigen::Vector3d(0.0, -1.0, 0.0);
  // The negative pretension pushes the nodes apart: +2 in y on node 2, −2 on node 3.
  want.segment<3>(14) -= -2.0 * Eigen::Vector3d(0.0, -1.0, 0.0);
  EXPECT_LT((f - want).norm(), 1e-12);
}

}  // namespace nodal_and_member_loads_test
}  // namespace keld::load_assembler
