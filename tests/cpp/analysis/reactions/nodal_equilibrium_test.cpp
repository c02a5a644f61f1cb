// The arithmetic of reactions by nodal equilibrium: external nodal wrenches,
// the span loads of members without end forces, spring reactions, the
// rigid-link roll-up, the condition table, and the residual path, on small
// models whose balance is known by hand.
#include "analysis/reactions/nodal_equilibrium.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_vectors.h"
#include "support/builders.h"

namespace keld::reactions {
namespace nodal_equilibrium_test {

using test::document;
using test::member;
using test::node;

SupportCondition condition(SupportConditionType type, std::optional<double> k = std::nullopt) {
  SupportCondition c;
  c.condition_type = type;
  c.stiffness = k;
  return c;
}

// A support whose six components are all present and Fixed.
NodalSupport fixed_support(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  s.x = s.y = s.z = s.rx = s.ry = s.rz = condition(SupportConditionType::Fixed);
  return s;
}

NodalLoad nodal_load(std::uint32_t node_id, double magnitude, std::array<double, 3> direction) {
  NodalLoad l;
  l.node = node_id;
  l.magnitude = magnitude;
  l.direction = direction;
  return l;
}

LoadCase load_case(std::uint32_t id, std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = id;
  lc.name = "LC" + std::to_string(id);
  lc.nodal_loads = std::move(loads);
  return lc;
}

Eigen::VectorXd zeros(const KELD& doc) {
  return Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
}

Eigen::VectorXd compose(const KELD& doc, ResultType kind, const Eigen::VectorXd& u,
                        const results::MemberResultMap& members = {}, const assembly::ActiveMap& active = {},
                        OneWayReactions one_way = OneWayReactions::Clamped) {
  auto r = reaction_vector_from_member_results(doc, gather_external_nodal_wrenches_for_result_type(doc, kind), kind,
                                               loads::HingeLoadState{}, SpanLoadAxes::Undeformed,
                                               GroupStatics::Undeformed, u, active, members, {}, one_way, {}, {});
  if (!r) throw std::runtime_error(r.error());
  return *r;
}

MemberResult end_forces(NodeForces start, NodeForces end) {
  MemberResult m;
  m.set_start_node_forces_block(start);
  m.set_end_node_forces_block(end);
  return m;
}

// One supported node with its own loads and no members: the support carries
// the load, in the opposite sense; a free component carries nothing; a
// one-way component is clamped to its sign only when asked to be.
TEST(NodalEquilibrium, ConditionsOfASupportedNodeWithoutMembers) {
  KELD doc = document({node(1)}, {});
  NodalSupport s = fixed_support(1);
  s.y = condition(SupportConditionType::Free);
  s.z = condition(SupportConditionType::PositiveOnly);
  s.rx = std::nullopt;  // absent: held, reports the balance
  doc.model.nodal_supports = {s};
  doc.model.nodes[0].nodal_support = 1;
  LoadCase lc = load_case(1, {nodal_load(1, 10.0, {1.0, 0.0, 0.0}), nodal_load(1, 7.0, {0.0, 1.0, 0.0}),
                              nodal_load(1, 5.0, {0.0, 0.0, 1.0})});
  NodalMoment m;
  m.node = 1;
  m.magnitude = 3.0;
  m.direction = {1.0, 0.0, 0.0};
  lc.nodal_moments = {m};
  doc.analysis.load_cases = {lc};

  const Eigen::VectorXd u = zeros(doc);
  const Eigen::VectorXd clamped = compose(doc, ResultType::load_case(1), u);
  EXPECT_DOUBLE_EQ(clamped[0], -10.0);
  EXPECT_EQ(clamped[1], 0.0);   // Free
  EXPECT_EQ(clamped[2], 0.0);   // PositiveOnly, balance -5
  EXPECT_DOUBLE_EQ(clamped[3], -3.0);
  EXPECT_EQ(clamped[6], 0.0);   // no bimoment is composed

  const Eigen::VectorXd unclamped = compose(doc, ResultType::load_case(1), u, {}, {}, OneWayReactions::AsSolved);
  EXPECT_DOUBLE_EQ(unclamped[2], -5.0);
  EXPECT_EQ(unclamped[1], 0.0);

  // NegativeOnly keeps a negative balance and clamps a positive one.
  doc.model.nodal_supports[0].z = condition(SupportConditionType::NegativeOnly);
  EXPECT_DOUBLE_EQ(compose(doc, ResultType::load_case(1), u)[2], -5.0);
  doc.analysis.load_cases[0].nodal_loads[2].magnitude = -5.0;
  EXPECT_EQ(compose(doc, ResultType::load_case(1), u)[2], 0.0);
}

// A spring support reports its own force -k·u whatever the balance; a
// released one-way component with a stiffness has no spring.
TEST(NodalEquilibrium, SpringSupportReportsMinusKU) {
  constexpr double k = 2.0e6;
  constexpr double uz = -3.0e-3;
  KELD doc = document({node(1), node(2, 1.0)}, {});
  NodalSupport s = fixed_support(1);
  s.z = condition(SupportConditionType::Spring, k);
  s.x = condition(SupportConditionType::PositiveOnly, k);
  doc.model.nodal_supports = {s};
  doc.model.nodes[1].nodal_support = 1;
  doc.analysis.load_cases = {load_case(1, {nodal_load(2, 999.0, {0.0, 0.0, -1.0})})};
  Eigen::VectorXd u = zeros(doc);
  u[7 + 2] = uz;
  u[7 + 0] = 1.0e-3;

  auto rs = compute_support_spring_reaction_vector_verbose(doc, u, {}, {});
  ASSERT_TRUE(rs.has_value()) << rs.error();
  EXPECT_DOUBLE_EQ((*rs)[7 + 2], -k * uz);
  EXPECT_DOUBLE_EQ((*rs)[7 + 0], -k * 1.0e-3);  // in contact: a spring

  const Eigen::VectorXd r = compose(doc, ResultType::load_case(1), u);
  EXPECT_DOUBLE_EQ(r[7 + 2], -k * uz);
  EXPECT_EQ(r[7 + 0], 0.0);  // one-way: the (zero) balance, not the spring

  const support_utils::ReleasedDofs released{7};
  rs = compute_support_spring_reaction_vector_verbose(doc, u, {}, released);
  ASSERT_TRUE(rs.has_value());
  EXPECT_EQ((*rs)[7 + 0], 0.0);

  // A spring without a stiffness is refused with the support's own text.
  doc.model.nodal_supports[0].z = condition(SupportConditionType::Spring);
  const auto missing = reaction_vector_from_member_results(
      doc, gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_case(1)), ResultType::load_case(1),
      loads::HingeLoadState{}, SpanLoadAxes::Undeformed, GroupStatics::Undeformed, u, {}, {}, {},
      OneWayReactions::Clamped, {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Support 1 displacement Z is Spring but stiffness is missing.");
}

// Combination wrenches: each factor entry in list order, a case named twice
// enters twice, an unknown case or combination adds nothing, directions are
// not normalised.
TEST(NodalEquilibrium, ExternalWrenchesOfCasesAndCombinations) {
  KELD doc = document({node(1), node(2, 1.0)}, {});
  doc.analysis.load_cases = {load_case(1, {nodal_load(1, 10.0, {0.0, 0.0, -1.0})}),
                             load_case(2, {nodal_load(2, 4.0, {0.0, 2.0, 0.0})}),
                             load_case(1, {nodal_load(2, 1e9, {1.0, 0.0, 0.0})})};  // same id: not read
  LoadCombination combo;
  combo.id = 5;
  combo.load_case_factors = {{1, 1.35}, {2, 1.5}, {2, 1.0}, {9, 100.0}};
  doc.analysis.load_combinations = {combo};

  const WrenchMap lc = gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_case(1));
  ASSERT_EQ(lc.size(), 1U);
  EXPECT_EQ(lc.at(1).force, (Vec3{0.0, 0.0, -10.0}));

  const WrenchMap w = gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_combination(5));
  ASSERT_EQ(w.size(), 2U);
  EXPECT_DOUBLE_EQ(w.at(1).force[2], -13.5);
  EXPECT_DOUBLE_EQ(w.at(2).force[1], (1.5 + 1.0) * 4.0 * 2.0);
  EXPECT_TRUE(gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_combination(6)).empty());
}

// Member end forces enter the balance of their nodes unless the member is
// rigid or an idle tie.
TEST(NodalEquilibrium, MemberEndForcesAndIdleTies) {
  KELD doc = document({node(1), node(2, 2.0), node(3, 4.0)},
                      {member(1, 1, 2, MemberType::Tension), member(2, 2, 3, MemberType::Rigid)});
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[0].nodal_support = 1;
  const NodeForces start{-100.0, 0.0, 20.0, 0.0, 5.0, 0.0, 9.0};
  const results::MemberResultMap members{{1, end_forces(start, {100.0, 0.0, -20.0, 0.0, 35.0, 0.0, 0.0})},
                                         {2, end_forces({1e6, 1e6, 1e6, 0, 0, 0, 0}, {})}};
  const Eigen::VectorXd u = zeros(doc);

  const Eigen::VectorXd engaged = compose(doc, ResultType::load_case(1), u, members, {{1, true}});
  EXPECT_EQ(engaged[0], -100.0);
  EXPECT_EQ(engaged[2], 20.0);
  EXPECT_EQ(engaged[4], 5.0);
  EXPECT_EQ(engaged[6], 0.0);  // the member's bimoment is not a wrench
  EXPECT_EQ(compose(doc, ResultType::load_case(1), u, members)[0], -100.0);  // not listed: engaged

  const Eigen::VectorXd idle = compose(doc, ResultType::load_case(1), u, members, {{1, false}});
  EXPECT_EQ(idle.head(7), Eigen::VectorXd::Zero(7));
}

// A member that carries no end forces into the balance still brought its
// span loads to its nodes in the solve: their equivalent end forces enter
// the balance instead. Member 1 from node 1 to node 2 (both held, L along
// X) under q along -Z, half in the case's own loads and half in the loads
// the expansion adds (self weight): a rigid member's load goes with the
// link to its master (qL up, and -qL²/2 about Y); an idle tie or strut
// leaves qL/2 at each node and no moment; an engaged tie brings its load
// through its end forces (none given here), and a selection without loads
// brings none.
TEST(NodalEquilibrium, SpanLoadsOfMembersWithoutEndForces) {
  constexpr double length = 4.0;
  constexpr double q = 3.0e3;
  constexpr double factor = 1.5;
  constexpr double half = q * length / 2.0;
  struct Case {
    const char* what;
    MemberType type;
    assembly::ActiveMap active;
    loads::LoadSelection selection;
    std::array<double, 6> node1;
    std::array<double, 6> node2;
  };
  const std::vector<Case> cases{
      {"rigid", MemberType::Rigid, {}, ResultType::load_case(1), {0, 0, 2 * half, 0, -half * length, 0}, {}},
      {"idle tie", MemberType::Tension, {{1, false}}, ResultType::load_case(1), {0, 0, half, 0, 0, 0},
       {0, 0, half, 0, 0, 0}},
      {"idle strut", MemberType::Compression, {{1, false}}, ResultType::load_case(1), {0, 0, half, 0, 0, 0},
       {0, 0, half, 0, 0, 0}},
      {"idle tie in a combination", MemberType::Tension, {{1, false}}, ResultType::load_combination(7),
       {0, 0, factor * half, 0, 0, 0}, {0, 0, factor * half, 0, 0, 0}},
      {"engaged tie", MemberType::Tension, {{1, true}}, ResultType::load_case(1), {}, {}},
      {"rigid, no loads", MemberType::Rigid, {}, loads::kNoLoads, {}, {}},
  };
  for (const Case& c : cases) {
    KELD doc = document({node(1), node(2, length)}, {member(1, 1, 2, c.type)});
    doc.model.nodal_supports = {fixed_support(1)};
    doc.model.nodes[0].nodal_support = 1;
    doc.model.nodes[1].nodal_support = 1;
    LoadCase lc = load_case(1, {});
    DistributedLoad load;
    load.member = 1;
    load.magnitude = load.end_magnitude = q / 2.0;
    load.direction = {0.0, 0.0, -1.0};
    load.end_frac = 1.0;
    lc.distributed_loads = {load};
    lc.expanded_distributed_loads = {load};
    doc.analysis.load_cases = {lc};
    LoadCombination combination;
    combination.id = 7;
    combination.load_case_factors = {{1, factor}};
    doc.analysis.load_combinations = {combination};

    const WrenchMap external =
        c.selection ? gather_external_nodal_wrenches_for_result_type(doc, *c.selection) : WrenchMap{};
    const auto r =
        reaction_vector_from_member_results(doc, external, c.selection, loads::HingeLoadState{},
                                            SpanLoadAxes::Undeformed, GroupStatics::Undeformed, zeros(doc),
                                            c.active, {}, {}, OneWayReactions::Clamped, {}, {});
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
    for (int i = 0; i < 6; ++i) {
      const double scale = i < 3 ? q * length : q * length * length;
      EXPECT_NEAR((*r)[i], c.node1[static_cast<std::size_t>(i)], 1e-12 * scale) << c.what << " node 1 #" << i;
      EXPECT_NEAR((*r)[7 + i], c.node2[static_cast<std::size_t>(i)], 1e-12 * scale) << c.what << " node 2 #" << i;
    }
  }
}

// The corotational solve resolves a span load on the member's current
// chord, and the ends of an axial-only member share what acts along it and
// what acts across it differently (by the linear and by the cubic shape
// functions). An idle tie from node 1 to node 2 (both held, L along X)
// carries q along -Z over its far half; node 2 has moved to (0, 0, L), so
// the chord now points along +Z and the load acts along it. On the
// undeformed axis the load is transverse: 0.09375 qL and 0.40625 qL at the
// ends; on the turned chord it is axial: 0.125 qL and 0.375 qL. The
// reactions must take back what the solve applied on the axes it used.
TEST(NodalEquilibrium, SpanLoadOfAnIdleTieOnItsTurnedChord) {
  constexpr double length = 4.0;
  constexpr double q = 3.0e3;
  KELD doc = document({node(1), node(2, length)}, {member(1, 1, 2, MemberType::Tension)});
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  LoadCase lc = load_case(1, {});
  DistributedLoad load;
  load.member = 1;
  load.magnitude = load.end_magnitude = q;
  load.direction = {0.0, 0.0, -1.0};
  load.start_frac = 0.5;
  load.end_frac = 1.0;
  lc.distributed_loads = {load};
  doc.analysis.load_cases = {lc};
  Eigen::VectorXd u = zeros(doc);
  u[7 + 0] = -length;
  u[7 + 2] = length;

  struct Case {
    SpanLoadAxes axes;
    double start;  // the UZ reaction at node 1, × qL
    double end;    // at node 2
  };
  const std::vector<Case> cases{{SpanLoadAxes::Undeformed, 0.09375, 0.40625},
                                {SpanLoadAxes::CurrentChords, 0.125, 0.375}};
  for (const Case& c : cases) {
    const ResultType kind = ResultType::load_case(1);
    const auto r = reaction_vector_from_member_results(doc, gather_external_nodal_wrenches_for_result_type(doc, kind),
                                                       kind, loads::HingeLoadState{}, c.axes, GroupStatics::Undeformed,
                                                       u, {{1, false}}, {}, {}, OneWayReactions::Clamped, {}, {});
    ASSERT_TRUE(r.has_value()) << r.error();
    const double scale = q * length;
    EXPECT_NEAR((*r)[2], c.start * scale, 1e-12 * scale);
    EXPECT_NEAR((*r)[7 + 2], c.end * scale, 1e-12 * scale);
    for (const int i : {0, 1, 3, 4, 5}) {
      EXPECT_NEAR((*r)[i], 0.0, 1e-12 * scale) << i;
      EXPECT_NEAR((*r)[7 + i], 0.0, 1e-12 * scale) << i;
    }
  }
}

// Parent (0,0,0), child (1,0,0), child wrench force (0,0,-10): the parent
// gains the force and the moment r × F = (0, 10, 0); the child's entry goes.
TEST(NodalEquilibrium, RollUpCarriesTheChildWrenchToTheParent) {
  KELD doc = document({node(1), node(2, 1.0)}, {member(1, 1, 2, MemberType::Rigid)});
  WrenchMap w;
  w[2].add_force({0.0, 0.0, -10.0});
  w[1].add_force({1.0, 0.0, 0.0});
  ASSERT_TRUE(roll_up_wrenches_via_rigid_links(doc, w, zeros(doc)).has_value());
  EXPECT_FALSE(w.contains(2));
  EXPECT_EQ(w.at(1).force, (Vec3{1.0, 0.0, -10.0}));
  EXPECT_EQ(w.at(1).moment, (Vec3{0.0, 10.0, 0.0}));
  EXPECT_EQ(cross_r_x_f({1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}), (Vec3{-3.0, 6.0, -3.0}));

  // A rigid-graph failure passes unchanged.
  doc.model.nodes[1].x = 0.0;
  const auto failed = roll_up_wrenches_via_rigid_links(doc, w, zeros(doc));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Rigid member 1 has zero length.");
}

// Two held nodes joined by a rigid member, load at the child: the child
// reports 0, the master the whole load and its moment; a spring component of
// the child keeps its own -k·u and passes only the rest on.
TEST(NodalEquilibrium, RigidGroupReportsAtItsMaster) {
  constexpr double p = 1000.0;
  constexpr double arm = 2.0;
  KELD doc = document({node(1), node(2, arm)}, {member(1, 1, 2, MemberType::Rigid)});
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  doc.analysis.load_cases = {load_case(1, {nodal_load(2, p, {0.0, 0.0, -1.0})})};
  Eigen::VectorXd u = zeros(doc);

  Eigen::VectorXd r = compose(doc, ResultType::load_case(1), u);
  EXPECT_EQ(r.segment(7, 7), Eigen::VectorXd::Zero(7));
  EXPECT_DOUBLE_EQ(r[2], p);
  EXPECT_DOUBLE_EQ(r[4], -p * arm);  // -(r × F)_y with r = (2,0,0), F = (0,0,-P)
  EXPECT_EQ(r[3], 0.0);
  EXPECT_EQ(r[5], 0.0);

  constexpr double k = 1.0e5;
  NodalSupport sprung = fixed_support(2);
  sprung.z = condition(SupportConditionType::Spring, k);
  doc.model.nodal_supports.push_back(sprung);
  doc.model.nodes[1].nodal_support = 2;
  u[7 + 2] = -2.0e-3;  // the spring carries k·2e-3 = 200 N of P
  r = compose(doc, ResultType::load_case(1), u);
  EXPECT_DOUBLE_EQ(r[7 + 2], 200.0);
  EXPECT_DOUBLE_EQ(r[2], p - 200.0);
  EXPECT_DOUBLE_EQ(r[4], -(p - 200.0) * arm);
}

// Two supports joined by a rigid link, no members: the master (node 1)
// holds the forces, lets RX go, has a spring about Z and a one-way support
// about Y; node 2 holds Z and all three moments. What the master cannot
// carry (the moment about X, the part of the moment about Z its spring does
// not take, and the moment about Y once its one-way support is out of
// contact) goes to node 2's held moments; the master keeps its forces. The
// reactions then balance the loads exactly, and every component a support
// does not hold reports 0.
TEST(NodalEquilibrium, RigidGroupSharesWhatItsMasterCannotHold) {
  constexpr double k = 1.0e4;
  KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2, MemberType::Rigid)});
  NodalSupport master = fixed_support(1);
  master.rx = condition(SupportConditionType::Free);
  master.ry = condition(SupportConditionType::PositiveOnly);
  master.rz = condition(SupportConditionType::Spring, k);
  NodalSupport other = fixed_support(2);
  other.x = other.y = condition(SupportConditionType::Free);
  doc.model.nodal_supports = {master, other};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  auto moment_at = [](std::uint32_t at, double magnitude, std::array<double, 3> direction) {
    NodalMoment m;
    m.node = at;
    m.magnitude = magnitude;
    m.direction = direction;
    return m;
  };
  LoadCase lc = load_case(1, {nodal_load(1, 1000.0, {0.0, 0.0, 1.0})});
  lc.nodal_moments = {moment_at(2, 300.0, {1.0, 0.0, 0.0}), moment_at(2, 500.0, {0.0, 0.0, 1.0})};
  doc.analysis.load_cases = {lc};
  Eigen::VectorXd u = zeros(doc);
  u[5] = -0.02;  // the spring takes k·0.02 = 200 of the moment about Z

  const auto reactions = [&](const support_utils::ReleasedDofs& released) {
    auto r = reaction_vector_from_member_results(
        doc, gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_case(1)), ResultType::load_case(1),
        loads::HingeLoadState{}, SpanLoadAxes::Undeformed, GroupStatics::Undeformed, u, {}, {}, {},
        OneWayReactions::Clamped, {}, released);
    if (!r) throw std::runtime_error(r.error());
    return *r;
  };
  struct Case {
    const char* what;
    double down_at_2;  // a load along -Z at node 2, making a moment about Y
    support_utils::ReleasedDofs released;
    std::array<double, 7> node1;
    std::array<double, 7> node2;
  };
  const std::vector<Case> cases{
      {"one-way in contact", 0.0, {}, {0, 0, -1000, 0, 0, 200, 0}, {0, 0, 0, -300, 0, -700, 0}},
      {"one-way out of contact", 400.0, {4}, {0, 0, -600, 0, 0, 200, 0}, {0, 0, 0, -300, -800, -700, 0}},
  };
  for (const Case& c : cases) {
    doc.analysis.load_cases[0].nodal_loads.resize(1);
    if (c.down_at_2 != 0.0) {
      doc.analysis.load_cases[0].nodal_loads.push_back(nodal_load(2, c.down_at_2, {0.0, 0.0, -1.0}));
    }
    const Eigen::VectorXd r = reactions(c.released);
    for (int i = 0; i < 7; ++i) {
      EXPECT_NEAR(r[i], c.node1[static_cast<std::size_t>(i)], 1e-12 * 1000.0) << c.what << " node 1 #" << i;
      EXPECT_NEAR(r[7 + i], c.node2[static_cast<std::size_t>(i)], 1e-12 * 1000.0) << c.what << " node 2 #" << i;
    }
    for (const int unheld : {3, 7 + 0, 7 + 1}) EXPECT_EQ(r[unheld], 0.0) << c.what << " #" << unheld;
  }
}

// A link 4 m up from a pin (node 1, free about Z) to node 2, held out of
// plane there, leaning by Δ under P down and the pull P·Δ/L that holds it
// there: in balance on the displaced geometry only. There the pin takes P
// and the pull and no moment; on the undeformed levers the group's moment
// P·Δ about Z has no support to go to.
TEST(NodalEquilibrium, RigidGroupBalancesOnTheGeometryOfItsState) {
  constexpr double p = 1000.0;
  constexpr double height = 4.0;
  constexpr double lean = 0.02;
  constexpr double pull = p * lean / height;
  KELD doc = document({node(1), node(2, 0.0, height)}, {member(1, 1, 2, MemberType::Rigid)});
  NodalSupport pin = fixed_support(1);
  pin.rz = condition(SupportConditionType::Free);
  NodalSupport out_of_plane = fixed_support(2);
  out_of_plane.x = out_of_plane.y = out_of_plane.rz = condition(SupportConditionType::Free);
  doc.model.nodal_supports = {pin, out_of_plane};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.analysis.load_cases = {
      load_case(1, {nodal_load(2, p, {0.0, -1.0, 0.0}), nodal_load(2, pull, {-1.0, 0.0, 0.0})})};
  Eigen::VectorXd u = zeros(doc);
  u[7] = lean;
  u[5] = u[7 + 5] = -lean / height;

  const auto reactions = [&](GroupStatics statics) {
    auto r = reaction_vector_from_member_results(
        doc, gather_external_nodal_wrenches_for_result_type(doc, ResultType::load_case(1)), ResultType::load_case(1),
        loads::HingeLoadState{}, SpanLoadAxes::Undeformed, statics, u, {}, {}, {}, OneWayReactions::Clamped, {}, {});
    if (!r) throw std::runtime_error(r.error());
    return *r;
  };
  const Eigen::VectorXd displaced = reactions(GroupStatics::Displaced);
  EXPECT_NEAR(displaced[0], pull, 1e-12 * p);
  EXPECT_NEAR(displaced[1], p, 1e-12 * p);
  EXPECT_EQ(displaced[5], 0.0);
  EXPECT_EQ(displaced.segment(7, 7), Eigen::VectorXd::Zero(7));
  // The moment about Z of the loads at the displaced top, and of the pin's
  // forces at the origin: none.
  EXPECT_NEAR(lean * -p - height * -pull + displaced[5], 0.0, 1e-12 * p * height);

  // On the undeformed levers the forces are the same, their moment is not.
  const Eigen::VectorXd undeformed = reactions(GroupStatics::Undeformed);
  EXPECT_NEAR(undeformed[0], pull, 1e-12 * p);
  EXPECT_NEAR(undeformed[1], p, 1e-12 * p);
  EXPECT_NEAR(0.0 * -p - height * -pull + undeformed[5], p * lean, 1e-12 * p * height);
}

// The residual path: R = K·u - f with K without its springs. A held end
// reports its reaction and a spring end its own -k·u; with the springs in
// the operator the spring's entry would be the (zero) residual instead.
TEST(NodalEquilibrium, ResidualPathReportsSpringForces) {
  constexpr double length = 4.0;
  constexpr double p = 5.0e4;
  const double ea_l = test::kE * test::kA / length;
  const double k = 0.5 * ea_l;
  KELD doc = document({node(1), node(2, length)}, {member(1, 1, 2)});
  NodalSupport end = fixed_support(2);
  end.x = condition(SupportConditionType::Spring, k);
  doc.model.nodal_supports = {fixed_support(1), end};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.analysis.load_cases = {load_case(1, {nodal_load(2, p, {1.0, 0.0, 0.0})})};

  const auto op = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  ASSERT_TRUE(op.has_value()) << op.error();
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  const auto held = constraints::collect_constrained_dofs_full(doc, {});
  ASSERT_TRUE(held.has_value()) << held.error();
  const auto u = constraints::solve_constrained_linear_system(doc, *op, f, nullptr,
                                                             std::span<const std::uint64_t>(*held), "singular");
  ASSERT_TRUE(u.has_value()) << u.error();
  const double ux = p / (ea_l + k);
  ASSERT_NEAR((*u)[7], ux, 1e-9 * ux);

  const auto stiffness = assembly::assemble_global_stiffness_matrix_sparse(doc, {});
  ASSERT_TRUE(stiffness.has_value()) << stiffness.error();
  const auto r = reaction_vector_from_residual(doc, *stiffness, *u, f, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NEAR((*r)[0], -ea_l * ux, 1e-6 * p);
  EXPECT_DOUBLE_EQ((*r)[7], -k * (*u)[7]);
  EXPECT_NEAR((*r)[0] + (*r)[7], -p, 1e-6 * p);  // together they carry the load

  // Shapes that do not fit the layout are refused before anything is read.
  EXPECT_THROW((void)reaction_vector_from_residual(doc, *stiffness, u->head(7), f, {}), std::out_of_range);
  EXPECT_THROW((void)reaction_vector_from_residual(doc, sparse::SparseMatrix{}, *u, f, {}), std::out_of_range);
}

// Supported node ids that own no entry of the vectors are refused, never
// read or written outside.
TEST(NodalEquilibrium, NodeIdsOutsideTheLayoutAreRefused) {
  KELD doc = document({node(1), node(2, 1.0)}, {});
  doc.model.nodal_supports = {fixed_support(1)};
  doc.model.nodes[0].nodal_support = 1;
  const Eigen::VectorXd u = zeros(doc);
  EXPECT_THROW((void)compose(doc, ResultType::load_case(1), u.head(7)), std::out_of_range);
  doc.model.nodes[0].id = 0;  // node 0 owns no DOFs
  EXPECT_THROW((void)compose(doc, ResultType::load_case(1), zeros(doc)), std::out_of_range);
}

}  // namespace nodal_equilibrium_test
}  // namespace keld::reactions
