// First-order solves of cases and combinations through to stored results:
// the active set of ties and struts, batches on one factorisation, and the
// cached combination system with its fallback.
#include "analysis/first_order/first_order_solve.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/first_order/batched_solves.h"
#include "analysis/first_order/cached_combinations.h"
#include "analysis/loads/load_vectors.h"
#include "support/builders.h"

namespace keld::first_order {
namespace first_order_solve_test {

using test::document;
using test::kA;
using test::kE;
using test::member;
using test::node;

constexpr double kSpan = 4.0;    // m
constexpr double kHeight = 3.0;  // m
constexpr double kH = 1.0e4;     // N

NodalSupport pinned(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  s.rx = s.ry = s.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  return s;
}

using test::force;

LoadCase load_case(std::uint32_t id, std::string name, std::vector<NodalLoad> loads) {
  LoadCase lc;
  lc.id = id;
  lc.name = std::move(name);
  lc.nodal_loads = std::move(loads);
  return lc;
}

// A braced bay in the X–Y plane of pin-jointed bars: columns 1–3 and 2–4, a
// beam 3–4 and the diagonals 5 (1–4) and 6 (2–3) of type `brace`; pinned
// at 1 and 2, H along +X at 3. Node Z translations carry nothing and no
// load: they solve to zero.
KELD braced_bay(MemberType brace) {
  KELD doc = document({node(1, 0, 0, 0), node(2, kSpan, 0, 0), node(3, 0, kHeight, 0), node(4, kSpan, kHeight, 0)},
                      {member(1, 1, 3, MemberType::Truss), member(2, 2, 4, MemberType::Truss),
                       member(3, 3, 4, MemberType::Truss), member(5, 1, 4, brace), member(6, 2, 3, brace)});
  doc.model.nodal_supports = {pinned(1)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 1;
  doc.analysis.load_cases = {load_case(1, "H", {force(1, 3, kH, {1.0, 0.0, 0.0})})};
  return doc;
}

const double kDiagonal = std::hypot(kSpan, kHeight);

void expect_idle(const MemberResult& r) {
  for (const NodeForces* f : {&r.start_node_forces(), &r.end_node_forces(), &r.local_start_forces(),
                              &r.local_end_forces(), &r.maximums(), &r.minimums(), &r.local_maximums(),
                              &r.local_minimums()}) {
    EXPECT_EQ(*f, NodeForces{});
  }
  EXPECT_NE(r.local_displacement_start_node_block(), nullptr);
  EXPECT_NE(r.local_displacement_end_node_block(), nullptr);
}

// A tension-only X-brace: the compressed diagonal (6) switches off, the
// other carries H / cos θ; struts are the mirror image.
TEST(FirstOrderSolve, TensionAndCompressionOnlyBracing) {
  struct Case {
    MemberType brace;
    std::uint32_t working, idle;
    double axial;  // local end fx of the working diagonal
  };
  for (const Case c : {Case{MemberType::Tension, 5, 6, +kH * kDiagonal / kSpan},
                       Case{MemberType::Compression, 6, 5, -kH * kDiagonal / kSpan}}) {
    KELD doc = braced_bay(c.brace);
    const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
    const auto solved = solve_first_order(doc, {}, f, "H", ResultType::load_case(1));
    ASSERT_TRUE(solved.has_value()) << solved.error();
    const Results* result = &solved->result;
    EXPECT_NEAR(result->member_results.at(c.working).local_end_forces().fx, c.axial, 1e-6 * kH);
    expect_idle(result->member_results.at(c.idle));
    EXPECT_FALSE(solved->active.at(c.idle));
    EXPECT_TRUE(solved->active.at(c.working));
    // The result comes back named, and nothing is stored.
    EXPECT_EQ(result->name, "H");
    EXPECT_FALSE(doc.results.has_value());
    // The pinned supports take H back: Σ reactions along X = −H.
    double rx = 0.0;
    for (const auto& [id, reaction] : result->reaction_nodes) rx += reaction.nodal_forces.fx;
    EXPECT_NEAR(rx, -kH, 1e-6 * kH);
  }
}

// A simply supported beam of one member under q along −Y, solved and
// recovered: reactions qL/2, qL²/8 at mid-span, the internal-force series
// ending with the negated end forces, and the deflected shape with
// 5qL⁴/384EI at mid-span.
TEST(FirstOrderSolve, SimplySupportedBeamThroughToResults) {
  constexpr double kL = 6.0;
  constexpr double kQ = 2.0e3;
  KELD doc = document({node(1, 0, 0, 0), node(2, kL, 0, 0)}, {member(1, 1, 2)});
  NodalSupport pin;  // translations and torsion held; bending free
  pin.id = 1;
  pin.ry = pin.rz = SupportCondition{SupportConditionType::Free, {}, {}};
  NodalSupport roller = pin;
  roller.id = 2;
  roller.x = SupportCondition{SupportConditionType::Free, {}, {}};
  doc.model.nodal_supports = {pin, roller};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  DistributedLoad q;
  q.id = 1;
  q.member = 1;
  q.magnitude = q.end_magnitude = kQ;
  q.direction = {0.0, -1.0, 0.0};
  q.end_frac = 1.0;
  LoadCase lc = load_case(1, "q", {});
  lc.distributed_loads = {q};
  doc.analysis.load_cases = {lc};
  doc.analysis.options.include_member_deflected_shape = true;

  const auto result = solve_first_order_common(doc, {}, loads::assemble_load_vector_for_case(doc, 1, {}), "q",
                                               ResultType::load_case(1));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_NEAR(result->reaction_nodes.at(1).nodal_forces.fy, kQ * kL / 2.0, 1e-9 * kQ * kL);
  EXPECT_NEAR(result->reaction_nodes.at(2).nodal_forces.fy, kQ * kL / 2.0, 1e-9 * kQ * kL);
  const MemberResult& m = result->member_results.at(1);
  ASSERT_EQ(m.section_forces().size(), 3U);
  EXPECT_EQ(m.section_forces()[1].x_frac, 0.5);
  // Sagging: the start end force is +qL/2 along y (the support pushes up),
  // so mz at mid-span is −qL²/8 in the sign of the start forces.
  EXPECT_NEAR(m.section_forces()[1].forces.mz, -kQ * kL * kL / 8.0, 1e-9 * kQ * kL * kL);
  ASSERT_EQ(m.internal_force_series().size(), 5U);
  const std::vector<double> fractions{0.0, 0.25, 0.5, 0.75, 1.0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.internal_force_series()[i].x_frac, fractions[i]);
  EXPECT_EQ(m.internal_force_series().back().forces, m.local_end_forces().negated());
  ASSERT_EQ(m.member_displacements().size(), 11U);
  const double midspan = 5.0 * kQ * kL * kL * kL * kL / (384.0 * kE * test::kIz);
  EXPECT_EQ(m.member_displacements()[5].x_frac, 0.5);
  EXPECT_NEAR(m.member_displacements()[5].displacement.y, -midspan, 1e-6 * midspan);
  ASSERT_TRUE(m.member_displacement_peak().has_value());
  EXPECT_NEAR(m.member_displacement_peak()->x_frac, 0.5, 1e-6);
  EXPECT_NEAR(result->displacement_nodes.at(1).rz, -kQ * kL * kL * kL / (24.0 * kE * test::kIz), 1e-6 * midspan);
}

TEST(FirstOrderSolve, IterationLimitOfZeroFailsAtOnce) {
  KELD doc = braced_bay(MemberType::Tension);
  doc.analysis.options.max_iterations = 0;
  const auto result = solve_first_order_common(doc, {}, loads::assemble_load_vector_for_case(doc, 1, {}), "H",
                                               ResultType::load_case(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Active-set iteration did not converge within 0 iterations");
  EXPECT_FALSE(doc.results.has_value());
}

// The warm core from the exact solution and the final map: nothing to do,
// the same displacements, and the document untouched.
TEST(FirstOrderSolve, WarmCoreFromTheSolutionRepeatsIt) {
  KELD doc = braced_bay(MemberType::Tension);
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, 1, {});
  const auto cold = solve_first_order_warm_core(doc, {}, f, ResultType::load_case(1), std::nullopt, std::nullopt);
  ASSERT_TRUE(cold.has_value()) << cold.error();
  SolveTimes times;
  const auto warm = solve_first_order_warm_core(doc, {}, f, ResultType::load_case(1), cold->displacements,
                                                cold->active_map, &times);
  ASSERT_TRUE(warm.has_value()) << warm.error();
  EXPECT_EQ(times.iterations, 1);
  EXPECT_LE((warm->displacements - cold->displacements).norm(), 1e-12 * cold->displacements.norm());
  EXPECT_FALSE(doc.results.has_value());
}

// A propped portal of beams with two cases and 1.5·LC1 + 0.9·LC2: the
// combination's results are the same combination of the case results.
KELD portal() {
  KELD doc = document({node(1, 0, 0, 0), node(2, 0, kHeight, 0), node(3, kSpan, kHeight, 0), node(4, kSpan, 0, 0)},
                      {member(1, 1, 2), member(2, 2, 3), member(3, 3, 4)});
  NodalSupport fixed;
  fixed.id = 1;
  doc.model.nodal_supports = {fixed};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[3].nodal_support = 1;
  doc.analysis.load_cases = {load_case(1, "LC", {force(1, 2, kH, {1.0, 0.0, 0.0})}),
                             load_case(2, "LC", {force(2, 3, 2.0 * kH, {0.0, -1.0, 0.3})})};
  LoadCombination combo;
  combo.id = 7;
  combo.name = "ULS";
  combo.load_case_factors = {{1, 1.5}, {2, 0.9}};
  doc.analysis.load_combinations = {combo};
  return doc;
}

TEST(FirstOrderBatches, CombinationEqualsTheCombinedCasesAndNamesStayUnique) {
  KELD doc = portal();
  const std::vector<std::uint32_t> cases{1, 2};
  const std::vector<std::uint32_t> combos{7};
  solver_state::SolverState state;
  ASSERT_TRUE(solve_load_cases_batched_first_order(doc, state, cases).has_value());
  ASSERT_TRUE(solve_load_combinations_batched_first_order(doc, state, combos).has_value());
  const ResultsBundle& bundle = *doc.results;
  ASSERT_EQ(bundle.loadcases.count("LC"), 1U);
  ASSERT_EQ(bundle.loadcases.count("LC (2)"), 1U);
  const Results& lc1 = bundle.loadcases.at("LC");
  const Results& lc2 = bundle.loadcases.at("LC (2)");
  const Results& uls = bundle.loadcombinations.at("ULS");
  EXPECT_EQ(lc1.result_type, ResultType::load_case(1));
  EXPECT_EQ(lc2.result_type, ResultType::load_case(2));
  const auto combined = [](double a, double b) { return 1.5 * a + 0.9 * b; };
  // Three solves of one factorisation agree to its round-off, 1e-9 of each
  // quantity's scale: the combination's largest movement and turn, and its
  // load (2.1 H at most) with its moment over the span.
  double movement = 0.0;
  double turn = 0.0;
  for (const auto& [id, d] : uls.displacement_nodes) {
    movement = std::max(movement, std::hypot(d.dx, d.dy, d.dz));
    turn = std::max(turn, std::hypot(d.rx, d.ry, d.rz));
  }
  ASSERT_GT(movement, 0.0);
  ASSERT_GT(turn, 0.0);
  const double force = 2.1 * kH;
  const double moment = force * kSpan;
  for (const auto& [id, d] : uls.displacement_nodes) {
    EXPECT_NEAR(d.dx, combined(lc1.displacement_nodes.at(id).dx, lc2.displacement_nodes.at(id).dx), 1e-9 * movement);
    EXPECT_NEAR(d.ry, combined(lc1.displacement_nodes.at(id).ry, lc2.displacement_nodes.at(id).ry), 1e-9 * turn);
  }
  for (const auto& [id, r] : uls.reaction_nodes) {
    const NodeForces& a = lc1.reaction_nodes.at(id).nodal_forces;
    const NodeForces& b = lc2.reaction_nodes.at(id).nodal_forces;
    EXPECT_NEAR(r.nodal_forces.fy, combined(a.fy, b.fy), 1e-9 * force);
    EXPECT_NEAR(r.nodal_forces.mz, combined(a.mz, b.mz), 1e-9 * moment);
  }
  for (const auto& [id, m] : uls.member_results) {
    const MemberResult& a = lc1.member_results.at(id);
    const MemberResult& b = lc2.member_results.at(id);
    EXPECT_NEAR(m.local_start_forces().mz, combined(a.local_start_forces().mz, b.local_start_forces().mz),
                1e-9 * moment);
    EXPECT_NEAR(m.section_forces()[1].forces.my,
                combined(a.section_forces()[1].forces.my, b.section_forces()[1].forces.my), 1e-9 * moment);
  }

  // One case at a time stores the same name the same way.
  KELD single = portal();
  for (const std::uint32_t id : cases) {
    const auto r = solve_first_order_common(single, {}, loads::assemble_load_vector_for_case(single, id, {}), "LC",
                                            ResultType::load_case(id));
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  EXPECT_EQ(single.results->loadcases.count("LC (2)"), 1U);
  EXPECT_NEAR(single.results->loadcases.at("LC (2)").displacement_nodes.at(3).dy,
              lc2.displacement_nodes.at(3).dy, 1e-9 * std::abs(lc2.displacement_nodes.at(3).dy));
}

TEST(FirstOrderBatches, UnknownIdsAndSingularStructures) {
  KELD doc = portal();
  const std::vector<std::uint32_t> missing{1, 9};
  solver_state::SolverState state;
  const auto no_case = solve_load_cases_batched_first_order(doc, state, missing);
  ASSERT_FALSE(no_case.has_value());
  EXPECT_EQ(no_case.error(), "LoadCase 9 not found.");
  const auto no_combo = solve_load_combinations_batched_first_order(doc, {}, missing);
  ASSERT_FALSE(no_combo.has_value());
  EXPECT_EQ(no_combo.error(), "LoadCombination 1 not found.");
  EXPECT_FALSE(doc.results.has_value());

  // A loaded node that no member reaches: a mechanism under load.
  doc.model.nodes.push_back(node(5, 9.0, 0.0, 0.0));
  doc.analysis.load_cases[1].nodal_loads.push_back(force(3, 5, kH, {0.0, 1.0, 0.0}));
  const std::vector<std::uint32_t> cases{1, 2};
  const auto singular = solve_load_cases_batched_first_order(doc, state, cases);
  ASSERT_FALSE(singular.has_value());
  EXPECT_EQ(singular.error(), kBatchedCasesSingular);
  EXPECT_FALSE(doc.results.has_value());
}

// The cached system: a combination that keeps its tie in tension is one
// solve and equals the active-set solve; one that compresses it falls back
// and still switches it off, with the same displacements as the active-set
// solve that factorises each engaged set.
TEST(CachedCombinations, CachedSolveAndFallback) {
  KELD doc = braced_bay(MemberType::Tension);
  doc.analysis.load_cases.push_back(load_case(2, "V", {force(2, 4, kH, {0.0, -1.0, 0.0})}));
  LoadCombination keeps;
  keeps.id = 1;
  keeps.name = "keeps";
  keeps.load_case_factors = {{2, 1.0}};
  LoadCombination switches;
  switches.id = 2;
  switches.name = "switches";
  switches.load_case_factors = {{1, 1.0}, {2, 0.1}};
  LoadCombination switches_too = switches;  // the same diagonal goes slack
  switches_too.id = 3;
  switches_too.name = "switches too";
  switches_too.load_case_factors = {{1, 2.0}};
  doc.analysis.load_combinations = {keeps, switches, switches_too};

  const auto cache = precompute_combo_system(doc, {});
  ASSERT_TRUE(cache.has_value()) << cache.error();
  for (const std::uint32_t id : {1U, 2U, 3U}) {
    const auto cached = solve_combo_with_cached(doc, {}, id, *cache);
    ASSERT_TRUE(cached.has_value()) << cached.error();
    KELD reference = doc;
    const auto f = loads::assemble_load_vector_for_combination_with_hinges(reference, id, {});
    const auto direct = solve_first_order_common(reference, {}, *f, cached->name, ResultType::load_combination(id));
    ASSERT_TRUE(direct.has_value()) << direct.error();
    for (const auto& [node_id, d] : direct->displacement_nodes) {
      EXPECT_NEAR(cached->displacement_nodes.at(node_id).dx, d.dx, 1e-12) << id;
      EXPECT_NEAR(cached->displacement_nodes.at(node_id).dy, d.dy, 1e-12) << id;
    }
    EXPECT_EQ(cached->result_type, ResultType::load_combination(id));
  }
  // The fallbacks solve their engaged sets (all engaged, then diagonal 6
  // off) through the slack correction of the cached factorisation: they
  // factorise nothing of their own.
  const auto fresh = precompute_combo_system(doc, {});
  ASSERT_TRUE(solve_combo_with_cached(doc, {}, 2, *fresh).has_value());
  ASSERT_TRUE(solve_combo_with_cached(doc, {}, 3, *fresh).has_value());
  EXPECT_EQ(fresh->fallback_systems->size(), 0U);
  // Without the correction, active-set solves that pass through the same
  // engaged sets share their systems: the second adds none.
  SystemCache shared(kFallbackSystems);
  ASSERT_TRUE(solve_combination_borrowed(doc, {}, 2, &shared).has_value());
  const std::size_t kept = shared.size();
  EXPECT_GE(kept, 2U);
  ASSERT_TRUE(solve_combination_borrowed(doc, {}, 3, &shared).has_value());
  EXPECT_EQ(shared.size(), kept);
  const auto switched = solve_combo_with_cached(doc, {}, 2, *cache);
  expect_idle(switched->member_results.at(6));
  EXPECT_FALSE(doc.results.has_value());  // nothing stored

  const auto unknown = solve_combo_with_cached(doc, {}, 5, *cache);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "LoadCombination 5 not found.");
}

}  // namespace first_order_solve_test
}  // namespace keld::first_order
