// The rigid-member copy the eigen analyses run on, the clean runtime state
// they start from, and the scaling and node map of a mode vector, with node
// ids that own no block of the vector.
#include "analysis/eigen_analysis/eigen_common.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "support/builders.h"

namespace keld::eigen_analysis {
namespace eigen_common_test {

using test::document;
using test::member;
using test::node;

KELD with_rigid_link(RigidStrategy strategy) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 2, 0, 0), node(3, 2, 0, 1)},
                      {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  NodalSupport fixed;
  fixed.id = 1;
  doc.model.nodal_supports = {fixed};
  doc.model.nodes[0].nodal_support = 1;
  doc.analysis.options.rigid_strategy = strategy;
  return doc;
}

TEST(EigenRigidMemberStandIn, OnlyWhenRigidLinksWouldBeEliminated) {
  EXPECT_FALSE(eigen_rigid_member_stand_in(with_rigid_link(RigidStrategy::RigidMember)).has_value());
  KELD no_rigid = with_rigid_link(RigidStrategy::LinearMpc);
  no_rigid.model.members[1].member_type = MemberType::Normal;
  EXPECT_FALSE(eigen_rigid_member_stand_in(no_rigid).has_value());
}

// The copy differs from the model only in the rigid strategy and in having
// no results; the runtime state travels with it and the layout is the same
// object, not a rebuilt one. The model itself is left as it was.
TEST(EigenRigidMemberStandIn, CopiesModelAndStateButNotResults) {
  KELD doc = with_rigid_link(RigidStrategy::LinearMpc);
  doc.results.emplace();
  doc.results->loadcases["LC1"].name = "LC1";
  doc.runtime.generated_plate_node_ids.insert(9);
  doc.runtime.keep_unemitted_member_blocks = false;
  const auto layout = assembly::cached_layout(doc);

  const std::optional<KELD> copy = eigen_rigid_member_stand_in(doc);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->analysis.options.rigid_strategy, RigidStrategy::RigidMember);
  EXPECT_EQ(doc.analysis.options.rigid_strategy, RigidStrategy::LinearMpc);
  EXPECT_FALSE(copy->results.has_value());
  EXPECT_TRUE(doc.results.has_value());
  EXPECT_EQ(copy->model, doc.model);
  EXPECT_EQ(copy->settings, doc.settings);
  EXPECT_EQ(copy->analysis.load_cases, doc.analysis.load_cases);
  EXPECT_EQ(copy->runtime.generated_plate_node_ids, doc.runtime.generated_plate_node_ids);
  EXPECT_FALSE(copy->runtime.keep_unemitted_member_blocks);
  EXPECT_EQ(copy->runtime.dof_layout_cache.get().get(), layout.get());
  EXPECT_EQ(assembly::cached_layout(*copy).get(), layout.get());
}

TEST(EigenRigidLinksWarning, CodeAndText) {
  const SolverMessage m = eigen_rigid_links_warning();
  EXPECT_EQ(m.code, "eigen_rigid_links_as_members");
  EXPECT_EQ(m.message,
            "Rigid members were solved as very stiff members (RigidMember) for this eigen analysis: the LinearMpc "
            "elimination the static solves use has no eigen counterpart. The frequencies, periods and critical load "
            "factors therefore include the small flexibility of those stand-ins, as in a model solved with "
            "RigidMember throughout.");
}

// What a second-order or contact solve leaves behind is cleared.
TEST(ResetRuntimeStateForEigen, ClearsSolverState) {
  solver_state::SolverState r;
  r.hinge_secant_state.failed.insert(HingeDofKey{1, false, 5});
  r.hinge_secant_state.secants[HingeDofKey{1, true, 4}] = 2.5e6;
  r.member_hinge_forces[1] = {};
  r.released_contact_dofs.insert(3);
  r.self_weight_factor = 1.35;

  reset_runtime_state_for_eigen(r);

  EXPECT_EQ(r.hinge_secant_state, HingeSecantState{});
  EXPECT_TRUE(r.member_hinge_forces.empty());
  EXPECT_TRUE(r.released_contact_dofs.empty());
  EXPECT_EQ(r.self_weight_factor, 1.0);
}

// A vector of four node blocks (ids 1 … 4).
Eigen::VectorXd four_blocks() { return Eigen::VectorXd::Zero(28); }

TEST(NormalizeModeShape, ScalesByTheLargestListedTranslation) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  Eigen::VectorXd v = four_blocks();
  v.segment(0, 7) << 1.0, -4.0, 2.0, 10.0, 0.0, 0.0, 6.0;  // node 1: rotation and warping larger, not counted
  v.segment(14, 3) << 0.5, kNaN, 3.0;                     // node 3: a NaN never wins
  v(21) = 100.0;                                          // node 4 is not listed
  const std::vector<Node> nodes = {node(1), node(3), node(0), node(9)};
  const Eigen::VectorXd phi = normalize_mode_shape(nodes, v);
  ASSERT_EQ(phi.size(), v.size());
  EXPECT_EQ(phi(1), -1.0);  // the sign is kept
  EXPECT_EQ(phi(0), 0.25);
  EXPECT_EQ(phi(3), 2.5);    // rotations scaled alike
  EXPECT_EQ(phi(6), 1.5);    // warping too
  EXPECT_EQ(phi(21), 25.0);  // and every other entry
  EXPECT_TRUE(std::isnan(phi(15)));
}

TEST(NormalizeModeShape, WithoutTranslationsKeepsTheVector) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
  };
  Eigen::VectorXd v = four_blocks();
  v(3) = 0.7;  // node 1 rotates only
  v(21) = 5.0; // node 4 translates, but is not listed
  for (const Case& c : {Case{"translations all zero", {node(1), node(2)}},
                        Case{"no node owns a block", {node(0), node(5), node(4000000000U)}},
                        Case{"no nodes", {}}}) {
    const Eigen::VectorXd phi = normalize_mode_shape(c.nodes, v);
    EXPECT_EQ(phi, v) << c.what;
  }
}

TEST(ModeShapeToNodeMap, ListedNodesWithABlockOnly) {
  Eigen::VectorXd v = four_blocks();
  for (Eigen::Index i = 0; i < v.size(); ++i) v(i) = double(i);
  const std::vector<Node> nodes = {node(3), node(1), node(0), node(5), node(4000000000U)};
  const auto map = mode_shape_to_node_map(nodes, v);
  ASSERT_EQ(map.size(), 2U);
  EXPECT_EQ(map.begin()->first, 1U);
  EXPECT_EQ(map.at(1), (NodeDisplacement{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(map.at(3), (NodeDisplacement{14, 15, 16, 17, 18, 19, 20}));
  // A vector shorter than a whole block gives nothing for that node.
  EXPECT_TRUE(mode_shape_to_node_map(nodes, Eigen::VectorXd::Zero(6)).empty());
}

}  // namespace eigen_common_test
}  // namespace keld::eigen_analysis
