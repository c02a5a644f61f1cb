// The first-order predictor: linear solves repeated while ties and struts
// switch, on the supported and on the rigid-link path, with its iteration
// limit and its failure texts.
#include "analysis/first_order/first_order_predictor.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "support/builders.h"

namespace keld::first_order {
namespace first_order_predictor_test {

using test::document;
using test::kA;
using test::kE;
using test::member;
using test::node;

constexpr double kSpan = 4.0;    // m
constexpr double kHeight = 3.0;  // m
constexpr double kH = 1.0e4;     // N
const double kDiagonal = std::hypot(kSpan, kHeight);

NodalSupport pinned(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  s.rx = s.ry = s.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  return s;
}

// A pin-jointed bay in the X–Y plane: columns 1 (1–3) and 2 (2–4), beam 3
// (3–4) and the diagonals 5 (1–4) and 6 (2–3) of type `brace`; pinned at 1
// and 2, H along +X at node 3. Under H diagonal 5 is stretched, 6 squeezed.
KELD braced_bay(MemberType brace) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kSpan, 0, 0), node(3, 0, kHeight, 0), node(4, kSpan, kHeight, 0)},
                      {member(1, 1, 3, MemberType::Truss), member(2, 2, 4, MemberType::Truss),
                       member(3, 3, 4, MemberType::Truss), member(5, 1, 4, brace), member(6, 2, 3, brace)});
  doc.model.nodal_supports = {pinned(1)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  NodalLoad h;
  h.id = 1;
  h.node = 3;
  h.magnitude = kH;
  h.direction = {1.0, 0.0, 0.0};
  LoadCase lc;
  lc.id = 1;
  lc.name = "H";
  lc.nodal_loads = {h};
  doc.analysis.load_cases = {lc};
  doc.analysis.options.tolerance = 0.0;  // convergence by the relative test only
  return doc;
}

// Axial force of the diagonal 1–4 from node 4's translation (node 1 is
// pinned): E A / L times the elongation along the member.
double diagonal_force(const Eigen::VectorXd& u) {
  const double elongation = (u[7 * 3 + 0] * kSpan + u[7 * 3 + 1] * kHeight) / kDiagonal;
  return kE * kA / kDiagonal * elongation;
}

// The tie that is squeezed goes slack on the first solve, is switched off,
// and the structure is solved again without it: the other diagonal then
// carries all the shear, H · L_d / span (statics of the bay). The
// loop ends only after a pass that changes nothing and moves nothing: solve,
// switch; solve; unchanged repeat. Struts mirror it. On the rigid-link path
// (a rigid link hung off node 3) the answer is the same.
TEST(FirstOrderPredictor, SlackTieSwitchedOffAndSolvedAgain) {
  struct Case {
    MemberType brace;
    bool rigid_link;
    std::uint32_t working, idle;
    double axial;
  };
  const double shear = kH * kDiagonal / kSpan;
  for (const Case& c : {Case{MemberType::Tension, false, 5, 6, shear}, Case{MemberType::Compression, false, 6, 5, 0.0},
                        Case{MemberType::Tension, true, 5, 6, shear}}) {
    KELD doc = braced_bay(c.brace);
    if (c.rigid_link) {
      doc.model.nodes.push_back(node(5, -1.0, kHeight, 0.0));
      doc.model.members.push_back(member(7, 3, 5, MemberType::Rigid));
    }
    const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
    const auto state = first_order_predictor_state(doc, f, {});
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_TRUE(state->active.at(c.working));
    EXPECT_FALSE(state->active.at(c.idle));
    if (c.brace == MemberType::Tension) {
      EXPECT_NEAR(diagonal_force(state->u), c.axial, 1e-6 * kH);
    }
    // The first-order solve of the same case agrees.
    const auto solved = solve_first_order_warm_core(doc, {}, f, ResultType::load_case(1), std::nullopt, std::nullopt);
    ASSERT_TRUE(solved.has_value()) << solved.error();
    EXPECT_LE((state->u - solved->displacements).norm(), 1e-9 * solved->displacements.norm());

    // Three passes are needed: two are not enough.
    doc.analysis.options.max_iterations = 2;
    const auto short_of_one = first_order_predictor_state(doc, f, {});
    ASSERT_FALSE(short_of_one.has_value());
    EXPECT_EQ(short_of_one.error(), "First-order predictor did not converge within 2 iterations");
    doc.analysis.options.max_iterations = 3;
    EXPECT_TRUE(first_order_predictor_state(doc, f, {}).has_value());
  }
}

// Without ties or struts a loaded model converges on the second pass (the
// first compares with zero), unless the displacement norm itself is below
// `tolerance`; a zero load converges on the first pass whatever the
// tolerance, with u exactly 0 and every tie engaged.
TEST(FirstOrderPredictor, PassesNeededWithoutSwitching) {
  KELD plain = braced_bay(MemberType::Truss);
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(plain, 1, {});
  plain.analysis.options.max_iterations = 1;
  ASSERT_FALSE(first_order_predictor_state(plain, f, {}).has_value());
  plain.analysis.options.max_iterations = 2;
  const auto two = first_order_predictor_state(plain, f, {});
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_TRUE(two->active.empty());
  EXPECT_GT(two->u.norm(), 0.0);
  // A tolerance above |u| accepts the first pass.
  plain.analysis.options.max_iterations = 1;
  plain.analysis.options.tolerance = 1.0;
  EXPECT_TRUE(first_order_predictor_state(plain, f, {}).has_value());

  KELD ties = braced_bay(MemberType::Tension);
  ties.analysis.options.max_iterations = 1;
  const Eigen::VectorXd zero = Eigen::VectorXd::Zero(f.size());
  const auto unloaded = first_order_predictor_state(ties, zero, {});
  ASSERT_TRUE(unloaded.has_value()) << unloaded.error();
  EXPECT_EQ(unloaded->u, zero);
  EXPECT_TRUE(unloaded->active.at(5));
  EXPECT_TRUE(unloaded->active.at(6));
}

TEST(FirstOrderPredictor, FailureTexts) {
  // A loaded node that no member reaches is a mechanism under load. With no
  // iterations allowed the non-convergence text comes first: nothing is
  // solved.
  KELD loose = braced_bay(MemberType::Tension);
  loose.model.nodes.push_back(node(5, 9.0, 9.0, 0.0));
  NodalLoad stray;
  stray.id = 2;
  stray.node = 5;
  stray.magnitude = 1.0;
  stray.direction = {0.0, 1.0, 0.0};
  loose.analysis.load_cases[0].nodal_loads.push_back(stray);
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(loose, 1, {});
  ASSERT_EQ(f[7 * 4 + 1], 1.0);
  loose.analysis.options.max_iterations = 0;
  const auto zero = first_order_predictor_state(loose, f, {});
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), "First-order predictor did not converge within 0 iterations");

  loose.analysis.options.max_iterations.reset();
  const auto singular = first_order_predictor_state(loose, f, {});
  ASSERT_FALSE(singular.has_value());
  EXPECT_EQ(singular.error(),
            "Singular stiffness operator in the first-order predictor \u2014 the model has unconstrained DOFs or a "
            "mechanism (e.g. torsion free along a collinear member chain). Check support conditions and member "
            "releases.");

  // The same on the rigid-link path.
  KELD rigid = loose;
  rigid.model.nodes.push_back(node(6, -1.0, kHeight, 0.0));
  rigid.model.members.push_back(member(7, 3, 6, MemberType::Rigid));
  const auto reduced = first_order_predictor_state(rigid, loads::assemble_load_vector_for_case(rigid, 1, {}), {});
  ASSERT_FALSE(reduced.has_value());
  EXPECT_EQ(reduced.error(), "Reduced stiffness matrix is singular in predictor.");

  // A load that is not a number is named as such, not as a mechanism.
  KELD supported = braced_bay(MemberType::Tension);
  Eigen::VectorXd bad = loads::assemble_load_vector_for_case(supported, 1, {});
  bad[7 * 2] = std::nan("");
  const auto non_finite = first_order_predictor_state(supported, bad, {});
  ASSERT_FALSE(non_finite.has_value());
  EXPECT_EQ(non_finite.error(), constraints::kNonFiniteSolution);
}

// The final sign check switches off a tie whose tension is below the slack,
// which the loop's half slack let stay on, and solves once more. With a
// positive slack the loop's own test already catches every such tie; a
// negative slack (accepted by the document) reverses the two thresholds: a
// tie in [0.5, 1) N of tension survives the loop and not the final check.
// Node 2 sits between the tie 1-2 and the bar 2-3 (both E A / 1 m) and is
// pulled along X by 1.5 N: the tie carries 0.75 N until it is switched off,
// then the bar alone holds the node.
TEST(FirstOrderPredictor, FinalSignCheckSwitchesOffAndSolvesAgain) {
  constexpr double kPull = 1.5;
  KELD doc = document({node(1, 0, 0, 0), node(2, 1.0, 0, 0), node(3, 2.0, 0, 0)},
                      {member(1, 1, 2, MemberType::Tension), member(2, 2, 3, MemberType::Truss)});
  NodalSupport fixed;
  fixed.id = 1;
  NodalSupport slide;
  slide.id = 2;
  slide.x = SupportCondition{SupportConditionType::Free, {}, {}};
  doc.model.nodal_supports = {fixed, slide};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.model.nodes[2].nodal_support = 1;
  doc.analysis.options.axial_slack = -1.0;
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  f[7] = kPull;
  const auto state = first_order_predictor_state(doc, f, {});
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_TRUE(state->active.contains(1));
  EXPECT_FALSE(state->active.at(1));
  const double bar_alone = kPull / (kE * kA);
  EXPECT_NEAR(state->u[7], bar_alone, 1e-9 * bar_alone);
}

// A stiffness that is not a number (a shear modulus read as NaN) reaches
// the operator, which the predictor names as such instead of reporting a
// mechanism; on the rigid-link path alike.
TEST(FirstOrderPredictor, NonFiniteOperatorIsNamed) {
  for (const bool rigid : {false, true}) {
    KELD doc = braced_bay(MemberType::Tension);
    doc.model.members[2].member_type = MemberType::Normal;
    doc.model.materials[0].g_mod = std::nan("");
    if (rigid) {
      doc.model.nodes.push_back(node(5, -1.0, kHeight, 0.0));
      doc.model.members.push_back(member(7, 3, 5, MemberType::Rigid));
    }
    const auto state = first_order_predictor_state(doc, loads::assemble_load_vector_for_case(doc, 1, {}), {});
    ASSERT_FALSE(state.has_value()) << (rigid ? "rigid-link path" : "supported path");
    EXPECT_EQ(state.error(), constraints::kNonFiniteSolution) << (rigid ? "rigid-link path" : "supported path");
  }
}

}  // namespace first_order_predictor_test
}  // namespace keld::first_order
