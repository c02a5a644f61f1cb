// Reactions of solved models through the whole chain (solve, member
// recovery, nodal equilibrium), against statics.
#include "analysis/reactions/support_reactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/second_order_entries.h"
#include "support/builders.h"

namespace keld::reactions {
namespace support_reactions_test {

using test::document;
using test::force;
using test::member;
using test::node;

constexpr double kL = 6.0;    // m
constexpr double kP = 2.0e4;  // N
constexpr double kQ = 5.0e3;  // N/m
// Penalty supports leave held DOFs a tiny displacement; the reactions are
// then statics to about 1e-8 of the load.
constexpr double kTol = 1e-6;

SupportCondition condition(SupportConditionType type, std::optional<double> k = std::nullopt) {
  SupportCondition c;
  c.condition_type = type;
  c.stiffness = k;
  return c;
}

NodalSupport all_fixed(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  s.x = s.y = s.z = s.rx = s.ry = s.rz = condition(SupportConditionType::Fixed);
  return s;
}

struct Solved {
  Eigen::VectorXd f;
  Eigen::VectorXd u;
};

Solved solve_case(const KELD& doc, std::uint32_t case_id) {
  const auto op = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  if (!op) throw std::runtime_error(op.error());
  Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, case_id, {});
  const auto held = constraints::collect_constrained_dofs_full(doc, {});
  if (!held) throw std::runtime_error(held.error());
  auto u = constraints::solve_constrained_linear_system(doc, *op, f, nullptr, std::span<const std::uint64_t>(*held),
                                                        "singular");
  if (!u) throw std::runtime_error(u.error());
  return {std::move(f), std::move(*u)};
}

ReactionsAndMemberResults first_order(const KELD& doc, std::uint32_t case_id) {
  const Solved s = solve_case(doc, case_id);
  auto out = first_order_reactions_and_member_results(doc, {}, ResultType::load_case(case_id), s.f, s.u, {}, nullptr);
  if (!out) throw std::runtime_error(out.error());
  return std::move(*out);
}

// One member on a pin (node 1) and a roller (node 2) under q along -Z:
// qL/2 up at each support, nothing along the beam or about free axes.
TEST(SupportReactions, SimplySupportedBeamUnderUniformLoad) {
  KELD doc = document({node(1), node(2, kL)}, {member(1, 1, 2)});
  NodalSupport pin = all_fixed(1);
  pin.ry = pin.rz = condition(SupportConditionType::Free);
  NodalSupport roller = pin;
  roller.id = 2;
  roller.x = roller.rx = condition(SupportConditionType::Free);
  doc.model.nodal_supports = {pin, roller};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  LoadCase lc;
  lc.id = 1;
  DistributedLoad q;
  q.member = 1;
  q.magnitude = q.end_magnitude = kQ;
  q.direction = {0.0, 0.0, -1.0};
  q.end_frac = 1.0;
  lc.distributed_loads = {q};
  doc.analysis.load_cases = {lc};

  const ReactionsAndMemberResults out = first_order(doc, 1);
  const Eigen::VectorXd& r = out.reactions;
  const double half = kQ * kL / 2.0;
  EXPECT_NEAR(r[2], half, kTol * half);
  EXPECT_NEAR(r[7 + 2], half, kTol * half);
  EXPECT_NEAR(r[0], 0.0, kTol * half);
  EXPECT_NEAR(r[1], 0.0, kTol * half);
  EXPECT_NEAR(r[3], 0.0, kTol * half * kL);
  for (const int free : {4, 5, 7 + 0, 7 + 3, 7 + 4, 7 + 5}) EXPECT_EQ(r[free], 0.0) << free;
  EXPECT_EQ(out.member_results.size(), 1U);
}

// Cantilever fixed at node 1, P along -Z at the tip: the support pushes up
// with P and holds the moment -P L about Y; the free tip reports nothing.
// A spring under the tip instead takes -k·u, the root the rest.
TEST(SupportReactions, CantileverAndSpringUnderTheTip) {
  KELD doc = document({node(1), node(2, kL)}, {member(1, 1, 2)});
  doc.model.nodal_supports = {all_fixed(1)};
  doc.model.nodes[0].nodal_support = 1;
  LoadCase lc;
  lc.id = 1;
  NodalLoad p;
  p.node = 2;
  p.magnitude = kP;
  p.direction = {0.0, 0.0, -1.0};
  lc.nodal_loads = {p};
  doc.analysis.load_cases = {lc};

  Eigen::VectorXd r = first_order(doc, 1).reactions;
  EXPECT_NEAR(r[2], kP, kTol * kP);
  EXPECT_NEAR(r[4], -kP * kL, kTol * kP * kL);
  for (const int c : {0, 1, 3, 5}) EXPECT_NEAR(r[c], 0.0, kTol * kP) << c;
  EXPECT_EQ(r.segment(7, 7), Eigen::VectorXd::Zero(7));

  constexpr double k = 1.0e6;  // N/m, comparable with the tip stiffness 3EI/L³
  NodalSupport spring;
  spring.id = 2;
  spring.z = condition(SupportConditionType::Spring, k);
  spring.x = spring.y = spring.rx = spring.ry = spring.rz = condition(SupportConditionType::Free);
  doc.model.nodal_supports.push_back(spring);
  doc.model.nodes[1].nodal_support = 2;
  const Solved s = solve_case(doc, 1);
  const auto out = first_order_reactions_and_member_results(doc, {}, ResultType::load_case(1), s.f, s.u, {}, nullptr);
  ASSERT_TRUE(out.has_value()) << out.error();
  r = out->reactions;
  const double uz = s.u[7 + 2];
  ASSERT_LT(uz, 0.0);
  EXPECT_DOUBLE_EQ(r[7 + 2], -k * uz);
  EXPECT_NEAR(r[2] + r[7 + 2], kP, kTol * kP);
  EXPECT_NEAR(r[4], -(kP + k * uz) * kL, kTol * kP * kL);

  // With plate elements the reactions are the stiffness residual: a plate
  // whose stiffness cannot be formed is an error, never a partial vector.
  PlateElement plate;
  plate.id = 1;
  plate.node_ids = {1, 2, 1};
  plate.material = 1;
  plate.thickness = 0.01;
  doc.model.plate_elements = {plate};
  const auto plates =
      first_order_reactions_and_member_results(doc, {}, ResultType::load_case(1), s.f, s.u, {}, nullptr);
  ASSERT_FALSE(plates.has_value());
  EXPECT_EQ(plates.error(), "Plate 1 (triangle of nodes 1, 2, 1): Plate element triangle is degenerate.");
}

// A plate model's reactions from the operator the solve factorised equal
// those from K assembled again, bit for bit: the square plate clamped along
// its edge 1–2, a spring under node 4, a warping-stiff edge beam 2–3 and a
// load at node 3. The springs differ between the two matrices only on
// their diagonal; a warping spring's row is not overwritten, so with one
// the operator must not be used as it is.
TEST(SupportReactions, PlateResidualFromTheSolvedOperator) {
  constexpr double a = 2.0;  // m
  KELD doc = document({node(1), node(2, a), node(3, a, a), node(4, 0.0, a)}, {member(1, 2, 3)});
  doc.model.sections[0].i_w = 1.3e-7;  // m⁶
  PlateElement plate;
  plate.id = 1;
  plate.node_ids = {1, 2, 3, 4};
  plate.material = 1;
  plate.thickness = 0.02;
  doc.model.plate_elements = {plate};
  NodalSupport spring;
  spring.id = 2;
  spring.z = condition(SupportConditionType::Spring, 1.0e6);
  doc.model.nodal_supports = {all_fixed(1), spring};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  doc.model.nodes[3].nodal_support = 2;
  LoadCase lc;
  lc.id = 1;
  lc.nodal_loads = {force(1, 3, kP, {0.0, 0.0, -1.0})};
  doc.analysis.load_cases = {lc};

  for (const bool warping_spring : {false, true}) {
    if (warping_spring) doc.model.nodal_supports[0].warping_condition = condition(SupportConditionType::Spring, 50.0);
    const auto op = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
    ASSERT_TRUE(op.has_value()) << op.error();
    const Solved s = solve_case(doc, 1);
    const auto again = first_order_reactions_and_member_results(doc, {}, ResultType::load_case(1), s.f, s.u, {},
                                                                nullptr);
    const auto reused = first_order_reactions_and_member_results(doc, {}, ResultType::load_case(1), s.f, s.u, {},
                                                                 &*op);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_TRUE(reused.has_value()) << reused.error();
    const Eigen::VectorXd& r = again->reactions;
    EXPECT_NEAR(r[2] + r[7 + 2] + r[21 + 2], kP, kTol * kP) << warping_spring;
    EXPECT_DOUBLE_EQ(r[21 + 2], -1.0e6 * s.u[21 + 2]) << warping_spring;
    if (warping_spring) {
      ASSERT_NE(s.u[7 + 6], 0.0);  // the warping row is coupled
    }
    ASSERT_EQ(reused->reactions.size(), r.size());
    for (Eigen::Index d = 0; d < r.size(); ++d) EXPECT_EQ(reused->reactions[d], r[d]) << d << " " << warping_spring;
  }
}

// A load vector that is no load case (the seismic loads): P along -Z at the
// tip and P/2 along X on the clamped node itself. The balance subtracts the
// vector, so the root takes both, and the reactions sum to minus the load.
TEST(SupportReactions, UnderALoadVectorAlsoOnTheSupportedNode) {
  KELD doc = document({node(1), node(2, kL)}, {member(1, 1, 2)});
  doc.model.nodal_supports = {all_fixed(1)};
  doc.model.nodes[0].nodal_support = 1;
  const auto op = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  ASSERT_TRUE(op.has_value()) << op.error();
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[7 + 2] = -kP;
  f[0] = kP / 2.0;
  const auto held = constraints::collect_constrained_dofs_full(doc, {});
  ASSERT_TRUE(held.has_value());
  const auto u = constraints::solve_constrained_linear_system(doc, *op, f, nullptr,
                                                              std::span<const std::uint64_t>(*held), "singular");
  ASSERT_TRUE(u.has_value()) << u.error();

  const auto out = compose_support_reactions_under_load_vector(doc, {}, f, *u, {}, {}, {});
  ASSERT_TRUE(out.has_value()) << out.error();
  const Eigen::VectorXd& r = out->reactions;
  EXPECT_NEAR(r[0], -kP / 2.0, kTol * kP);
  EXPECT_NEAR(r[2], kP, kTol * kP);
  EXPECT_NEAR(r[4], -kP * kL, kTol * kP * kL);
  EXPECT_EQ(out->member_results.size(), 1U);
}

// The sum of reactions as a wrench: force, and moment about the origin.
struct Totals {
  Eigen::Vector3d force = Eigen::Vector3d::Zero();
  Eigen::Vector3d moment = Eigen::Vector3d::Zero();
};

Totals reaction_totals(const Results& r) {
  Totals t;
  for (const auto& [id, reaction] : r.reaction_nodes) {
    const NodeForces& f = reaction.nodal_forces;
    const Eigen::Vector3d force{f.fx, f.fy, f.fz};
    const Eigen::Vector3d arm{reaction.location.x, reaction.location.y, reaction.location.z};
    t.force += force;
    t.moment += arm.cross(force) + Eigen::Vector3d{f.mx, f.my, f.mz};
  }
  return t;
}

DistributedLoad line_load(std::uint32_t on, double from, double to, double q_from, double q_to) {
  DistributedLoad q;
  q.member = on;
  q.magnitude = q_from;
  q.end_magnitude = q_to;
  q.start_frac = from;
  q.end_frac = to;
  q.direction = {0.0, 0.0, -1.0};
  return q;
}

// One line along X: a pin at node 1, a rigid member to node 2 (3 m), a
// beam on to a roller at node 3 (6 m). A trapezoidal load on part of the
// rigid member and a uniform one on the beam reach the supports by statics
// (taken about node 1), under either rigid strategy. With a plate fixed at
// two corners beyond the roller (the residual path) the split is no longer
// statically determinate, but the reactions still balance the load in force
// and in moment. Eliminated links leave a plain well-conditioned solve,
// 1e-9 of the load; a stand-in 1e5 times the beam leaves round-off of up to
// 1e-7 of it, which the BLAS kernel in use decides (with the plate the
// force misses by 1.04e-9 with AVX-512 kernels, 7.3e-10 with AVX2 or SSE3;
// the moment of the frame alone by 8e-10). A span load lost on the way is
// of the order of the load itself.
TEST(SupportReactions, SpanLoadsOfRigidMembersReachTheSupports) {
  constexpr double a = 0.2, b = 0.9, q0 = 2.0e3, q1 = 8.0e3;  // on the rigid member, N/m
  constexpr double q = 5.0e3;                                  // on the beam, N/m
  constexpr double half_span = 3.0;
  const double rigid_load = (q0 + q1) / 2.0 * (b - a) * half_span;
  const double rigid_arm = (a + (b - a) * (q0 + 2.0 * q1) / (3.0 * (q0 + q1))) * half_span;
  const double beam_load = q * half_span;
  const double total = rigid_load + beam_load;
  const double about_1 = rigid_load * rigid_arm + beam_load * 1.5 * half_span;  // N·m, about Y at node 1
  const double r3 = about_1 / (2.0 * half_span);

  for (const RigidStrategy strategy : {RigidStrategy::LinearMpc, RigidStrategy::RigidMember}) {
    for (const bool with_plate : {false, true}) {
      KELD doc = document({node(1), node(2, half_span), node(3, 2.0 * half_span)},
                          {member(1, 1, 2, MemberType::Rigid, std::nullopt), member(2, 2, 3)});
      doc.analysis.options.rigid_strategy = strategy;
      NodalSupport pin = all_fixed(1);
      pin.ry = pin.rz = condition(SupportConditionType::Free);
      NodalSupport roller = pin;
      roller.id = 2;
      roller.x = condition(SupportConditionType::Free);
      doc.model.nodal_supports = {pin, roller, all_fixed(3)};
      doc.model.nodes[0].nodal_support = 1;
      doc.model.nodes[2].nodal_support = 2;
      if (with_plate) {
        doc.model.nodes.push_back(node(4, 2.0 * half_span + 1.0));
        doc.model.nodes.push_back(node(5, 2.0 * half_span, 1.0));
        doc.model.nodes[3].nodal_support = 3;
        doc.model.nodes[4].nodal_support = 3;
        PlateElement plate;
        plate.id = 1;
        plate.node_ids = {3, 4, 5};
        plate.material = 1;
        plate.thickness = 0.02;
        doc.model.plate_elements = {plate};
      }
      LoadCase lc;
      lc.id = 1;
      lc.distributed_loads = {line_load(1, a, b, q0, q1), line_load(2, 0.0, 1.0, q, q)};
      doc.analysis.load_cases = {lc};

      const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
      const auto solved = first_order::solve_first_order(doc, {}, f, "Q", ResultType::load_case(1));
      const std::string what = fmt::format("{} {}", strategy == RigidStrategy::LinearMpc ? "LinearMpc" : "RigidMember",
                                           with_plate ? "with a plate" : "frame only");
      ASSERT_TRUE(solved.has_value()) << what << ": " << solved.error();
      const Results& r = solved->result;
      const Totals t = reaction_totals(r);
      const double rel = strategy == RigidStrategy::LinearMpc ? 1e-9 : 1e-7;
      EXPECT_NEAR(t.force.z(), total, rel * total) << what;
      EXPECT_NEAR(t.force.x(), 0.0, rel * total) << what;
      EXPECT_NEAR(t.force.y(), 0.0, rel * total) << what;
      // The loads act along -Z at x: their moment about the origin is +x F about Y.
      EXPECT_NEAR(t.moment.y(), -about_1, rel * about_1) << what;
      EXPECT_NEAR(t.moment.x(), 0.0, rel * about_1) << what;
      EXPECT_NEAR(t.moment.z(), 0.0, rel * about_1) << what;
      if (!with_plate) {
        EXPECT_NEAR(r.reaction_nodes.at(1).nodal_forces.fz, total - r3, rel * total) << what;
        EXPECT_NEAR(r.reaction_nodes.at(3).nodal_forces.fz, r3, rel * total) << what;
      }
    }
  }
}

// A tie (Tension) or strut (Compression) from a held node 3 to the top of a
// cantilever column that a horizontal load pushes so as to leave it idle,
// both under their self weight (gravity along -Z). The idle member's weight
// still reached its two nodes in the solve: half of it at node 3 goes
// straight into that support, the other half down the column, with the
// column's own weight. Node 1 then holds -P and those weights, and in a
// first-order solve the moment -P H about Y.
TEST(SupportReactions, SelfWeightOfIdleTiesAndStrutsReachesTheSupports) {
  constexpr double height = 4.0, base = 3.0;  // m
  constexpr double p = 1.0e4;                 // N
  const double weight = 7850.0 * 9.81 * test::kA;  // N/m, both members
  const double diagonal = std::hypot(height, base);
  const double half = weight * diagonal / 2.0;
  const double total = weight * (diagonal + height);
  struct Case {
    MemberType type;
    double push;  // along X at the top: +X shortens the diagonal, -X stretches it
  };
  for (const Case c : {Case{MemberType::Tension, p}, Case{MemberType::Compression, -p}}) {
    for (const bool second_order : {false, true}) {
      KELD doc = document({node(1), node(2, 0.0, 0.0, height), node(3, base)},
                          {member(1, 1, 2), member(2, 3, 2, c.type)});
      doc.model.nodal_supports = {all_fixed(1)};
      doc.model.nodes[0].nodal_support = 1;
      doc.model.nodes[2].nodal_support = 1;
      LoadCase lc;
      lc.id = 1;
      lc.nodal_loads = {force(1, 2, c.push, {1.0, 0.0, 0.0})};
      doc.analysis.load_cases = {lc};
      AnalysisOptions& options = doc.analysis.options;
      options.enable_self_weight = true;
      options.self_weight_load_case_id = 1;
      options.gravity_direction = {0.0, 0.0, -1.0};
      ASSERT_TRUE(loads::refresh_surface_load_expansions(doc).has_value());
      ASSERT_EQ(doc.analysis.load_cases[0].expanded_distributed_loads.size(), 2U);
      const std::string what = fmt::format("{} {}", c.type == MemberType::Tension ? "tie" : "strut",
                                           second_order ? "second order" : "first order");

      Results r;
      if (second_order) {
        options.order = AnalysisOrder::Nonlinear;
        options.nonlinear_method = NonlinearMethod::PDelta;
        options.tolerance = 1e-10;
        solver_state::SolverState state;
        auto solved = second_order::solve_for_load_case_second_order(doc, state, 1, 50);
        ASSERT_TRUE(solved.has_value()) << what << ": " << solved.error();
        r = std::move(*solved);
      } else {
        const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
        auto solved = first_order::solve_first_order(doc, {}, f, "G", ResultType::load_case(1));
        ASSERT_TRUE(solved.has_value()) << what << ": " << solved.error();
        EXPECT_FALSE(solved->active.at(2)) << what;
        r = std::move(solved->result);
      }
      EXPECT_EQ(r.member_results.at(2).local_start_forces().fx, 0.0) << what;  // idle
      // Node 3 meets the idle member alone: its reaction is the member's
      // share of the load, whatever the solve's accuracy.
      const NodeForces& foot = r.reaction_nodes.at(3).nodal_forces;
      EXPECT_NEAR(foot.fz, half, 1e-12 * half) << what;
      for (const double other : {foot.fx, foot.fy, foot.mx, foot.my, foot.mz}) {
        EXPECT_NEAR(other, 0.0, 1e-12 * half) << what;
      }
      const NodeForces& root = r.reaction_nodes.at(1).nodal_forces;
      EXPECT_NEAR(root.fx, -c.push, kTol * p) << what;
      EXPECT_NEAR(root.fy, 0.0, kTol * p) << what;
      EXPECT_NEAR(root.fz, total - half, kTol * p) << what;
      if (!second_order) {
        EXPECT_NEAR(root.my, -c.push * height, kTol * p * height) << what;
      }
      EXPECT_NEAR(reaction_totals(r).force.z(), total, kTol * p) << what;
    }
  }
}

}  // namespace support_reactions_test
}  // namespace keld::reactions
