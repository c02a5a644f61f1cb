// The rigid-member copy the eigen analyses run on, the clean runtime state
// they start from, and the scaling and node map of a mode vector, with node
// ids that own no block of the vector.
#include "analysis/eigen_analysis/eigen_common.h"

#include <cmath>
#include <limits>
#include <string>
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

// The link pinned at its far end: a stand-in under either strategy.
KELD with_pinned_link(RigidStrategy strategy) {
  KELD doc = with_rigid_link(strategy);
  MemberHinge pin;
  pin.id = 1;
  pin.rotational_release_my = 0.0;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[1].end_hinge = 1;
  return doc;
}

TEST(EigenUsesStandIns, ForRigidMembersUnderRigidMemberAndForHingedLinks) {
  EXPECT_TRUE(eigen_uses_stand_ins(with_rigid_link(RigidStrategy::RigidMember)));
  EXPECT_FALSE(eigen_uses_stand_ins(with_rigid_link(RigidStrategy::LinearMpc)));
  EXPECT_TRUE(eigen_uses_stand_ins(with_pinned_link(RigidStrategy::LinearMpc)));
  KELD no_rigid = with_rigid_link(RigidStrategy::RigidMember);
  no_rigid.model.members[1].member_type = MemberType::Normal;
  EXPECT_FALSE(eigen_uses_stand_ins(no_rigid));
  // A hinge that releases nothing leaves the link whole.
  KELD held = with_pinned_link(RigidStrategy::LinearMpc);
  held.model.member_hinges[0].rotational_release_my.reset();
  held.model.member_hinges[0].rotational_release_mz.reset();
  EXPECT_FALSE(eigen_uses_stand_ins(held));
}

TEST(EigenRigidLinksWarning, CodeAndText) {
  const SolverMessage m = eigen_rigid_links_warning(with_rigid_link(RigidStrategy::RigidMember));
  EXPECT_EQ(m.code, "eigen_rigid_links_as_members");
  EXPECT_EQ(m.message,
            "Rigid members were solved as very stiff members (RigidMember) in this eigen analysis: its "
            "frequencies, periods or critical load factors include the flexibility of those stand-ins, which "
            "`rigid_stand_ins_not_rigid` reports for each mode where it is not small. LinearMpc holds rigid "
            "links exactly here, as in the static solves.");
  // Links with hinges are stand-ins under LinearMpc too: it is not offered
  // as holding them exactly.
  for (const RigidStrategy strategy : {RigidStrategy::RigidMember, RigidStrategy::LinearMpc}) {
    EXPECT_EQ(eigen_rigid_links_warning(with_pinned_link(strategy)).message,
              "Rigid members were solved as very stiff members in this eigen analysis (RigidMember, or a link "
              "with a hinge under either rigid_strategy): its frequencies, periods or critical load factors "
              "include the flexibility of those stand-ins, which `rigid_stand_ins_not_rigid` reports for each "
              "mode where it is not small. LinearMpc holds the links without hinges exactly here, as in the "
              "static solves.");
  }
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
  const std::vector<Node> nodes = {node(1), node(3, 2.0), node(0), node(9)};
  const ScaledModeShape scaled = normalize_mode_shape(nodes, v);
  EXPECT_FALSE(scaled.by_rotation);
  const Eigen::VectorXd& phi = scaled.vector;
  ASSERT_EQ(phi.size(), v.size());
  EXPECT_EQ(phi(1), -1.0);  // the sign is kept
  EXPECT_EQ(phi(0), 0.25);
  EXPECT_EQ(phi(3), 2.5);    // rotations scaled alike
  EXPECT_EQ(phi(6), 1.5);    // warping too
  EXPECT_EQ(phi(21), 25.0);  // and every other entry
  EXPECT_TRUE(std::isnan(phi(15)));
}

TEST(NormalizeModeShape, NothingToScaleKeepsTheVector) {
  struct Case {
    const char* what;
    std::vector<Node> nodes;
  };
  Eigen::VectorXd v = four_blocks();
  v(6) = 0.7;   // node 1 warps only
  v(21) = 5.0;  // node 4 translates, but is not listed
  v(24) = 2.0;  // and rotates
  for (const Case& c : {Case{"translations and rotations all zero", {node(1), node(2, 3.0)}},
                        Case{"no node owns a block", {node(0), node(5), node(4000000000U)}},
                        Case{"no nodes", {}}}) {
    const ScaledModeShape scaled = normalize_mode_shape(c.nodes, v);
    EXPECT_EQ(scaled.vector, v) << c.what;
    EXPECT_FALSE(scaled.by_rotation) << c.what;
  }
}

// A translation is round-off when it is at most 1e-9 of the largest
// rotation times the model's size, the diagonal of the box around the
// nodes; the same shape in mm (translations and coordinates times 1000)
// decides alike. At or below the line the mode is scaled by that rotation;
// above it, by the translation, exactly as before.
TEST(NormalizeModeShape, RoundOffTranslationsScaleByTheRotation) {
  struct Case {
    const char* what;
    double share;  // the largest translation over rotation times size
    bool by_rotation;
  };
  const Case cases[] = {
      {"held in place", 0.0, true},
      {"round-off of a solve", 2e-16 / kModeTranslationRoundOff, true},
      {"half the line", 0.5, true},
      {"on the line", 1.0, true},
      {"just above the line", 1.01, false},
      {"a small but real sway", 1e3, false},
  };
  constexpr double kRotation = -2.5e-3;  // rad, the largest (node 2 RY); node 1 turns less
  for (const double unit : {1.0, 1000.0}) {  // m, mm
    // A box of 6 × 8 × 0 m: its diagonal is 10 m.
    const std::vector<Node> nodes = {node(1, 0.0, 0.0, 0.0), node(2, 6.0 * unit, 0.0, 0.0),
                                     node(3, 6.0 * unit, 8.0 * unit, 0.0)};
    const double size = 10.0 * unit;
    for (const Case& c : cases) {
      const double translation = c.share * (kModeTranslationRoundOff * std::abs(kRotation) * size);
      Eigen::VectorXd v = Eigen::VectorXd::Zero(21);
      v(3) = 1e-3;
      v(11) = kRotation;
      v(15) = -translation;  // node 3 UY, the largest translation
      v(7) = 0.5 * translation;
      const ScaledModeShape scaled = normalize_mode_shape(nodes, v);
      const std::string what = std::string(c.what) + (unit == 1.0 ? ", m" : ", mm");
      ASSERT_EQ(scaled.by_rotation, c.by_rotation) << what;
      if (c.by_rotation) {
        EXPECT_EQ(scaled.vector, v / std::abs(kRotation)) << what;
        EXPECT_EQ(scaled.vector(11), -1.0) << what;
      } else {
        EXPECT_EQ(scaled.vector, v / translation) << what;  // bit for bit as before
        EXPECT_EQ(scaled.vector(15), -1.0) << what;
      }
    }
  }
}

TEST(ModesScaledByRotationWarning, NamesTheModes) {
  EXPECT_FALSE(modes_scaled_by_rotation_warning("Modal analysis", {}).has_value());
  const std::vector<std::uint32_t> modes = {1, 3};
  const std::optional<SolverMessage> m = modes_scaled_by_rotation_warning("Buckling analysis", modes);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->code, "modes_scaled_by_rotation");
  EXPECT_EQ(m->message,
            "Buckling analysis: in mode(s) 1, 3 the nodes hardly translate (every nodal translation is below 1e-9 "
            "of the largest rotation times the model's size: round-off of zero), so these shapes are scaled to a "
            "largest nodal rotation of 1 instead of a largest translation of 1.");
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
