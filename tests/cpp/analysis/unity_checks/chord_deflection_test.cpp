// Deflections of member chains relative to their chord, on solved beams
// against beam theory and on hand-made displacement fields, and the end
// displacement of a member whose end is released into a scissor group.
#include "analysis/unity_checks/chord_deflection.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "analysis/pipeline/single_solves.h"
#include "analysis/pipeline/unit_normalisation.h"
#include "analysis/unity_checks/member_deflected_shape.h"
#include "analysis/solver_state/solver_state.h"
#include "support/builders.h"

namespace keld::unity_checks {
namespace chord_deflection_test {

using test::kE;
using test::kIz;
using test::member;
using test::node;

constexpr double kSpan = 6.0;   // m
constexpr double kQ = 10.0e3;   // N/m
constexpr std::uint32_t kCombination = 7;

SupportCondition held() { return test::condition(SupportConditionType::Fixed); }
SupportCondition free_() { return test::condition(SupportConditionType::Free); }

// Held in every translation (or all but the chord direction x, for a
// roller) and in torsion; free to rotate in bending.
NodalSupport hinge_support(std::uint32_t id, bool roller) {
  NodalSupport s;
  s.id = id;
  s.x = roller ? free_() : held();
  s.y = held();
  s.z = held();
  s.rx = held();
  s.ry = free_();
  s.rz = free_();
  return s;
}

// A simply supported straight chain of `count` equal members from the
// origin along X (local y is global Y), span kSpan, under kQ along −Y on every member, in combination
// kCombination = 1.0 × case 1. Nodes 1 … count + 1 in order, members 1 …
// count. Lengths scaled by `length`, forces by `force` and moduli by
// `pressure` (document units per SI unit); section 1 is the plain section.
KELD simply_supported_chain(std::uint32_t count, double length = 1.0,
                            double force = 1.0, double pressure = 1.0) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i <= count; ++i) {
    const double at = kSpan * length * i / count;
    nodes.push_back(node(i + 1, at));
    if (i > 0) members.push_back(member(i, i, i + 1));
  }
  KELD doc = test::document(std::move(nodes), std::move(members));
  doc.model.nodal_supports = {hinge_support(1, false), hinge_support(2, true)};
  doc.model.nodes.front().nodal_support = 1;
  doc.model.nodes.back().nodal_support = 2;

  const double l2 = length * length;
  Section& s = doc.model.sections[0];
  s.area *= l2;
  s.i_y *= l2 * l2;
  s.i_z *= l2 * l2;
  s.j *= l2 * l2;
  doc.model.materials[0].e_mod *= pressure;
  doc.model.materials[0].g_mod *= pressure;

  LoadCase lc;
  lc.id = 1;
  lc.name = "q";
  for (std::uint32_t m = 1; m <= count; ++m) {
    DistributedLoad q;
    q.id = m;
    q.member = m;
    q.magnitude = q.end_magnitude = kQ * force / length;
    q.direction = {0.0, -1.0, 0.0};
    q.start_frac = 0.0;
    q.end_frac = 1.0;
    lc.distributed_loads.push_back(q);
  }
  doc.analysis.load_cases = {lc};
  LoadCombination c;
  c.id = kCombination;
  c.name = "ULS";
  c.load_case_factors = {{1, 1.0}};
  doc.analysis.load_combinations = {c};
  return doc;
}

// Solves the combination on the SI document, storing its result there.
void solve(KELD& doc) {
  solver_state::SolverState state;
  const auto solved = pipeline::solve_for_load_combination(doc, state, kCombination);
  ASSERT_TRUE(solved) << solved.error();
}

std::vector<std::uint32_t> all_members(const KELD& doc) {
  std::vector<std::uint32_t> ids;
  for (const Member& m : doc.model.members) ids.push_back(m.id);
  return ids;
}

std::optional<ChordDeflection> deflection_of(const KELD& doc, std::vector<std::uint32_t> ids,
                                             DeflectionComponent component, const Aggregation& aggregation) {
  const EvalCtx ctx(doc);
  const Results* r = ctx.combination_results(kCombination);
  if (r == nullptr) ADD_FAILURE() << "no result for the combination";
  if (r == nullptr) return std::nullopt;
  return member_set_deflection(ids, *r, ctx, component, aggregation);
}

// 5qL⁴/384EI downwards at mid-span, whatever the number of members; the magnitude is its absolute value. The solved
// end displacements of a beam under uniform load are exact at the nodes and
// the shape integrates the quadratic moment exactly: 1e-9 relative.
TEST(ChordDeflection, SimplySupportedChainGivesTheMidSpanDeflection) {
  const double mid = 5.0 * kQ * std::pow(kSpan, 4) / (384.0 * kE * kIz);
  for (const std::uint32_t members : {2U, 3U, 4U}) {
    SCOPED_TRACE(members);
    KELD doc = simply_supported_chain(members);
    solve(doc);
    const auto y = deflection_of(doc, all_members(doc), DeflectionComponent::LocalY, aggregation::MaxAbs{});
    ASSERT_TRUE(y);
    EXPECT_NEAR(y->value, -mid, 1e-9 * mid);
    EXPECT_NEAR(y->s, 0.5, 1e-12);
    const auto least = deflection_of(doc, all_members(doc), DeflectionComponent::LocalY, aggregation::Min{});
    ASSERT_TRUE(least);
    EXPECT_NEAR(least->value, -mid, 1e-9 * mid);
    const auto magnitude = deflection_of(doc, all_members(doc), DeflectionComponent::Magnitude, aggregation::Max{});
    ASSERT_TRUE(magnitude);
    EXPECT_NEAR(magnitude->value, mid, 1e-9 * mid);
    // Nothing leaves the plane of bending.
    const auto z = deflection_of(doc, all_members(doc), DeflectionComponent::LocalZ, aggregation::MaxAbs{});
    ASSERT_TRUE(z);
    EXPECT_LT(std::abs(z->value), 1e-9 * mid);
    // At a quarter of the chord: v = q x (L³ − 2 L x² + x³) / (24 EI).
    const double x = kSpan / 4.0;
    const double quarter = kQ * x * (std::pow(kSpan, 3) - 2.0 * kSpan * x * x + x * x * x) / (24.0 * kE * kIz);
    const auto at = deflection_of(doc, all_members(doc), DeflectionComponent::LocalY, aggregation::AtFraction{0.25});
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->s, 0.25, 1e-12);
    EXPECT_NEAR(at->value, -quarter, 1e-9 * mid);
    // The members listed in reverse: the same chord, the same answer.
    std::vector<std::uint32_t> reversed = all_members(doc);
    std::ranges::reverse(reversed);
    const auto back = deflection_of(doc, reversed, DeflectionComponent::LocalY, aggregation::MaxAbs{});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->value, -mid, 1e-9 * mid);
    EXPECT_NEAR(back->s, 0.5, 1e-12);
  }
}

// The same chain in kN, mm and MPa, brought to SI as the pipeline does,
// gives the same SI deflection.
TEST(ChordDeflection, DocumentInKilonewtonsAndMillimetresGivesTheSameSiDeflection) {
  KELD si = simply_supported_chain(3);
  solve(si);
  KELD mm = simply_supported_chain(3, 1e3, 1e-3, 1e-6);
  mm.settings.unit_settings.length_unit = LengthUnit::mm;
  mm.settings.unit_settings.force_unit = ForceUnit::kN;
  mm.settings.unit_settings.pressure_unit = PressureUnit::MPa;
  pipeline::normalize_units(mm);
  solve(mm);

  const double mid = 5.0 * kQ * std::pow(kSpan, 4) / (384.0 * kE * kIz);
  const auto a = deflection_of(si, all_members(si), DeflectionComponent::LocalY, aggregation::MaxAbs{});
  const auto b = deflection_of(mm, all_members(mm), DeflectionComponent::LocalY, aggregation::MaxAbs{});
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(b->value, -mid, 1e-9 * mid);
  EXPECT_NEAR(b->value, a->value, 1e-9 * mid);
  EXPECT_NEAR(b->s, a->s, 1e-12);
}

// Hand-made results: node displacements and each member's local end
// displacements (no forces, so the shape is the Hermite one).
MemberResult member_result(const NodeDisplacement& start, const NodeDisplacement& end) {
  MemberResult r;
  r.set_local_displacement_start_node_block(start);
  r.set_local_displacement_end_node_block(end);
  return r;
}

void set_results(KELD& doc, Results r) {
  r.name = "ULS";
  r.result_type = ResultType::load_combination(kCombination);
  doc.results = ResultsBundle{};
  doc.results->loadcombinations.emplace(r.name, std::move(r));
}

Vec3 at(const KELD& doc, std::uint32_t node_id) {
  for (const Node& n : doc.model.nodes)
    if (n.id == node_id) return {n.x, n.y, n.z};
  throw std::logic_error("no such node");
}

// A member's end displacements in local axes from global translations.
MemberResult moved_member(const KELD& doc, const Member& m, const Eigen::Vector3d& start,
                          const Eigen::Vector3d& end) {
  const auto axes = rotation_rows(at(doc, m.start_node_id), at(doc, m.end_node_id), m.rotation_angle);
  const auto local = [&](const Eigen::Vector3d& g) {
    return NodeDisplacement{axes[0].dot(g), axes[1].dot(g), axes[2].dot(g)};
  };
  return member_result(local(start), local(end));
}

// Every node and member end moved by the same translation: nothing
// deflects relative to the moved chord, however the chain lies.
TEST(ChordDeflection, RigidTranslationGivesZero) {
  KELD doc = test::document({node(1), node(2, 2.0, 0.0, 1.0), node(3, 5.0, 0.0, 1.0)},
                            {member(1, 1, 2), member(2, 2, 3)});
  const Eigen::Vector3d d{0.01, 0.02, -0.03};
  Results r;
  for (const Node& n : doc.model.nodes) r.displacement_nodes[n.id] = {d.x(), d.y(), d.z()};
  for (const Member& m : doc.model.members) r.member_results[m.id] = moved_member(doc, m, d, d);
  set_results(doc, std::move(r));
  for (const DeflectionComponent c :
       {DeflectionComponent::LocalY, DeflectionComponent::LocalZ, DeflectionComponent::Magnitude}) {
    const auto out = deflection_of(doc, {1, 2}, c, aggregation::MaxAbs{});
    ASSERT_TRUE(out);
    EXPECT_LT(std::abs(out->value), 1e-15);
  }
}

// One member from node 2 (x = 0) to node 1 (x = L), turned at its start by
// θ about local z, its nodes held: v(ξ) = θ L (ξ − 2ξ² + ξ³) from the start.
// The chord runs from node 1, the lower id, so s = 0.25 is ξ = 0.75. Its
// axes take the member's roll: a roll of 90° turns the member's y to +Z and
// the reversed chord's y to −Z.
TEST(ChordDeflection, SingleMemberRunsFromItsLowerNodeIdWithItsOwnRoll) {
  constexpr double kL = 4.0;
  constexpr double kTheta = 0.01;
  for (const double roll : {0.0, std::numbers::pi / 2.0}) {
    SCOPED_TRACE(roll);
    KELD doc = test::document({node(1, kL), node(2)}, {member(1, 2, 1)});
    doc.model.members[0].rotation_angle = roll;
    Results r;
    r.displacement_nodes[1] = {};
    r.displacement_nodes[2] = {};
    NodeDisplacement start;
    start.rz = kTheta;
    r.member_results[1] = member_result(start, {});
    set_results(doc, std::move(r));

    const double xi = 0.75;
    const double expected = (roll == 0.0 ? 1.0 : -1.0) * kTheta * kL * (xi - 2 * xi * xi + xi * xi * xi);
    const auto out = deflection_of(doc, {1}, DeflectionComponent::LocalY, aggregation::AtFraction{0.25});
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->s, 0.25, 1e-12);
    EXPECT_NEAR(out->value, expected, 1e-12 * kTheta * kL);
    // Start is the sample nearest node 1: the member's last one.
    const auto first = deflection_of(doc, {1}, DeflectionComponent::LocalY, aggregation::Start{});
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->s, 0.0, 1e-12);
    const auto last = deflection_of(doc, {1}, DeflectionComponent::LocalY, aggregation::End{});
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->s, 1.0, 1e-12);
  }
}

// A closed triangle in the X–Z plane has no node that ends only one member:
// the chord joins the farthest pair, nodes 1 and 2 along X. Node 3, a
// quarter along it, moved by d out of the plane is the largest deflection.
TEST(ChordDeflection, ClosedLoopUsesTheFarthestPairOfNodes) {
  KELD doc = test::document({node(1), node(2, 4.0), node(3, 1.0, 0.0, 1.0)},
                            {member(1, 1, 2), member(2, 2, 3), member(3, 3, 1)});
  const Eigen::Vector3d d{0.0, 0.05, 0.0};
  const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
  Results r;
  r.displacement_nodes = {{1, {}}, {2, {}}, {3, {0.0, d.y(), 0.0}}};
  r.member_results[1] = moved_member(doc, doc.model.members[0], zero, zero);
  r.member_results[2] = moved_member(doc, doc.model.members[1], zero, d);
  r.member_results[3] = moved_member(doc, doc.model.members[2], d, zero);
  set_results(doc, std::move(r));

  const auto out = deflection_of(doc, {1, 2, 3}, DeflectionComponent::LocalY, aggregation::MaxAbs{});
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->value, d.y(), 1e-12);
  EXPECT_NEAR(out->s, 0.25, 1e-12);
}

// Nothing: an empty chain, ends at one position, a chain end without a
// displacement, or a first listed member that is not in the model.
TEST(ChordDeflection, DegenerateChainsGiveNothing) {
  KELD doc = test::document({node(1), node(2, 1.0), node(3), node(4, 2.0)},
                            {member(1, 1, 2), member(2, 2, 3), member(3, 2, 4)});
  Results r;
  r.displacement_nodes = {{1, {}}, {2, {}}, {3, {}}};
  for (const Member& m : doc.model.members) r.member_results[m.id] = member_result({}, {});
  set_results(doc, std::move(r));

  EXPECT_FALSE(deflection_of(doc, {}, DeflectionComponent::LocalY, aggregation::MaxAbs{}));
  // Nodes 1 and 3 coincide.
  EXPECT_FALSE(deflection_of(doc, {1, 2}, DeflectionComponent::LocalY, aggregation::MaxAbs{}));
  // Node 4 has no displacement.
  EXPECT_FALSE(deflection_of(doc, {3}, DeflectionComponent::LocalY, aggregation::MaxAbs{}));
  EXPECT_FALSE(deflection_of(doc, {99, 1}, DeflectionComponent::LocalY, aggregation::MaxAbs{}));
  // The missing member is skipped when it is not the first.
  EXPECT_TRUE(deflection_of(doc, {1, 99}, DeflectionComponent::LocalY, aggregation::MaxAbs{}));
}

// A continuous beam 1-3-2 crossed at node 3 by members 3 (4 → 3, along −X)
// and 4 (3 → 5) whose set releases rz at node 3 into a scissor group: the
// end of member 3 at node 3 takes rz from the member (its local rz turned to
// global: local z is −Z), every other component from the node.
TEST(MemberEndDisplacement, ReleasedComponentsFollowTheMember) {
  KELD doc = test::document({node(1, 1.0), node(2, 2.0), node(3, 3.0), node(4, 4.0), node(5, 5.0)},
                            {member(1, 1, 3), member(2, 3, 2), member(3, 4, 3), member(4, 3, 5)});
  ScissorHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_z = 0.0;
  doc.model.scissor_hinges = {hinge};
  MemberSet set;
  set.id = 1;
  set.member_ids = {3, 4};
  set.scissor_hinge = 1;
  doc.model.member_sets = {set};

  const NodeDisplacement at_node{0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007};
  Results r;
  r.displacement_nodes[3] = at_node;
  r.displacement_nodes[4] = {};
  r.member_results[3] = member_result({}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.05, 0.6});
  set_results(doc, r);
  const EvalCtx ctx(doc);
  const Results& c = *ctx.combination_results(kCombination);

  const auto released = member_end_displacement(doc.model.members[2], true, c, ctx);
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, (std::array<double, 7>{0.001, 0.002, 0.003, 0.004, 0.005, -0.05, 0.007}));
  // Not released: the node's displacement, for member 3's start and for
  // the beam through node 3.
  EXPECT_EQ(member_end_displacement(doc.model.members[2], false, c, ctx), (std::array<double, 7>{}));
  EXPECT_EQ(member_end_displacement(doc.model.members[0], true, c, ctx),
            (std::array<double, 7>{0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007}));
  // No displacement at the node (node 5), or a released end without a
  // member result: nothing.
  EXPECT_FALSE(member_end_displacement(doc.model.members[3], true, c, ctx));
  EXPECT_FALSE(member_end_displacement(doc.model.members[3], false, c, ctx));
}

}  // namespace chord_deflection_test
}  // namespace keld::unity_checks
