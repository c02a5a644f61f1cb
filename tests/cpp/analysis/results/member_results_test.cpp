// Member results from a displacement vector, through the whole dispatcher,
// checked against closed forms: beams solved with the engine's own operator,
// axial members and cables on given displacements.
#include "analysis/results/member_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/results/result_filter.h"
#include "support/builders.h"

#include <fmt/ranges.h>

namespace keld::results {
namespace member_results_test {

using test::document;
using test::kA;
using test::kE;
using test::member;
using test::node;

constexpr double kL = 6.0;     // m
constexpr double kQ = 5.0e3;   // N/m
constexpr double kP = 2.0e4;   // N
constexpr double kTol = 1e-9;  // relative, on closed forms of a linear solve

// A support holding the components marked true and freeing the others (a
// component left without condition would be held).
NodalSupport support(std::uint32_t id, bool x, bool y, bool z, bool rx, bool ry, bool rz, bool warp) {
  NodalSupport s;
  s.id = id;
  const auto held = [](bool h) {
    return SupportCondition{h ? SupportConditionType::Fixed : SupportConditionType::Free, std::nullopt, std::nullopt};
  };
  s.x = held(x);
  s.y = held(y);
  s.z = held(z);
  s.rx = held(rx);
  s.ry = held(ry);
  s.rz = held(rz);
  s.warping_condition = held(warp);
  return s;
}

DistributedLoad line_load(std::uint32_t member_id, double q, std::array<double, 3> direction, double a = 0.0,
                          double b = 1.0) {
  DistributedLoad l;
  l.id = 1;
  l.member = member_id;
  l.magnitude = q;
  l.end_magnitude = q;
  l.direction = direction;
  l.start_frac = a;
  l.end_frac = b;
  return l;
}

Eigen::VectorXd solve_case(const KELD& doc, std::uint32_t case_id = 1) {
  const auto k = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  if (!k) throw std::runtime_error(k.error());
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, case_id, {});
  const auto held = constraints::collect_constrained_dofs_full(doc, {});
  if (!held) throw std::runtime_error(held.error());
  const auto u = constraints::solve_constrained_linear_system(doc, *k, f, nullptr,
                                                              std::span<const std::uint64_t>(*held), "singular");
  if (!u) throw std::runtime_error(u.error());
  return *u;
}

MemberResultMap recover(const KELD& doc, const Eigen::VectorXd& u, const assembly::ActiveMap& active = {},
                        ResultType kind = ResultType::load_case(1)) {
  return compute_member_results_from_displacement(doc, kind, u, active, SolvedAs{}, {}, HingeSecantState{}, 1.0);
}

void expect_near_rel(double got, double want, double tol, const std::string& what) {
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::abs(want))) << what;
}

// Simply supported along X (pinned at 1, on rollers at 2, twist held at 1),
// a uniform load q along −Y = −local y over the span.
KELD simply_supported_beam() {
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  doc.model.nodal_supports = {support(1, true, true, true, true, false, false, false),
                              support(2, false, true, true, false, false, false, false)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  LoadCase lc;
  lc.id = 1;
  lc.name = "q";
  lc.distributed_loads = {line_load(1, kQ, {0.0, -1.0, 0.0})};
  doc.analysis.load_cases = {lc};
  return doc;
}

// The end shears are qL/2 upwards at both ends (the supports push the
// member up); with the start-force convention the mid-span moment is
// −qL²/8; the series runs 0, 0.25, 0.5, 0.75, 1 and ends with the end
// forces negated.
TEST(MemberResults, SimplySupportedBeamUnderUniformLoadMatchesTheClosedForm) {
  const KELD doc = simply_supported_beam();
  const Eigen::VectorXd u = solve_case(doc);
  const MemberResultMap results = recover(doc, u);
  ASSERT_EQ(results.size(), 1u);
  const MemberResult& r = results.at(1);
  const double shear = kQ * kL / 2.0;
  const double moment = kQ * kL * kL / 8.0;
  const double scale = moment;

  expect_near_rel(r.local_start_forces().fy, shear, kTol, "local start fy");
  expect_near_rel(r.local_end_forces().fy, shear, kTol, "local end fy");
  EXPECT_NEAR(r.local_start_forces().mz, 0.0, 1e-9 * scale);
  EXPECT_NEAR(r.local_end_forces().mz, 0.0, 1e-9 * scale);
  // Global: the member along X has local y = global Y.
  expect_near_rel(r.start_node_forces().fy, shear, kTol, "global start fy");
  expect_near_rel(r.end_node_forces().fy, shear, kTol, "global end fy");

  ASSERT_EQ(r.section_forces().size(), 3u);
  expect_near_rel(r.section_forces()[1].forces.mz, -moment, kTol, "mid-span mz");
  expect_near_rel(r.section_forces()[0].forces.mz, -3.0 * kQ * kL * kL / 32.0, kTol, "quarter-span mz");
  EXPECT_NEAR(r.section_forces()[1].forces.fy, 0.0, 1e-9 * shear);
  expect_near_rel(r.local_minimums().mz, -moment, kTol, "local minimum mz");
  expect_near_rel(r.local_maximums().fy, shear, kTol, "local maximum fy");

  ASSERT_EQ(r.internal_force_series().size(), 5u);
  const double fracs[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.internal_force_series()[i].x_frac, fracs[i]);
  EXPECT_EQ(r.internal_force_series().front().forces, r.local_start_forces());
  EXPECT_EQ(r.internal_force_series().back().forces, r.local_end_forces().negated());
  EXPECT_TRUE(r.member_displacements().empty());
  EXPECT_FALSE(r.member_displacement_peak().has_value());

  // The local end displacements are the node displacements (member along X):
  // the end rotations of a simply supported beam, ∓qL³/(24 EI_z).
  const double rotation = kQ * kL * kL * kL / (24.0 * kE * test::kIz);
  expect_near_rel(r.local_displacement_start_node().rz, -rotation, 1e-6, "start rz");
  expect_near_rel(r.local_displacement_end_node().rz, rotation, 1e-6, "end rz");
}

TEST(MemberResults, TheSeriesFollowsTheEmissionRule) {
  KELD doc = simply_supported_beam();
  const Eigen::VectorXd u = solve_case(doc);

  doc.analysis.options.result_requests = std::vector<ResultRequest>{};
  EXPECT_TRUE(recover(doc, u).at(1).internal_force_series().empty()) << "requests set";

  doc.analysis.options.result_requests.reset();
  doc.analysis.options.result_filter = std::vector<ResultBlock>{ResultBlock::SectionForces};
  EXPECT_TRUE(recover(doc, u).at(1).internal_force_series().empty()) << "filter without the series";

  doc.analysis.options.result_filter = std::vector<ResultBlock>{ResultBlock::InternalForceSeries};
  const MemberResult r = recover(doc, u).at(1);
  EXPECT_EQ(r.internal_force_series().size(), 5u) << "filter with the series";
  // The filter is applied later: every block is still present here.
  EXPECT_TRUE(r.start_node_forces_block() && r.local_maximums_block() && r.local_displacement_end_node_block());
  EXPECT_EQ(r.section_forces().size(), 3u);
}

// When the record drops what the filter removes as it is built, recovery
// computes only what the filter keeps, plus the global end forces the
// reactions are summed from and what the deflected shape reads: once
// filtered, the same as the full recovery filtered. The local envelopes
// reach into the span (the mid-span moment), so they need the section forces.
TEST(MemberResults, RecoveryTrimmedToTheFilterMatchesTheFullRecoveryFiltered) {
  KELD doc = simply_supported_beam();
  const Eigen::VectorXd u = solve_case(doc);
  using enum ResultBlock;
  const std::vector<std::vector<ResultBlock>> filters = {
      {},
      {NodeDisplacements, Reactions},
      {LocalEnvelopes},
      {GlobalEnvelopes, LocalEndForces},
      {SectionForces},
      {InternalForceSeries},
      {LocalDisplacements, GlobalEndForces},
  };
  // With design checks to come, what they read stays as the full recovery
  // has it until they have run: the local end forces, the section forces
  // and the local end displacements.
  for (const bool checks : {false, true}) {
    for (const bool deflected_shape : {false, true}) {
      for (const std::vector<ResultBlock>& filter : filters) {
        const std::string what =
            fmt::format("filter {} deflected shape {} checks {}", filter.size(), deflected_shape, checks);
        doc.analysis.options.result_filter = filter;
        doc.analysis.options.include_member_deflected_shape = deflected_shape;
        doc.runtime.member_blocks_for_checks = checks;
        doc.runtime.keep_unemitted_member_blocks = true;
        MemberResultMap full = recover(doc, u);
        doc.runtime.keep_unemitted_member_blocks = false;
        MemberResultMap trimmed = recover(doc, u);
        ASSERT_EQ(trimmed.size(), 1u) << what;
        const MemberResult& t = trimmed.at(1);
        const MemberResult& f = full.at(1);
        EXPECT_TRUE(t.start_node_forces_block() && t.end_node_forces_block()) << what;
        EXPECT_EQ(t.member_displacements().empty(), !deflected_shape) << what;
        if (checks) {
          ASSERT_TRUE(t.local_start_forces_block() && t.local_end_forces_block()) << what;
          ASSERT_TRUE(t.local_displacement_start_node_block() && t.local_displacement_end_node_block()) << what;
          EXPECT_EQ(t.local_start_forces(), f.local_start_forces()) << what;
          EXPECT_EQ(t.local_end_forces(), f.local_end_forces()) << what;
          EXPECT_EQ(t.local_displacement_start_node(), f.local_displacement_start_node()) << what;
          EXPECT_EQ(t.local_displacement_end_node(), f.local_displacement_end_node()) << what;
          EXPECT_EQ(t.section_forces(), f.section_forces()) << what;
        }
        filter_member_results(full, doc.analysis.options);
        filter_member_results(trimmed, doc.analysis.options);
        EXPECT_EQ(trimmed, full) << what;
      }
    }
  }
  doc.runtime.member_blocks_for_checks = false;
  // The local envelope over the span is the mid-span moment, not the ends'.
  doc.analysis.options.result_filter = std::vector<ResultBlock>{LocalEnvelopes};
  doc.analysis.options.include_member_deflected_shape = false;
  const MemberResult r = recover(doc, u).at(1);
  expect_near_rel(r.local_minimums().mz, -kQ * kL * kL / 8.0, kTol, "local minimum mz");
}

// A cantilever fixed at 1 with P along −Y at 2 and offsets along the axis
// at both ends: the forces at the nodes follow from the statics of the
// nodes (P and P·L about the fixed node), the local ones at the work points
// carry the moment over the offset arms.
TEST(MemberResults, EndOffsetsCarryTheWorkPointForcesToTheNodes) {
  constexpr double s = 0.3;  // start offset, m
  constexpr double a = 0.2;  // end offset, m
  Member m = member(1, 1, 2);
  m.start_offset = MemberEndOffset{s, 0.0, 0.0};
  m.end_offset = MemberEndOffset{a, 0.0, 0.0};
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {m});
  doc.model.nodal_supports = {support(1, true, true, true, true, true, true, true)};
  doc.model.nodes[0].nodal_support = 1;
  LoadCase lc;
  lc.id = 1;
  lc.name = "P";
  NodalLoad p;
  p.id = 1;
  p.node = 2;
  p.magnitude = kP;
  p.direction = {0.0, -1.0, 0.0};
  lc.nodal_loads = {p};
  doc.analysis.load_cases = {lc};

  const MemberResult r = recover(doc, solve_case(doc)).at(1);
  const double scale = kP * kL;
  expect_near_rel(r.start_node_forces().fy, kP, kTol, "start fy at the node");
  expect_near_rel(r.start_node_forces().mz, kP * kL, kTol, "start mz at the node");
  expect_near_rel(r.end_node_forces().fy, -kP, kTol, "end fy at the node");
  EXPECT_NEAR(r.end_node_forces().mz, 0.0, 1e-9 * scale);
  // At the work points: the start moment about a point s further along, the
  // end moment P·a that the free node's zero moment needs.
  expect_near_rel(r.local_start_forces().mz, kP * (kL - s), kTol, "start mz at the work point");
  expect_near_rel(r.local_end_forces().mz, kP * a, kTol, "end mz at the work point");
}

// A Rigid member gets no result; a member id used twice keeps the later
// member's result.
TEST(MemberResults, RigidMembersAreSkippedAndALaterDuplicateIdWins) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0), node(3, kL, 2.0, 0)},
                      {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
  Eigen::VectorXd u = Eigen::VectorXd::Zero(21);
  u(7) = 1e-3;  // node 2 along X: the beam stretches
  const MemberResultMap one = recover(doc, u);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one.contains(1));
  const double n = kE * kA * 1e-3 / kL;
  expect_near_rel(one.at(1).local_end_forces().fx, n, kTol, "beam axial");

  // The later member 1 runs 2 → 3 (along Y, unstretched by u).
  doc.model.members.push_back(member(1, 2, 3));
  const MemberResultMap two = recover(doc, u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NEAR(two.at(1).local_end_forces().fx, 0.0, 1e-9 * n);
}

// ---- axial members ---------------------------------------------------------

constexpr double kStretch = 2e-3;  // m

// A bar 1 → 2 along X, node 2 moved along X by kStretch.
KELD bar(MemberType type) { return document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2, type)}); }
Eigen::VectorXd stretched() {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(7) = kStretch;
  return u;
}

void expect_every_block_zero(const MemberResult& r, const std::string& what) {
  const NodeForces zero{};
  const NodeDisplacement still{};
  ASSERT_TRUE(r.start_node_forces_block() && r.end_node_forces_block() && r.maximums_block() && r.minimums_block() &&
              r.local_start_forces_block() && r.local_end_forces_block() && r.local_maximums_block() &&
              r.local_minimums_block() && r.local_displacement_start_node_block() && r.local_displacement_end_node_block())
      << what;
  for (const NodeForces* f : {&r.start_node_forces(), &r.end_node_forces(), &r.maximums(), &r.minimums(),
                              &r.local_start_forces(), &r.local_end_forces(), &r.local_maximums(),
                              &r.local_minimums()}) {
    EXPECT_EQ(*f, zero) << what;
  }
  EXPECT_EQ(r.local_displacement_start_node(), still) << what;
  EXPECT_EQ(r.local_displacement_end_node(), still) << what;
  EXPECT_TRUE(r.section_forces().empty() && r.internal_force_series().empty() && r.member_displacements().empty()) << what;
}

TEST(MemberResults, AxialMembersInTensionAndTheActiveMap) {
  const double n = kE * kA * kStretch / kL;
  struct Case {
    MemberType type;
    std::optional<bool> engaged;  // none: not in the map
    bool zero;
  };
  const Case cases[] = {
      {MemberType::Truss, std::nullopt, false},     {MemberType::Truss, false, false},
      {MemberType::Tension, true, false},           {MemberType::Tension, std::nullopt, false},
      {MemberType::Compression, false, true},       {MemberType::Tension, false, true},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{} engaged={}", to_string(c.type), c.engaged ? (*c.engaged ? "true" : "false") : "absent");
    assembly::ActiveMap active;
    active[99] = false;  // another member: the map is never empty here
    if (c.engaged) active[1] = *c.engaged;
    const MemberResult r = recover(bar(c.type), stretched(), active).at(1);
    if (c.zero) {
      expect_every_block_zero(r, what);
      continue;
    }
    expect_near_rel(r.local_start_forces().fx, -n, kTol, what);
    expect_near_rel(r.local_end_forces().fx, n, kTol, what);
    expect_near_rel(r.start_node_forces().fx, -n, kTol, what);
    expect_near_rel(r.end_node_forces().fx, n, kTol, what);
    EXPECT_EQ(r.local_end_forces().mz, 0.0) << what;
    EXPECT_EQ(r.local_displacement_end_node().dx, kStretch) << what;
    expect_near_rel(r.maximums().fx, n, kTol, what);
    expect_near_rel(r.minimums().fx, -n, kTol, what);
    EXPECT_TRUE(r.section_forces().empty() && r.internal_force_series().empty()) << what;
  }
}

TEST(MemberResults, PretensionEntersTheAxialForceOfATie) {
  constexpr double pre = 1.5e4;
  KELD doc = bar(MemberType::Tension);
  doc.model.members[0].pretension = pre;
  const MemberResult r = recover(doc, stretched()).at(1);
  const double n = kE * kA * kStretch / kL + pre;
  expect_near_rel(r.local_start_forces().fx, -n, kTol, "start");
  expect_near_rel(r.local_end_forces().fx, n, kTol, "end");
}

// A uniform load q along +Z (= local z of a bar along X): the fixed-end
// shears come back with the opposite sign, −qL/2 at both ends.
TEST(MemberResults, TransverseSpanLoadOnATrussGivesItsEndShears) {
  KELD doc = bar(MemberType::Truss);
  LoadCase lc;
  lc.id = 1;
  lc.name = "q";
  lc.distributed_loads = {line_load(1, kQ, {0.0, 0.0, 1.0})};
  doc.analysis.load_cases = {lc};
  const MemberResult r = recover(doc, Eigen::VectorXd::Zero(14)).at(1);
  expect_near_rel(r.local_start_forces().fz, -kQ * kL / 2.0, kTol, "local start fz");
  expect_near_rel(r.local_end_forces().fz, -kQ * kL / 2.0, kTol, "local end fz");
  expect_near_rel(r.start_node_forces().fz, -kQ * kL / 2.0, kTol, "global start fz");
  EXPECT_EQ(r.local_start_forces().my, 0.0);
}

TEST(MemberResults, DegenerateAxialMembersGiveTheZeroResult) {
  // Coincident nodes: no direction, no division by zero.
  const KELD coincident = document({node(1, 1, 1, 1), node(2, 1, 1, 1)}, {member(1, 1, 2, MemberType::Truss)});
  expect_every_block_zero(recover(coincident, stretched()).at(1), "coincident truss");

  // A cable whose section is missing carries nothing.
  KELD cable = bar(MemberType::Cable);
  cable.model.members[0].section = 7;
  expect_every_block_zero(recover(cable, stretched()).at(1), "cable without section");
}

// A weightless taut cable is a straight tension bar: EA·ε along its chord.
TEST(MemberResults, ATautWeightlessCableCarriesItsTension) {
  const MemberResult r = recover(bar(MemberType::Cable), stretched()).at(1);
  const double n = kE * kA * kStretch / kL;
  expect_near_rel(r.local_start_forces().fx, -n, 1e-6, "start");
  expect_near_rel(r.local_end_forces().fx, n, 1e-6, "end");
  expect_near_rel(r.end_node_forces().fx, n, 1e-6, "global end");
  EXPECT_EQ(r.local_displacement_end_node().dx, 0.0);
}

// ---- semi-rigid ends through the solve -------------------------------------

// Fixed at 1, pinned at 2, a rotational spring k about local z at the start
// of the member, q along −Y: the spring and the member (far end pinned,
// 3EI/L) share the fixed-end moment qL²/8, so the start moment is
// (qL²/8)·k/(k + 3EI/L) and the pinned end carries none.
TEST(MemberResults, ASpringHingeRecoversTheMomentsOfTheCondensedMember) {
  const double member_stiffness = 3.0 * kE * test::kIz / kL;
  for (const double ratio : {0.2, 1.0, 5.0}) {
    KELD doc = simply_supported_beam();
    doc.model.nodal_supports = {support(1, true, true, true, true, true, true, true),
                                support(2, true, true, true, true, false, false, false)};
    MemberHinge hinge;
    hinge.id = 4;
    hinge.rotational_release_mz = ratio * member_stiffness;
    doc.model.member_hinges = {hinge};
    doc.model.members[0].start_hinge = 4;
    const MemberResult r = recover(doc, solve_case(doc)).at(1);
    const double k = ratio * member_stiffness;
    const double fem = kQ * kL * kL / 8.0;
    expect_near_rel(r.local_start_forces().mz, fem * k / (k + member_stiffness), 1e-8, "start mz");
    EXPECT_NEAR(r.local_end_forces().mz, 0.0, 1e-8 * fem) << ratio;
    EXPECT_NEAR(r.local_start_forces().fy + r.local_end_forces().fy, kQ * kL, 1e-8 * kQ * kL) << ratio;
  }
}

// ---- second order ------------------------------------------------------------

constexpr double kDelta = 1e-3;  // m, end stretch
constexpr double kSway = 4e-3;   // m, end along Y

// A beam along X stretched by kDelta and swayed by kSway at its end.
Eigen::VectorXd stretched_and_swayed() {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(7) = kDelta;
  u(8) = kSway;
  return u;
}

MemberResult recover_second_order(const KELD& doc, const Eigen::VectorXd& u, bool corotational = false) {
  return compute_member_results_from_displacement(doc, ResultType::load_case(1), u, {},
                                                  SolvedAs{.second_order = true, .corotational = corotational}, {},
                                                  HingeSecantState{}, 1.0)
      .at(1);
}

// P-Delta adds K_g u to the elastic end forces. With N = EA·δ/L and the end
// swayed by v, the consistent K_g gives (c = N/(30L)) −36cv / +36cv on the
// shears and −3Lcv on both end moments; the simplified one ∓(N/L)v on the
// shears only. Suppressed axes are read upper-cased and exactly.
TEST(MemberResults, PDeltaEndForcesIncludeTheGeometricStiffness) {
  const double n = kE * kA * kDelta / kL;
  const double c = n / (30.0 * kL);
  const Eigen::VectorXd u = stretched_and_swayed();
  const KELD base = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  const MemberResult first = recover(base, u).at(1);

  struct Case {
    std::vector<std::string> suppressed;
    PdeltaFormulation formulation;
    double shear;   // added to the start shear (the end gets its negative)
    double moment;  // added to both end moments
  };
  const Case cases[] = {
      {{}, PdeltaFormulation::Consistent, -36.0 * c * kSway, -3.0 * kL * c * kSway},
      {{"y"}, PdeltaFormulation::Consistent, 0.0, 0.0},
      {{"Y"}, PdeltaFormulation::Consistent, 0.0, 0.0},
      {{"XY"}, PdeltaFormulation::Consistent, -36.0 * c * kSway, -3.0 * kL * c * kSway},
      {{" Y"}, PdeltaFormulation::Consistent, -36.0 * c * kSway, -3.0 * kL * c * kSway},
      {{"z"}, PdeltaFormulation::Consistent, -36.0 * c * kSway, -3.0 * kL * c * kSway},
      {{}, PdeltaFormulation::Simplified, -n / kL * kSway, 0.0},
  };
  const double scale = std::abs(first.local_start_forces().fy);
  for (const Case& cs : cases) {
    KELD doc = base;
    doc.analysis.options.pdelta_suppress_axes = cs.suppressed;
    doc.analysis.options.pdelta_formulation = cs.formulation;
    const MemberResult r = recover_second_order(doc, u);
    const std::string what = fmt::format("[{}] {}", fmt::join(cs.suppressed, ","),
                                         cs.formulation == PdeltaFormulation::Simplified ? "simplified" : "consistent");
    EXPECT_NEAR(r.local_start_forces().fy - first.local_start_forces().fy, cs.shear, 1e-9 * scale) << what;
    EXPECT_NEAR(r.local_end_forces().fy - first.local_end_forces().fy, -cs.shear, 1e-9 * scale) << what;
    EXPECT_NEAR(r.local_start_forces().mz - first.local_start_forces().mz, cs.moment, 1e-9 * scale * kL) << what;
    EXPECT_NEAR(r.local_end_forces().mz - first.local_end_forces().mz, cs.moment, 1e-9 * scale * kL) << what;
    // Global forces of a member along X are the local ones.
    EXPECT_NEAR(r.start_node_forces().fy, r.local_start_forces().fy, 1e-9 * scale) << what;
  }

  // Without axial force K_g vanishes: the first-order forces exactly.
  Eigen::VectorXd sway_only = u;
  sway_only(7) = 0.0;
  const MemberResult unloaded = recover_second_order(base, sway_only);
  EXPECT_EQ(unloaded.local_start_forces(), recover(base, sway_only).at(1).local_start_forces());
}

// A corotational beam moved as a rigid body (turned by θ about Z around its
// start) is undeformed: without span loads it carries nothing; under q along
// −Y its end forces are the fixed-end forces of the load in the turned
// chord, shown in the initial axes: the shears qL/2 upwards, the end
// moments ±(q cos θ)L²/12, and −(q cos θ)L²/24 at mid-span.
TEST(MemberResults, CorotationalRecoveryOfARigidRotation) {
  const double theta = 0.3;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(5) = theta;
  u(7) = kL * std::cos(theta) - kL;
  u(8) = kL * std::sin(theta);
  u(12) = theta;
  KELD doc = simply_supported_beam();  // its load case: q along −Y

  doc.analysis.load_cases[0].distributed_loads.clear();
  const MemberResult still = recover_second_order(doc, u, true);
  const double force_scale = kE * kA * 1e-12;
  for (const NodeForces* f : {&still.local_start_forces(), &still.local_end_forces(), &still.start_node_forces(),
                              &still.end_node_forces()}) {
    for (const double v : {f->fx, f->fy, f->fz}) EXPECT_NEAR(v, 0.0, force_scale);
    for (const double v : {f->mx, f->my, f->mz}) EXPECT_NEAR(v, 0.0, force_scale * kL);
  }
  // The local displacements are the first-order ones, T u.
  EXPECT_EQ(still.local_displacement_end_node().dy, u(8));

  doc = simply_supported_beam();
  const MemberResult r = recover_second_order(doc, u, true);
  const double shear = kQ * kL / 2.0;
  const double moment = kQ * std::cos(theta) * kL * kL / 12.0;
  const double tol = 1e-9 * shear;
  EXPECT_NEAR(r.local_start_forces().fx, 0.0, tol);
  EXPECT_NEAR(r.local_start_forces().fy, shear, tol);
  EXPECT_NEAR(r.local_end_forces().fy, shear, tol);
  EXPECT_NEAR(r.local_start_forces().mz, moment, tol * kL);
  EXPECT_NEAR(r.local_end_forces().mz, -moment, tol * kL);
  EXPECT_NEAR(r.start_node_forces().fy, shear, tol);
  ASSERT_EQ(r.section_forces().size(), 3u);
  EXPECT_NEAR(r.section_forces()[1].forces.mz, -moment / 2.0, tol * kL);
  EXPECT_NEAR(r.section_forces()[1].forces.fy, 0.0, tol);
}

// For small displacements the corotational recovery agrees with the
// first-order one, rigid end offsets included (the offsets move the work
// points exactly once).
TEST(MemberResults, CorotationalRecoveryOfSmallDisplacementsMatchesFirstOrder) {
  Member m = member(1, 1, 2);
  m.start_offset = MemberEndOffset{0.2, 0.3, -0.1};
  m.end_offset = MemberEndOffset{-0.1, 0.25, 0.2};
  const KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0.5, 0.3)}, {m});
  Eigen::VectorXd u(14);
  u << 1e-6, -2e-6, 1.5e-6, 3e-7, -2e-7, 4e-7, 0.0, -1e-6, 2.5e-6, -1e-6, -2e-7, 5e-7, -3e-7, 0.0;
  const MemberResult linear = recover(doc, u).at(1);
  const MemberResult corotated = recover_second_order(doc, u, true);
  const auto check = [](const NodeForces& got, const NodeForces& want, const std::string& what) {
    const double scale = std::max({std::abs(want.fx), std::abs(want.fy), std::abs(want.fz)});
    const double moment_scale = std::max({std::abs(want.mx), std::abs(want.my), std::abs(want.mz)});
    EXPECT_NEAR(got.fx, want.fx, 1e-4 * scale) << what;
    EXPECT_NEAR(got.fy, want.fy, 1e-4 * scale) << what;
    EXPECT_NEAR(got.fz, want.fz, 1e-4 * scale) << what;
    EXPECT_NEAR(got.mx, want.mx, 1e-4 * moment_scale) << what;
    EXPECT_NEAR(got.my, want.my, 1e-4 * moment_scale) << what;
    EXPECT_NEAR(got.mz, want.mz, 1e-4 * moment_scale) << what;
  };
  check(corotated.local_start_forces(), linear.local_start_forces(), "local start");
  check(corotated.local_end_forces(), linear.local_end_forces(), "local end");
  check(corotated.start_node_forces(), linear.start_node_forces(), "global start");
  check(corotated.end_node_forces(), linear.end_node_forces(), "global end");
}

// The Wagner torsion term of a corotational recovery switches on at
// |N| = max(axial_slack / 2, 1e-6): just below, the torsion is that of a
// section without Wagner coefficient; just above, the start torque changes
// by −(w·N/L)·θ for an end twisted by θ. The simplified formulation never
// adds it.
TEST(MemberResults, TheCorotationalWagnerTermSwitchesAtTheSlackTolerance) {
  constexpr double w = 0.01;         // m²
  constexpr double twist = 1e-3;     // rad, at the end
  constexpr double elongation = 2e-3;
  const double n = kE * kA / kL * elongation;
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(7) = elongation;
  u(10) = twist;

  KELD plain = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  KELD wagner = plain;
  wagner.model.sections[0].wagner_coeff = w;
  struct Case {
    double slack;
    PdeltaFormulation formulation;
    bool term;
  };
  for (const Case& c : {Case{2.0 * n * (1.0 + 1e-9), PdeltaFormulation::Consistent, false},
                        Case{2.0 * n * (1.0 - 1e-9), PdeltaFormulation::Consistent, true},
                        Case{0.0, PdeltaFormulation::Simplified, false}}) {
    plain.analysis.options.axial_slack = wagner.analysis.options.axial_slack = c.slack;
    plain.analysis.options.pdelta_formulation = wagner.analysis.options.pdelta_formulation = c.formulation;
    const double without = recover_second_order(plain, u, true).local_start_forces().mx;
    const double with = recover_second_order(wagner, u, true).local_start_forces().mx;
    const double expected = c.term ? -w * n / kL * twist : 0.0;
    EXPECT_NEAR(with - without, expected, 1e-6 * w * n / kL * twist) << c.slack;
  }
}

// An axial spring at the start keeps the spring out of the geometric part;
// a very stiff spring behaves as a held end.
TEST(MemberResults, PDeltaWithAnAxialSpringApproachesTheHeldEnd) {
  const Eigen::VectorXd u = stretched_and_swayed();
  const KELD held = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  KELD sprung = held;
  MemberHinge start;
  start.id = 1;
  start.translational_release_vx = 1e9 * kE * kA / kL;
  MemberHinge end;
  end.id = 2;
  end.rotational_release_my = 0.0;  // a moment hinge at the end
  sprung.model.member_hinges = {start, end};
  sprung.model.members[0].start_hinge = 1;
  sprung.model.members[0].end_hinge = 2;
  KELD hinged = held;
  hinged.model.member_hinges = {end};
  hinged.model.members[0].end_hinge = 2;
  const MemberResult a = recover_second_order(sprung, u);
  const MemberResult b = recover_second_order(hinged, u);
  const double scale = std::abs(b.local_start_forces().fy) + std::abs(b.local_end_forces().fx);
  for (const auto& [x, y] : {std::pair{a.local_start_forces(), b.local_start_forces()},
                             std::pair{a.local_end_forces(), b.local_end_forces()}}) {
    EXPECT_NEAR(x.fx, y.fx, 1e-6 * scale);
    EXPECT_NEAR(x.fy, y.fy, 1e-6 * scale);
    EXPECT_NEAR(x.mz, y.mz, 1e-6 * scale * kL);
    EXPECT_NEAR(x.my, y.my, 1e-6 * scale * kL);
  }
}

// Second-order trusses: the global forces carry K_g u, the local ones are
// elastic only.
TEST(MemberResults, SecondOrderTrussLocalForcesStayElastic) {
  const KELD doc = bar(MemberType::Truss);
  const Eigen::VectorXd u = stretched_and_swayed();
  const MemberResult r = recover_second_order(doc, u);
  const double n = kE * kA * kDelta / kL;
  expect_near_rel(r.local_end_forces().fx, n, kTol, "local end fx");
  EXPECT_NEAR(r.local_end_forces().fy, 0.0, 1e-12 * n);
  expect_near_rel(r.end_node_forces().fy, n / kL * kSway, kTol, "global end fy");
  expect_near_rel(r.start_node_forces().fy, -n / kL * kSway, kTol, "global start fy");

  // Missing data end the calculation with the names of what is missing.
  struct Broken {
    std::optional<std::uint32_t> section;
    std::uint32_t material;
    const char* message;
  };
  for (const Broken& b : {Broken{std::nullopt, 1, "member 1 has no section"}, Broken{9, 1, "section 9 not found"},
                          Broken{1, 5, "material 5 not found"}}) {
    KELD broken = doc;
    broken.model.members[0].section = b.section;
    broken.model.sections[0].material = b.material;
    try {
      (void)recover_second_order(broken, u);
      ADD_FAILURE() << "no error for " << b.message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

// ---- indices from node ids -----------------------------------------------

TEST(MemberResults, NodeIdsOutsideTheLayoutAndShortVectorsAreRefused) {
  // A member naming node id 0, which owns no DOFs.
  const KELD zero_id = document({node(1, 0, 0, 0), node(0, kL, 0, 0)}, {member(1, 1, 0)});
  EXPECT_THROW((void)recover(zero_id, Eigen::VectorXd::Zero(7)), std::logic_error);
  // A member naming a node that does not exist, beyond the largest id.
  const KELD missing = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 3)});
  EXPECT_THROW((void)recover(missing, Eigen::VectorXd::Zero(14)), std::logic_error);
  // A vector shorter than the layout.
  const KELD beam = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  EXPECT_THROW((void)recover(beam, Eigen::VectorXd::Zero(13)), std::logic_error);
  // Gaps in the ids: node 3's DOFs lie past node 2's unused ones.
  const KELD gap = document({node(1, 0, 0, 0), node(3, kL, 0, 0)}, {member(1, 1, 3, MemberType::Truss)});
  Eigen::VectorXd u = Eigen::VectorXd::Zero(21);
  u(14) = kStretch;
  expect_near_rel(recover(gap, u).at(1).local_end_forces().fx, kE * kA * kStretch / kL, kTol, "gap");
}

}  // namespace member_results_test
}  // namespace keld::results
