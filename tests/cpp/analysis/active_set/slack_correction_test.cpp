// Engaged sets solved from the factorisation with every tie engaged: the
// correction against a factorisation of each set's own operator, the sets it
// leaves to a factorisation, and when it is not prepared at all.
#include "analysis/active_set/slack_correction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_vectors.h"
#include "support/builders.h"

namespace keld::active_set {
namespace slack_correction_test {

using test::document;
using test::force;
using test::member;
using test::node;

constexpr std::uint32_t kRod = 2;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

Section rod() {
  Section s = test::plain_section(kRod);
  s.name = "Rod 30";
  s.area = 7.07e-4;
  s.i_y = s.i_z = 3.98e-8;
  s.j = 7.95e-8;
  return s;
}

LoadCase load_case(std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = 1;
  lc.name = "L";
  lc.nodal_loads = std::move(loads);
  return lc;
}

// Two bays and two storeys of rigid-jointed frame in the X–Y plane, bases
// fixed, each of the four panels crossed by two tension-only rods (members
// 11–18); sway and gravity loads at the floors.
KELD braced_frame() {
  std::vector<Node> nodes;
  for (std::uint32_t level = 0; level < 3; ++level) {
    for (std::uint32_t i = 0; i < 3; ++i) nodes.push_back(node(level * 3 + i + 1, 4.0 * i, 3.0 * level, 0.0));
  }
  const auto id = [](std::uint32_t level, std::uint32_t i) { return level * 3 + i + 1; };
  std::vector<Member> members;
  std::uint32_t next = 1;
  for (std::uint32_t level = 0; level < 2; ++level) {
    for (std::uint32_t i = 0; i < 3; ++i) members.push_back(member(next++, id(level, i), id(level + 1, i)));
  }
  for (std::uint32_t level = 1; level < 3; ++level) {
    for (std::uint32_t i = 0; i < 2; ++i) members.push_back(member(next++, id(level, i), id(level, i + 1)));
  }
  next = 11;
  for (std::uint32_t level = 0; level < 2; ++level) {
    for (std::uint32_t i = 0; i < 2; ++i) {
      members.push_back(member(next++, id(level, i), id(level + 1, i + 1), MemberType::Tension, kRod));
      members.push_back(member(next++, id(level, i + 1), id(level + 1, i), MemberType::Tension, kRod));
    }
  }
  KELD doc = document(std::move(nodes), std::move(members));
  doc.model.sections.push_back(rod());
  doc.model.nodal_supports = {NodalSupport{}};
  doc.model.nodal_supports[0].id = 1;
  for (std::uint32_t i = 0; i < 3; ++i) doc.model.nodes[i].nodal_support = 1;
  doc.analysis.load_cases = {load_case({force(1, 4, 2.0e4, {1.0, 0.0, 0.0}), force(2, 7, 3.0e4, {1.0, 0.0, 0.0}),
                                        force(3, 8, 5.0e4, {0.0, -1.0, 0.0}), force(4, 9, 1.0e4, {0.3, -1.0, 0.2})})};
  return doc;
}

constraints::SupportedSystem system_of(const KELD& doc, const assembly::ActiveMap& active) {
  auto k = assembly::build_operator_with_supports_sparse_internal(doc, active, std::nullopt, {});
  EXPECT_TRUE(k.has_value()) << k.error();
  auto held = constraints::collect_constrained_dofs_full(doc, {});
  EXPECT_TRUE(held.has_value()) << held.error();
  auto system = constraints::SupportedSystem::prepare(doc, *k, nullptr, std::span<const std::uint64_t>(*held));
  EXPECT_TRUE(system.has_value()) << system.error();
  return std::move(*system);
}

Eigen::VectorXd solve(const constraints::SupportedSystem& system, const Eigen::VectorXd& f) {
  auto u = system.solve(f, "test");
  EXPECT_TRUE(u.has_value()) << u.error();
  return u->col(0);
}

assembly::ActiveMap all_engaged(const KELD& doc) {
  assembly::ActiveMap active;
  for (const Member& m : doc.model.members) {
    if (m.member_type == MemberType::Tension) active.emplace(m.id, true);
  }
  return active;
}

// Every slack set, from none to all eight rods, against a factorisation of
// its own operator (which keeps 1e-10 of each slack rod): the same
// displacements to 1e-9 of the largest.
TEST(SlackCorrection, MatchesTheFactorisedOperatorOfEachEngagedSet) {
  const KELD doc = braced_frame();
  const assembly::ActiveMap engaged = all_engaged(doc);
  const constraints::SupportedSystem system = system_of(doc, engaged);
  auto correction = SlackCorrection::prepare(doc, system, engaged, kNoLimit);
  ASSERT_TRUE(correction.has_value()) << correction.error();
  ASSERT_TRUE(correction->has_value());
  EXPECT_EQ((*correction)->members(), 8U);
  EXPECT_EQ((*correction)->columns(), 8U);  // a rod is rank one

  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  const Eigen::VectorXd u_engaged = solve(system, f);
  const std::vector<std::vector<std::uint32_t>> slack_sets = {
      {}, {12}, {11, 14}, {12, 14, 16, 18}, {11, 12, 13, 14, 15, 16, 17, 18}, {18, 11, 15}};
  for (const std::vector<std::uint32_t>& slack : slack_sets) {
    assembly::ActiveMap active = engaged;
    for (const std::uint32_t id : slack) active[id] = false;
    const std::optional<Eigen::VectorXd> u = (*correction)->solve(system, active, u_engaged);
    const std::string what = "slack set of " + std::to_string(slack.size());
    ASSERT_TRUE(u.has_value()) << what;
    const Eigen::VectorXd reference = solve(system_of(doc, active), f);
    const double largest = reference.cwiseAbs().maxCoeff();
    ASSERT_GT(largest, 0.0);
    EXPECT_LE((*u - reference).cwiseAbs().maxCoeff(), 1e-9 * largest) << what;
    if (!slack.empty()) {
      // The set changes the answer well beyond the tolerance.
      EXPECT_GT((u_engaged - reference).cwiseAbs().maxCoeff(), 1e-4 * largest) << what;
    }
  }
}

// A tie much stiffer than the cantilever tip it braces: 1e-10 of the tie,
// which a slack tie keeps on its transverse and rotational DOFs, is 1e-6 of
// the tip's stiffness across it, so the answer must carry it to match the
// factorised operator to 1e-9. Loads that leave the tie taut and that slacken
// it, a slack set of one and the one where nothing is switched off.
TEST(SlackCorrection, TieMuchStifferThanWhatItBraces) {
  // Cantilever 1–2 along X (a flat bar, 3EI/L³ ≈ 1e4 N/m), tie 2–3 down to
  // a fixed node 1 m below the tip (EA/L ≈ 1.5e8 N/m).
  KELD doc = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 4, -1, 0)},
                      {member(1, 1, 2, MemberType::Normal, 3), member(2, 2, 3, MemberType::Tension, kRod)});
  Section bar = test::plain_section(3);
  bar.name = "Flat 60x10";
  bar.area = 6.0e-4;
  bar.i_y = bar.i_z = 1.0e-6;
  bar.j = 1.0e-6;
  doc.model.sections.push_back(rod());
  doc.model.sections.push_back(bar);
  doc.model.nodal_supports = {NodalSupport{}};
  doc.model.nodal_supports[0].id = 1;
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 1;
  const KELD& model = doc;
  const assembly::ActiveMap engaged = all_engaged(model);
  const constraints::SupportedSystem system = system_of(model, engaged);
  auto correction = SlackCorrection::prepare(model, system, engaged, kNoLimit);
  ASSERT_TRUE(correction.has_value()) << correction.error();
  ASSERT_TRUE(correction->has_value());
  EXPECT_EQ((*correction)->columns(), 1U);

  struct Case {
    const char* what;
    std::array<double, 3> direction;
    bool slack;
  };
  for (const Case& c : {Case{"lifted, tie taut", {0.2, 1.0, 0.5}, false},
                        Case{"pressed down, tie slack", {0.2, -1.0, 0.5}, true},
                        Case{"pressed down across, tie slack", {0.0, -0.1, 1.0}, true}}) {
    KELD loaded = doc;
    loaded.analysis.load_cases = {load_case({force(1, 2, 1.0e3, c.direction)})};
    const Eigen::VectorXd f = loads::assemble_load_vector_for_case(loaded, 1, {});
    const Eigen::VectorXd u_engaged = solve(system, f);
    assembly::ActiveMap active = engaged;
    active[2] = !c.slack;
    const std::optional<Eigen::VectorXd> u = (*correction)->solve(system, active, u_engaged);
    ASSERT_TRUE(u.has_value()) << c.what;
    const Eigen::VectorXd reference = solve(system_of(loaded, active), f);
    const double largest = reference.cwiseAbs().maxCoeff();
    ASSERT_GT(largest, 0.0) << c.what;
    EXPECT_LE((*u - reference).cwiseAbs().maxCoeff(), 1e-9 * largest) << c.what;
  }
}

// A slack rod that alone held a bay leaves the operator nearly singular: the
// correction declines and the caller factorises. So does a set that
// switches off a member the correction has no column for.
TEST(SlackCorrection, DeclinesSetsItCannotSolveWell) {
  KELD pinned_bay = document({node(1, 0, 0, 0), node(2, 4, 0, 0), node(3, 0, 3, 0), node(4, 4, 3, 0)},
                             {member(1, 1, 3, MemberType::Truss), member(2, 2, 4, MemberType::Truss),
                              member(3, 3, 4, MemberType::Truss), member(5, 1, 4, MemberType::Tension)});
  NodalSupport pin;
  pin.id = 1;
  pin.rx = pin.ry = pin.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  pinned_bay.model.nodal_supports = {pin};
  pinned_bay.model.nodes[0].nodal_support = 1;
  pinned_bay.model.nodes[1].nodal_support = 1;
  pinned_bay.analysis.load_cases = {load_case({force(1, 3, 1.0e4, {-1.0, 0.0, 0.0})})};
  const assembly::ActiveMap engaged = all_engaged(pinned_bay);
  const constraints::SupportedSystem system = system_of(pinned_bay, engaged);
  auto correction = SlackCorrection::prepare(pinned_bay, system, engaged, kNoLimit);
  ASSERT_TRUE(correction.has_value() && correction->has_value());
  const Eigen::VectorXd u_engaged = solve(system, loads::assemble_load_vector_for_case(pinned_bay, 1, {}));
  assembly::ActiveMap slack = engaged;
  slack[5] = false;
  EXPECT_FALSE((*correction)->solve(system, slack, u_engaged).has_value());

  assembly::ActiveMap unknown = engaged;
  unknown[3] = false;
  EXPECT_FALSE((*correction)->solve(system, unknown, u_engaged).has_value());
  EXPECT_TRUE((*correction)->solve(system, engaged, u_engaged).has_value());
}

// No correction for a model without ties or struts, nor for columns over
// the budget.
TEST(SlackCorrection, NotPreparedWithoutRodsOrOverBudget) {
  const KELD doc = braced_frame();
  const assembly::ActiveMap engaged = all_engaged(doc);
  const constraints::SupportedSystem system = system_of(doc, engaged);
  const std::size_t one_column = system.number_of_dofs() * sizeof(double);
  auto over = SlackCorrection::prepare(doc, system, engaged, 8 * one_column - 1);
  ASSERT_TRUE(over.has_value()) << over.error();
  EXPECT_FALSE(over->has_value());
  auto fits = SlackCorrection::prepare(doc, system, engaged, 8 * one_column);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_TRUE(fits->has_value());

  KELD unbraced = doc;
  std::erase_if(unbraced.model.members, [](const Member& m) { return m.member_type == MemberType::Tension; });
  const constraints::SupportedSystem plain = system_of(unbraced, {});
  auto none = SlackCorrection::prepare(unbraced, plain, {}, kNoLimit);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
}

}  // namespace slack_correction_test
}  // namespace keld::active_set
