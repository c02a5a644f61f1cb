// The operator every static solve factorises: the global stiffness plus the
// support springs, with curve hinges and curve supports at the forces the
// caller passes, and the failures of axial members that cannot be built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "support/assembled.h"
#include "support/builders.h"

namespace keld::assembly {
namespace stiffness_operator_test {

using hinge_and_release_operations::HingeForceMap;
using hinge_and_release_operations::HingeForces;

using test::assembled;
using test::document;
using test::member;
using test::node;
using test::to_dense;

constexpr double kSpringX = 5e6;         // N/m
constexpr double kCurveAtZero = 1e7;     // N·m/rad, support curve at Fx = 0
constexpr double kCurveAt100 = 3e7;      // N·m/rad, support curve at Fx = 100
constexpr double kHingeAtZero = 2e6;     // N·m/rad, hinge curve at Mz = 0
constexpr double kHingeAt100 = 8e6;      // N·m/rad, hinge curve at Mz = 100

// A 4 m member along X from the supported node 1, with a curve hinge about
// local z at its end. Node 1: a plain spring on X and a stiffness curve on
// RZ driven by the node's reaction Fx; every other component fixed.
KELD sprung_model() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0)}, {member(1, 1, 2)});
  MemberHinge hinge;
  hinge.id = 1;
  hinge.stiffness_curve_mz = MemberStiffnessCurve{MemberStiffnessCurveDriver::Mz,
                                                  {{0.0, kHingeAtZero}, {100.0, kHingeAt100}}, false};
  doc.model.member_hinges = {hinge};
  doc.model.members[0].end_hinge = 1;

  NodalSupport support;
  support.id = 1;
  support.x = SupportCondition{SupportConditionType::Spring, kSpringX, std::nullopt};
  support.y = support.z = support.rx = support.ry = SupportCondition{};
  support.rz = SupportCondition{SupportConditionType::Spring, std::nullopt,
                                SupportStiffnessCurve{SupportForceComponent::Fx,
                                                      {{0.0, kCurveAtZero}, {100.0, kCurveAt100}}, false}};
  doc.model.nodal_supports = {support};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

Eigen::MatrixXd operator_of(const KELD& doc, const support_utils::SupportReactionMap& reactions,
                            const HingeForceMap& hinge_forces, const HingeSecantState& state) {
  const auto k = build_operator_with_supports_sparse_with_forces_and_hinges(doc, {}, std::nullopt, reactions,
                                                                            hinge_forces, state, {});
  EXPECT_TRUE(k.has_value()) << k.error();
  return k ? to_dense(*k) : Eigen::MatrixXd();
}

TEST(StiffnessOperator, AddsTheSupportSpringsOnTheDiagonal) {
  const KELD doc = sprung_model();
  const Eigen::MatrixXd k = assembled(doc);
  // Node 1 owns DOFs 0..6: X is 0, RZ is 5.
  const auto springs = [&](double rz) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(k.rows(), k.cols());
    d(0, 0) = kSpringX;
    d(5, 5) = rz;
    return d;
  };

  const auto internal = build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  ASSERT_TRUE(internal.has_value()) << internal.error();
  EXPECT_EQ(to_dense(*internal) - k, springs(kCurveAtZero));

  // The curve reads the node's reaction Fx; halfway along it, halfway up.
  const support_utils::SupportReactionMap reactions{{1, {50.0, 0, 0, 0, 0, 0}}};
  EXPECT_EQ(operator_of(doc, reactions, {}, HingeSecantState{}) - k,
            springs(0.5 * (kCurveAtZero + kCurveAt100)));
}

// With no hinge forces the curve hinge takes its initial stiffness and the
// state passed in is not read; with forces, both the forces and that state
// decide the hinge's mode.
TEST(StiffnessOperator, HingeForcesAndStateSelectTheCurveHingeStiffness) {
  const KELD doc = sprung_model();
  const auto with_mz_release = [&](double value) {
    KELD d = doc;
    d.model.member_hinges[0].stiffness_curve_mz.reset();
    d.model.member_hinges[0].rotational_release_mz = value;
    return operator_of(d, {}, {}, HingeSecantState{});
  };

  HingeSecantState failed;
  failed.failed.insert(HingeDofKey{1, true, 5});
  const Eigen::MatrixXd initial = operator_of(doc, {}, {}, failed);
  EXPECT_TRUE(initial.isApprox(with_mz_release(kHingeAtZero), 1e-14));

  HingeForceMap forces;
  forces[1] = {HingeForces{}, HingeForces{0, 0, 0, 0, 0, 100.0}};
  const Eigen::MatrixXd at_100 = operator_of(doc, {}, forces, HingeSecantState{});
  EXPECT_TRUE(at_100.isApprox(with_mz_release(kHingeAt100), 1e-14));

  // The same forces on the stiffness entry point give the same members.
  const auto k_forces = assemble_global_stiffness_matrix_sparse_with_hinge_forces(doc, {}, forces,
                                                                                  HingeSecantState{});
  ASSERT_TRUE(k_forces.has_value()) << k_forces.error();
  EXPECT_EQ(at_100 - to_dense(*k_forces), operator_of(doc, {}, {}, failed) - assembled(doc));

  // A latched failure releases the hinge once forces are given.
  EXPECT_TRUE(operator_of(doc, {}, forces, failed).isApprox(with_mz_release(0.0), 1e-14));
}

TEST(StiffnessOperator, ReportsWhatItCannotBuild) {
  const KELD doc = sprung_model();
  const Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  // A state without axial force adds no geometric stiffness.
  const auto with_u = build_operator_with_supports_sparse_internal(doc, {}, Eigen::Ref<const Eigen::VectorXd>(u), {});
  ASSERT_TRUE(with_u.has_value()) << with_u.error();
  EXPECT_EQ(to_dense(*with_u), to_dense(*build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {})));

  KELD bad_spring = doc;
  bad_spring.model.nodal_supports[0].x->stiffness = -1.0;
  const auto spring = build_operator_with_supports_sparse_internal(bad_spring, {}, std::nullopt, {});
  ASSERT_FALSE(spring.has_value());
  EXPECT_EQ(spring.error(), "Support 1 displacement X Spring stiffness must be positive.");
}

// A tie, strut or cable whose stiffness cannot be built fails the assembly
// like a truss, rather than leaving a load path out unnoticed.
TEST(StiffnessOperator, AxialMembersThatCannotBeBuiltFail) {
  struct Case {
    MemberType type;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {MemberType::Tension, "Member 2 (Tension) failed to build truss stiffness."},
      {MemberType::Compression, "Member 2 (Compression) failed to build truss stiffness."},
      {MemberType::Cable, "Member 2 (Cable) failed to build cable stiffness."},
  };
  for (const Case& c : cases) {
    for (const bool without_section : {true, false}) {
      KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 4, 3, 0)},
                          {member(1, 1, 2), member(2, 2, 3, c.type, without_section
                                                                                  ? std::nullopt
                                                                                  : std::optional<std::uint32_t>(9))});
      const auto k = assemble_global_stiffness_matrix_sparse(doc, {});
      ASSERT_FALSE(k.has_value()) << to_string(c.type);
      EXPECT_EQ(k.error(), c.expected);
      const auto op = build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
      ASSERT_FALSE(op.has_value());
      EXPECT_EQ(op.error(), c.expected);
    }
  }
}

// An offset truss: the bar acts through its rigid arms (a rotation of the
// nodes about any point leaves it unstrained), while its hinge springs tie
// the end nodes themselves to the ground, with no coupling to rotations.
TEST(StiffnessOperator, OffsetTrussActsThroughItsArmsAndItsHingeSpringsStayAtTheNodes) {
  constexpr double k = 7.0e6;
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0)}, {member(1, 1, 2, MemberType::Truss)});
  doc.model.members[0].start_offset = MemberEndOffset{0.0, 0.5, 0.0};
  const Eigen::MatrixXd bar = assembled(doc);

  // Rigid rotation about Z through the origin: node 2 moves along Y by 4θ.
  Eigen::VectorXd r = Eigen::VectorXd::Zero(14);
  r(5) = r(12) = 1.0;
  r(8) = 4.0;
  EXPECT_LE((bar * r).cwiseAbs().maxCoeff(), 1e-9 * bar.cwiseAbs().maxCoeff());

  MemberHinge h;
  h.id = 1;
  h.translational_release_vy = k;
  doc.model.member_hinges = {h};
  doc.model.members[0].start_hinge = 1;
  const std::optional<dofs::Matrix14> spring = truss_grounded_hinge_springs(doc.model.members[0], assembly_context(doc));
  ASSERT_TRUE(spring.has_value());
  EXPECT_NEAR(spring->trace(), k, 1e-9 * k);
  EXPECT_TRUE(spring->middleCols<3>(3).isZero(0.0));  // no coupling to the start rotations
  EXPECT_TRUE((assembled(doc) - bar).isApprox(*spring, 1e-12));
}

}  // namespace stiffness_operator_test
}  // namespace keld::assembly
