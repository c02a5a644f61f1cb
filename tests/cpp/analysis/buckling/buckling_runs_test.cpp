// Linear buckling of columns with known Euler loads, the effective lengths
// derived from their modes, the warnings, the reference list and the runs of
// several references.
#include "analysis/buckling/buckling_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/buckling_models.h"

namespace keld::buckling {
namespace buckling_runs_test {

using test::column;
using test::euler_load;
using test::kColumnLength;
using test::kColumnLoad;

constexpr std::string_view kNoPositive =
    "Buckling analysis found no positive critical load factor. The reference load may place all members in "
    "tension, or more modes are needed.";

BucklingAnalysisSettings case_settings(std::uint32_t modes = 1) { return test::buckling_of(LoadCaseRef{1}, modes); }

double relative(double value, double expected) { return std::abs(value - expected) / std::abs(expected); }

struct EulerCase {
  const char* name;
  test::Fixity base;
  test::Fixity top;
  double factor;            // P_cr = factor · π² E I / L²
  double effective_length;  // L_cr / L
  std::uint32_t elements;
  double tolerance;  // on α_cr, relative
};

// The consistent geometric stiffness of cubic elements converges from above
// with the fourth power of the element length: within 1 % on four elements
// and 0.1 % on eight for these end conditions.
TEST(BucklingRuns, ColumnsReachTheirEulerLoadsAndEffectiveLengths) {
  const EulerCase cases[] = {
      {"pinned-pinned", test::kPinnedBase, test::kPinnedTop, 1.0, 1.0, 4, 1e-2},
      {"pinned-pinned", test::kPinnedBase, test::kPinnedTop, 1.0, 1.0, 8, 1e-3},
      {"cantilever", test::kClamped, test::kFreeTop, 0.25, 2.0, 4, 1e-2},
      {"cantilever", test::kClamped, test::kFreeTop, 0.25, 2.0, 8, 1e-3},
      {"fixed-fixed", test::kClamped, test::kClampedTop, 4.0, 0.5, 4, 1e-2},
      {"fixed-fixed", test::kClamped, test::kClampedTop, 4.0, 0.5, 8, 1e-3},
      {"fixed-pinned", test::kClamped, test::kPinnedTop, 2.0457, 0.69916, 4, 1e-2},
      {"fixed-pinned", test::kClamped, test::kPinnedTop, 2.0457, 0.69916, 8, 1e-3},
  };
  for (const EulerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.elements << " elements");
    const KELD doc = column(c.elements, c.base, c.top);
    BucklingAnalysisSettings settings = case_settings();
    settings.member_effective_lengths = true;
    const auto outcome = solve_buckling_runs(doc, settings);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->buckling);
    EXPECT_FALSE(outcome->buckling_runs);
    const BucklingResults& r = *outcome->buckling;
    ASSERT_EQ(r.modes.size(), 1u);
    const double expected = c.factor * euler_load() / kColumnLoad;
    const double alpha = r.modes[0].critical_load_factor;
    EXPECT_LT(relative(alpha, expected), c.tolerance) << alpha << " vs " << expected;
    EXPECT_GE(alpha, expected * (1.0 - 1e-6)) << "cubic elements approach the critical load from above";
    EXPECT_EQ(r.modes[0].mode, 1u);
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_TRUE(r.modes[0].participation_by_member_set);
    EXPECT_NEAR(r.modes[0].participation_by_member_set->at(1), 1.0, 1e-12);

    ASSERT_TRUE(r.member_effective_lengths);
    ASSERT_EQ(r.member_effective_lengths->size(), c.elements);
    for (const MemberEffectiveLengths& m : *r.member_effective_lengths) {
      SCOPED_TRACE(testing::Message() << "member " << m.member_id);
      ASSERT_TRUE(m.about_z) << "weak-axis buckling";
      EXPECT_EQ(m.about_z->mode, 1u);
      EXPECT_EQ(m.about_z->critical_load_factor, alpha);
      EXPECT_NEAR(m.about_z->axial_force, kColumnLoad, 1e-6 * kColumnLoad);
      // L_cr = π √(E I / (α N)) ∝ α^(-1/2): half the tolerance of α.
      EXPECT_LT(relative(m.about_z->effective_length, c.effective_length * kColumnLength), c.tolerance / 2 + 1e-4);
      EXPECT_FALSE(m.about_y) << "the one mode kept bends about z";
    }
  }
}

// Both ends of the one element are held across: its mode turns them in
// place about X (θ₁ = −θ₂), without a nodal translation to scale by (the
// top's slide along Y is round-off, which made rotations of 1e22), so it is
// scaled to a unit rotation and says so.
TEST(BucklingRuns, SingleElementOverstatesTheEulerLoadAndSaysSo) {
  const KELD doc = column(1, test::kPinnedBase, test::kPinnedTop);
  const auto r = solve_buckling_for_reference(doc, case_settings(), LoadCaseRef{1});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->modes.size(), 1u);
  // One cubic element: 12 E I / L² instead of π² E I / L².
  const double expected = 12.0 * test::kE * test::kIz / (kColumnLength * kColumnLength) / kColumnLoad;
  EXPECT_NEAR(r->modes[0].critical_load_factor, expected, 1e-6 * expected);
  const NodeDisplacement& base = r->modes[0].displacements.at(1);
  const NodeDisplacement& top = r->modes[0].displacements.at(2);
  EXPECT_EQ(std::abs(base.rx), 1.0);
  EXPECT_NEAR(top.rx, -base.rx, 1e-9);
  for (const double t : {base.dx, base.dy, base.dz, top.dx, top.dy, top.dz}) {
    EXPECT_LE(std::abs(t), 1e-9 * kColumnLength);
  }
  ASSERT_EQ(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[1].code, "modes_scaled_by_rotation");
  EXPECT_EQ(r->warnings[1].message.substr(0, 40), "Buckling analysis: in mode(s) 1 the node");
  EXPECT_EQ(r->warnings[0].code, "buckling_unrefined_mesh");
  EXPECT_EQ(r->warnings[0].message,
            "α_cr was computed with a single element spanning 1 compressed member(s) (member 1): a buckling "
            "half-wave cannot form on one cubic element, which overstates α_cr by about 21 % and is "
            "unconservative. Split those members into at least 4 elements for a converged value (2 already gets "
            "within 1 %). Every other result here is mesh-independent for a straight member; this one is not.");
  EXPECT_FALSE(r->member_effective_lengths) << "not asked for";
  EXPECT_FALSE(r->linearized_support_stiffness) << "no spring";
  EXPECT_FALSE(r->linearized_hinge_stiffness) << "no curve hinge";
}

// The warning is about a cubic element too coarse for a half-wave: a bar
// that carries axial force only has none, however it is meshed. The
// eight-element column leans on one compressed prop from its top to a
// clamped foot 2 m aside.
TEST(BucklingRuns, UnrefinedMeshCountsBeamsNotBars) {
  const struct {
    MemberType prop;
    std::size_t warnings;
  } cases[] = {{MemberType::Normal, 1}, {MemberType::Truss, 0}, {MemberType::Compression, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << to_string(c.prop));
    KELD doc = column(8, test::kClamped, test::kFreeTop);
    doc.model.nodes.push_back(test::node(10, 2.0, 0.0));
    doc.model.nodes.back().nodal_support = 3;
    doc.model.nodal_supports.push_back(test::support(3, test::kClamped));
    doc.model.members.push_back(test::member(9, 10, 9, c.prop));
    const auto r = solve_buckling_for_reference(doc, case_settings(), LoadCaseRef{1});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->warnings.size(), c.warnings);
    if (c.warnings == 1) {
      EXPECT_EQ(r->warnings[0].code, "buckling_unrefined_mesh");
      EXPECT_NE(r->warnings[0].message.find("spanning 1 compressed member(s) (member 9):"), std::string::npos);
    }
  }
}

// The warning names the members it is about, a bounded number of them.
TEST(BucklingRuns, UnrefinedMeshNamesItsMembers) {
  EXPECT_FALSE(unrefined_mesh_warning({}));
  const struct {
    std::vector<std::uint32_t> ids;
    std::string named;
  } cases[] = {
      {{3}, "1 compressed member(s) (member 3):"},
      {{3, 7}, "2 compressed member(s) (members 3, 7):"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "10 compressed member(s) (members 1, 2, 3, 4, 5, 6, 7, 8, 9, 10):"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       "12 compressed member(s) (members 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more):"},
  };
  for (const auto& c : cases) {
    const std::optional<SolverMessage> w = unrefined_mesh_warning(c.ids);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->code, "buckling_unrefined_mesh");
    EXPECT_EQ(w->message, "α_cr was computed with a single element spanning " + c.named +
                              " a buckling half-wave cannot form on one cubic element, which overstates α_cr by "
                              "about 21 % and is unconservative. Split those members into at least 4 elements for "
                              "a converged value (2 already gets within 1 %). Every other result here is "
                              "mesh-independent for a straight member; this one is not.");
  }
}

TEST(BucklingRuns, ModesAscendAndNumModesZeroKeepsOne) {
  KELD doc = column(8, test::kPinnedBase, test::kPinnedTop);
  // A later set listing member 1 again: the member counts toward set 1 only.
  MemberSet again;
  again.id = 2;
  again.member_ids = {1};
  doc.model.member_sets.push_back(again);
  const auto three = solve_buckling_for_reference(doc, case_settings(3), LoadCaseRef{1});
  ASSERT_TRUE(three) << three.error();
  ASSERT_EQ(three->modes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(three->modes[i].mode, i + 1);
  EXPECT_LE(three->modes[0].critical_load_factor, three->modes[1].critical_load_factor);
  EXPECT_LE(three->modes[1].critical_load_factor, three->modes[2].critical_load_factor);
  // The second weak-axis mode of a pinned column: two half-waves, 4 P_E.
  const double second = 4.0 * euler_load() / kColumnLoad;
  const bool found = std::ranges::any_of(three->modes, [&](const BucklingMode& m) {
    return relative(m.critical_load_factor, second) < 1e-2;
  });
  EXPECT_TRUE(found);
  // Mode shapes are scaled to a largest nodal translation of 1.
  double largest = 0.0;
  for (const auto& [id, d] : three->modes[0].displacements) {
    largest = std::max({largest, std::abs(d.dx), std::abs(d.dy), std::abs(d.dz)});
  }
  EXPECT_NEAR(largest, 1.0, 1e-12);

  for (const BucklingMode& m : three->modes) {
    EXPECT_EQ(m.participation_by_member_set, (std::map<std::uint32_t, double>{{1, 1.0}}));
  }

  const auto one = solve_buckling_for_reference(doc, case_settings(0), LoadCaseRef{1});
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->modes.size(), 1u);
  EXPECT_NEAR(one->modes[0].critical_load_factor, three->modes[0].critical_load_factor,
              1e-6 * three->modes[0].critical_load_factor);
}

// A rigid arm sticking out from the top of a single-element column, held
// exactly under LinearMpc: the warnings of the analysis, and no word of
// stand-ins.
TEST(BucklingRuns, RigidLinkHeldExactlyWarnsOnlyOfTheMesh) {
  KELD doc = column(1, test::kPinnedBase, test::kPinnedTop);
  doc.model.nodes.push_back(test::node(3, 1.0, kColumnLength));
  doc.model.members.push_back(test::member(2, 2, 3, MemberType::Rigid));
  const double expected = 12.0 * test::kE * test::kIz / (kColumnLength * kColumnLength) / kColumnLoad;
  // The column turns about X and the link, along X, turns with it in
  // torsion: no node translates, and the mode is scaled by its rotation.
  const std::vector<std::string> codes = {"buckling_unrefined_mesh", "modes_scaled_by_rotation"};
  auto codes_of = [](const BucklingResults& r) {
    std::vector<std::string> out;
    for (const SolverMessage& m : r.warnings) out.push_back(m.code);
    return out;
  };

  const auto runs = solve_buckling_runs(doc, case_settings());
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_TRUE(runs->buckling);
  EXPECT_EQ(codes_of(*runs->buckling), codes);
  EXPECT_LT(relative(runs->buckling->modes.at(0).critical_load_factor, expected), 1e-3);

  const auto one = solve_buckling_for_reference(doc, case_settings(), LoadCaseRef{1});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(codes_of(*one), codes);

  BucklingAnalysisSettings two = case_settings();
  two.references = std::vector<EigenLoadRef>{LoadCaseRef{1}, LoadCaseRef{1}};
  const auto both = solve_buckling_runs(doc, two);
  ASSERT_TRUE(both) << both.error();
  ASSERT_TRUE(both->buckling_runs);
  for (const BucklingRun& run : *both->buckling_runs) {
    ASSERT_TRUE(run.results);
    EXPECT_EQ(codes_of(*run.results), codes);
  }
  EXPECT_EQ(codes_of(*both->buckling), codes);

  // An eigen iteration cut short is reported, after the mesh warning; its
  // values still come back.
  BucklingAnalysisSettings short_run = case_settings();
  short_run.max_iterations = 1;
  short_run.tolerance = -1.0;  // never met
  const auto cut = solve_buckling_runs(doc, short_run);
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_TRUE(cut->buckling);
  EXPECT_EQ(codes_of(*cut->buckling),
            (std::vector<std::string>{"buckling_unrefined_mesh", "eigen_not_converged", "modes_scaled_by_rotation"}));
  EXPECT_EQ(cut->buckling->warnings[1].message,
            "Buckling analysis: the eigen iteration did not converge within 1 iterations (tolerance -1); the values "
            "and shapes of the last iteration are reported and may be inaccurate.");
  EXPECT_EQ(cut->buckling->modes.size(), 1u);
}

TEST(BucklingRuns, TensionOnlyReferenceHasNoPositiveFactor) {
  KELD doc = column(4, test::kPinnedBase, test::kPinnedTop);
  doc.analysis.load_cases[0].nodal_loads[0].direction = {0.0, 1.0, 0.0};
  const auto outcome = solve_buckling_runs(doc, case_settings());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kNoPositive);
}

TEST(BucklingRuns, PlateWarningNamesTheCount) {
  EXPECT_FALSE(plates_ignored_warning(0));
  const auto w = plates_ignored_warning(3);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->code, "buckling_plates_ignored");
  EXPECT_EQ(w->message,
            "Geometric stiffness is assembled from members only: 3 plate element(s) contribute no buckling "
            "stiffness. α_cr covers the frame alone and is unconservative if plate stability governs.");
}

TEST(BucklingRuns, ParticipationCountsTheFirstSetAndNormalisesByAllMembers) {
  const std::vector<Member> members = {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 3, 4),
                                       test::member(4, 4, 5)};
  // Member 1 in set 5, member 2 in set 7; member 3 has no record; member 4
  // is in no set and counts in the total only.
  const MemberSetMap sets = {{1, 5}, {2, 7}};
  const std::vector<std::optional<double>> quads = {-1.0, 2.0, std::nullopt, 1.0};
  const std::map<std::uint32_t, double> part = participation_by_member_set(members, quads, sets);
  EXPECT_EQ(part, (std::map<std::uint32_t, double>{{5, 0.25}, {7, 0.5}}));
  EXPECT_TRUE(participation_by_member_set(members, quads, MemberSetMap{}).empty());
}

TEST(BucklingReferenceList, SettingsChooseTheReferences) {
  KELD doc = column(2, test::kPinnedBase, test::kPinnedTop);
  BucklingAnalysisSettings s;
  auto refs = buckling_reference_list(doc, s);
  ASSERT_FALSE(refs);
  EXPECT_EQ(refs.error(),
            "Buckling analysis needs a reference load: set `reference`, a non-empty `references` list, or "
            "`all_combinations: true`.");

  s.all_combinations = true;
  refs = buckling_reference_list(doc, s);
  ASSERT_FALSE(refs);
  EXPECT_EQ(refs.error(), "Buckling analysis requested all_combinations but the model has no load combinations.");

  doc.analysis.load_combinations = {test::combination(9, "C9", {{1, 1.0}}), test::combination(4, "C4", {{1, 2.0}})};
  refs = buckling_reference_list(doc, s);
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, (std::vector<EigenLoadRef>{LoadCombinationRef{9}, LoadCombinationRef{4}}));

  s.all_combinations = false;  // counts as absent
  s.reference = LoadCaseRef{1};
  s.references = std::vector<EigenLoadRef>{};
  refs = buckling_reference_list(doc, s);
  ASSERT_FALSE(refs);
  EXPECT_EQ(refs.error(),
            "Buckling settings contain an empty `references` list; provide at least one reference or omit the "
            "field.");

  s.references = std::vector<EigenLoadRef>{LoadCombinationRef{4}, LoadCaseRef{1}};
  refs = buckling_reference_list(doc, s);
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, (std::vector<EigenLoadRef>{LoadCombinationRef{4}, LoadCaseRef{1}}));

  s.references.reset();
  refs = buckling_reference_list(doc, s);
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, (std::vector<EigenLoadRef>{LoadCaseRef{1}}));
}

// Six load cases, case i pressing with i times the load: α falls as 1 / i.
KELD six_case_column() {
  KELD doc = column(4, test::kPinnedBase, test::kPinnedTop);
  std::vector<LoadCase> cases;
  for (std::uint32_t i = 1; i <= 6; ++i) {
    cases.push_back(test::load_case(i, "P" + std::to_string(i),
                                    {test::force(1, 5, i * kColumnLoad, {0.0, -1.0, 0.0})}));
  }
  doc.analysis.load_cases = std::move(cases);
  return doc;
}

TEST(BucklingRuns, SixReferencesComeOutInOrder) {
  const KELD doc = six_case_column();
  BucklingAnalysisSettings s;
  s.num_modes = 1;
  s.references = std::vector<EigenLoadRef>{};
  for (std::uint32_t i = 6; i >= 1; --i) s.references->push_back(LoadCaseRef{i});
  const auto outcome = solve_buckling_runs(doc, s);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(outcome->buckling_runs);
  const std::vector<BucklingRun>& runs = *outcome->buckling_runs;
  ASSERT_EQ(runs.size(), 6u);
  const double alpha_1 = euler_load() / kColumnLoad;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::uint32_t id = 6 - static_cast<std::uint32_t>(k);
    SCOPED_TRACE(id);
    EXPECT_EQ(runs[k].reference, EigenLoadRef(LoadCaseRef{id}));
    ASSERT_TRUE(runs[k].results);
    EXPECT_FALSE(runs[k].error);
    EXPECT_EQ(runs[k].results->reference, EigenLoadRef(LoadCaseRef{id}));
    EXPECT_LT(relative(runs[k].results->modes.at(0).critical_load_factor, alpha_1 / id), 1e-2);
  }
  ASSERT_TRUE(outcome->buckling);
  EXPECT_EQ(*outcome->buckling, *runs[0].results);
}

TEST(BucklingRuns, FailingReferences) {
  const KELD doc = six_case_column();
  // Load case 99 does not exist.
  const auto alone = solve_buckling_for_reference(doc, case_settings(), LoadCaseRef{99});
  ASSERT_FALSE(alone);
  ASSERT_FALSE(alone.error().empty());

  // One reference: its failure is the call's.
  const auto single = solve_buckling_runs(doc, test::buckling_of(LoadCaseRef{99}));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error(), alone.error());

  // Two, the first failing: the second's results stand for the analysis.
  BucklingAnalysisSettings s;
  s.num_modes = 1;
  s.references = std::vector<EigenLoadRef>{LoadCaseRef{99}, LoadCaseRef{2}};
  const auto two = solve_buckling_runs(doc, s);
  ASSERT_TRUE(two) << two.error();
  ASSERT_TRUE(two->buckling_runs);
  ASSERT_EQ(two->buckling_runs->size(), 2u);
  const BucklingRun& failed = (*two->buckling_runs)[0];
  EXPECT_EQ(failed.reference, EigenLoadRef(LoadCaseRef{99}));
  EXPECT_FALSE(failed.results);
  EXPECT_EQ(failed.error, alone.error());
  const BucklingRun& solved = (*two->buckling_runs)[1];
  ASSERT_TRUE(solved.results);
  EXPECT_FALSE(solved.error);
  ASSERT_TRUE(two->buckling);
  EXPECT_EQ(*two->buckling, *solved.results);

  // Every reference failing.
  s.references = std::vector<EigenLoadRef>{LoadCaseRef{99}, LoadCaseRef{98}};
  const auto none = solve_buckling_runs(doc, s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "All 2 buckling references failed; first error: " + alone.error());
}

}  // namespace buckling_runs_test
}  // namespace keld::buckling
