// Engagement of ties and struts: the switching pass with its exact tolerance
// boundaries and events, the final sign check, the trial map.
#include "analysis/active_set/active_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "functions/diagnostics/diagnostics.h"
#include "support/builders.h"
#include "support/event_capture.h"

namespace keld::active_set {
namespace active_set_test {

using Type = MemberType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// axial_slack 1 N: tolerance 0.5, buffer 5, final slack 1.
constexpr double kSlack = 1.0;
constexpr double kTol = 0.5;
constexpr double kBuffer = 5.0;

struct Bar {
  Type type;
  std::optional<double> pretension = std::nullopt;
};

// Member i (id i + 1) runs from node 2i + 1 at (0, i, 0) to node 2i + 2 at
// (1, i, 0), on a section and material with E A = 1: its axial force is
// exactly UX of its end node (plus its pretension) when its start stays put.
KELD bars(const std::vector<Bar>& kinds) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i < kinds.size(); ++i) {
    nodes.push_back(test::node(2 * i + 1, 0.0, i));
    nodes.push_back(test::node(2 * i + 2, 1.0, i));
    members.push_back(test::member(i + 1, 2 * i + 1, 2 * i + 2, kinds[i].type));
    members.back().pretension = kinds[i].pretension;
  }
  KELD doc = test::document(std::move(nodes), std::move(members));
  doc.model.materials[0].e_mod = 1.0;
  doc.model.sections[0].area = 1.0;
  doc.analysis.options.axial_slack = kSlack;
  return doc;
}

// The displacement that gives member i the elongation n[i].
Eigen::VectorXd elongations(const KELD& doc, const std::vector<double>& n) {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  for (std::size_t i = 0; i < n.size(); ++i) u[static_cast<Eigen::Index>(7 * (2 * i + 1))] = n[i];
  return u;
}

std::string decision(std::uint32_t id, std::string_view kind, double n, bool was, bool now, std::string_view reason,
                     double buffer) {
  return diagnostics::to_json_line(diagnostics::ActiveDecision{id, kind, n, was, now, reason, kTol, buffer});
}

std::string summary(std::uint64_t ties_on, std::uint64_t ties_off, std::uint64_t struts_on, std::uint64_t struts_off) {
  return diagnostics::to_json_line(diagnostics::ActiveMapSummary{ties_on, ties_off, struts_on, struts_off});
}

bool update(const KELD& doc, const Eigen::VectorXd& u, assembly::ActiveMap& active, bool reactivate) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  return update_active_set(doc, u, active, context.materials_by_id, context.sections_by_id,
                           axial_slack_tolerance(doc), reactivate);
}

TEST(ActiveSet, TolerancesFollowTheAxialSlack) {
  KELD doc = bars({});
  doc.analysis.options.axial_slack = 0.002;
  EXPECT_EQ(final_sign_slack(doc), 0.002);
  EXPECT_EQ(axial_slack_tolerance(doc), 0.001);
  EXPECT_DOUBLE_EQ(axial_reactivation_buffer(doc), 0.01);
}

TEST(ActiveSet, InitialMapEngagesEveryTieAndStrut) {
  const KELD doc = bars({{Type::Tension}, {Type::Truss}, {Type::Compression, 2.0}, {Type::Normal}});
  const assembly::ActiveMap active = init_active_map_tie_comp(doc);
  EXPECT_EQ(active, (assembly::ActiveMap{{1, true}, {3, true}}));
}

// One pass over every rule, each member one case: the map afterwards, the
// decisions in member order and the summary.
TEST(ActiveSet, SwitchingPassDecidesAtTheExactBoundaries) {
  struct Case {
    Bar bar;
    std::optional<bool> entry;  // none: no map entry (counts as engaged)
    double n;                   // elongation; N adds the pretension
    bool engaged_after;
  };
  const double below_tol = std::nextafter(-kTol, -kInf);
  const double above_tol = std::nextafter(kTol, kInf);
  const std::vector<Case> cases = {
      {{Type::Tension}, true, -kTol, true},                        // 1: exactly -tol stays
      {{Type::Tension}, true, below_tol, false},                   // 2: off
      {{Type::Compression}, std::nullopt, kTol, true},             // 3: exactly +tol stays
      {{Type::Compression}, true, above_tol, false},               // 4: off
      {{Type::Tension}, false, kBuffer, true},                     // 5: exactly the buffer: on
      {{Type::Tension}, false, std::nextafter(kBuffer, 0.0), false},  // 6: stays off
      {{Type::Compression}, false, -kBuffer, true},                // 7: exactly -buffer: on
      {{Type::Tension}, true, kNaN, false},                        // 8: NaN switches off
      {{Type::Compression}, false, kNaN, false},                   // 9: NaN never switches on
      {{Type::Tension, 2.0}, true, -100.0, true},                  // 10: pretensioned: untouched, uncounted
      {{Type::Tension, 0.0}, true, -100.0, false},                 // 11: zero pretension is none
      {{Type::Normal}, std::nullopt, -100.0, true},                // 12: not a tie or strut
  };
  std::vector<Bar> kinds;
  std::vector<double> n;
  assembly::ActiveMap active;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    kinds.push_back(cases[i].bar);
    n.push_back(cases[i].n);
    if (cases[i].entry) active[static_cast<std::uint32_t>(i + 1)] = *cases[i].entry;
  }
  const KELD doc = bars(kinds);
  const test::EventCapture events;
  EXPECT_TRUE(update(doc, elongations(doc, n), active, true));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    const bool engaged = !active.contains(id) || active.at(id);
    EXPECT_EQ(engaged, cases[i].engaged_after) << "member " << id;
  }
  EXPECT_FALSE(active.contains(3));  // kept engaged without an entry
  EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                decision(2, "Tension", below_tol, true, false, "n < -tol → OFF", kBuffer),
                                decision(4, "Compression", above_tol, true, false, "n > +tol → OFF", kBuffer),
                                decision(5, "Tension", kBuffer, false, true, "n ≥ reactivate_buffer → ON", kBuffer),
                                decision(7, "Compression", -kBuffer, false, true, "n ≤ -reactivate_buffer → ON",
                                         kBuffer),
                                decision(8, "Tension", kNaN, true, false, "n < -tol → OFF", kBuffer),
                                decision(11, "Tension", -100.0, true, false, "n < -tol → OFF", kBuffer),
                                summary(2, 4, 2, 2),
                            }));
  // The line itself, byte for byte, for one decision.
  EXPECT_EQ(events.lines()[4],
            R"({"type":"ActiveDecision","member_id":8,"member_kind":"Tension","axial_force":null,"was_active":true,"now_active":false,"reason":"n < -tol → OFF","tol":0.5,"reactivation_buffer":5.0})");
}

TEST(ActiveSet, WithoutReactivationNothingSwitchesOnAndTheBufferIsNull) {
  const KELD doc = bars({{Type::Tension}, {Type::Compression}, {Type::Tension}});
  assembly::ActiveMap active{{1, false}, {2, false}, {3, true}};
  const test::EventCapture events;
  EXPECT_TRUE(update(doc, elongations(doc, {1e9, -1e9, -1.0}), active, false));
  EXPECT_EQ(active, (assembly::ActiveMap{{1, false}, {2, false}, {3, false}}));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                decision(3, "Tension", -1.0, true, false, "n < -tol → OFF", kInf),
                                summary(0, 2, 0, 1),
                            }));
  EXPECT_NE(events.lines()[0].find(R"("reactivation_buffer":null})"), std::string::npos);
}

TEST(ActiveSet, ModelWithoutTiesOrStruts) {
  const KELD doc = bars({{Type::Normal}, {Type::Truss}});
  const Eigen::VectorXd u = elongations(doc, {-5.0, -5.0});
  assembly::ActiveMap active;
  const test::EventCapture events;
  EXPECT_FALSE(update(doc, u, active, true));
  EXPECT_EQ(events.lines(), std::vector<std::string>{summary(0, 0, 0, 0)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  EXPECT_FALSE(finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id));
  EXPECT_TRUE(active.empty());
  EXPECT_TRUE(active_map_from_trial_displacement(doc, u).empty());
}

// Many members take the pool's parallel path; decisions and events still
// come in member order.
TEST(ActiveSet, ParallelForcesKeepMemberOrder) {
  constexpr std::size_t kCount = 600;
  std::vector<Bar> kinds(kCount, Bar{Type::Tension});
  std::vector<double> n(kCount);
  for (std::size_t i = 0; i < kCount; ++i) n[i] = (i % 3 == 0) ? -1.0 - static_cast<double>(i) : 1.0;
  const KELD doc = bars(kinds);
  assembly::ActiveMap active = init_active_map_tie_comp(doc);
  const test::EventCapture events;
  EXPECT_TRUE(update(doc, elongations(doc, n), active, true));
  const std::vector<std::string> lines = events.lines();
  ASSERT_EQ(lines.size(), kCount / 3 + 1);
  for (std::size_t k = 0; k < kCount / 3; ++k) {
    const std::size_t i = 3 * k;
    EXPECT_EQ(lines[k], decision(static_cast<std::uint32_t>(i + 1), "Tension", n[i], true, false, "n < -tol → OFF",
                                 kBuffer));
  }
  EXPECT_EQ(lines.back(), summary(2 * kCount / 3, kCount / 3, 0, 0));
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(active.at(static_cast<std::uint32_t>(i + 1)), i % 3 != 0);
}

TEST(ActiveSet, FinalSignCheckOnlySwitchesOff) {
  const KELD doc = bars({{Type::Tension},        // 1: exactly -slack stays
                         {Type::Tension},        // 2: below -slack: off
                         {Type::Compression},    // 3: above +slack: off, no entry before
                         {Type::Tension},        // 4: disengaged, large tension: stays off
                         {Type::Compression},    // 5: NaN: unchanged
                         {Type::Tension, -3.0},  // 6: pretensioned: untouched
                         {Type::Compression}});  // 7: between tol and slack: stays
  assembly::ActiveMap active{{1, true}, {2, true}, {4, false}, {5, true}, {6, true}, {7, true}};
  const Eigen::VectorXd u =
      elongations(doc, {-kSlack, std::nextafter(-kSlack, -kInf), std::nextafter(kSlack, kInf), 1e9, kNaN, -50.0, 0.75});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const test::EventCapture events;
  EXPECT_TRUE(finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id));
  EXPECT_EQ(active, (assembly::ActiveMap{{1, true}, {2, false}, {3, false}, {4, false}, {5, true}, {6, true}, {7, true}}));
  EXPECT_TRUE(events.lines().empty());
  // Nothing left to switch: a second check reports no change.
  EXPECT_FALSE(finalize_tie_strut_consistency(doc, u, active, context.materials_by_id, context.sections_by_id));
}

TEST(ActiveSet, TrialMapFromADisplacement) {
  const KELD doc = bars({{Type::Tension},             // 1
                         {Type::Compression},         // 2
                         {Type::Tension, 2.0},        // 3: N = 2
                         {Type::Compression, 2.0},    // 4: N = 2 > tol
                         {Type::Tension},             // 5: NaN
                         {Type::Normal}});            // 6: no entry
  const Eigen::VectorXd zero = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  EXPECT_EQ(active_map_from_trial_displacement(doc, zero),
            (assembly::ActiveMap{{1, true}, {2, true}, {3, true}, {4, false}, {5, true}}));

  const Eigen::VectorXd u = elongations(doc, {-kTol, kTol, -2.6, -2.0, kNaN, 0.0});
  EXPECT_EQ(active_map_from_trial_displacement(doc, u),
            (assembly::ActiveMap{{1, true}, {2, true}, {3, false}, {4, true}, {5, false}}));
  const Eigen::VectorXd past =
      elongations(doc, {std::nextafter(-kTol, -kInf), std::nextafter(kTol, kInf), 0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(active_map_from_trial_displacement(doc, past),
            (assembly::ActiveMap{{1, false}, {2, false}, {3, true}, {4, false}, {5, true}}));
}

// A steel strut on a skew axis, numbered end to start, so that the force
// comes from the right DOFs and the right direction: N = E A / L · δ for an
// end displacement δ along the axis (start node held), checked on both
// sides of the tolerance.
TEST(ActiveSet, AxialForceOfASkewSteelMember) {
  KELD doc = test::document({test::node(1, 1.0, 2.0, 2.0), test::node(2), test::node(3, 5.0)},
                            {test::member(7, 2, 1, Type::Compression)});
  doc.analysis.options.axial_slack = 100.0;  // tol 50 N
  const double length = 3.0;                 // |(1, 2, 2)|
  const double k = test::kE * test::kA / length;
  const Eigen::Vector3d axis(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
  for (const double factor : {0.9, 1.1}) {
    const double delta = factor * 50.0 / k;
    Eigen::VectorXd u = Eigen::VectorXd::Zero(21);
    u.segment<3>(0) = delta * axis;           // node 1, the member's end
    u.segment<3>(14) = Eigen::Vector3d(7.0, -3.0, 1.0);  // node 3, not on the member
    const assembly::ActiveMap active = active_map_from_trial_displacement(doc, u);
    EXPECT_EQ(active.at(7), factor < 1.0) << factor;
  }
}

}  // namespace active_set_test
}  // namespace keld::active_set
