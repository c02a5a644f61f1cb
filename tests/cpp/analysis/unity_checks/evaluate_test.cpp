// Evaluation of generic checks on a small solved working copy: governing
// combination and entity with their tie rules, statuses, the trace in
// display units, and every way a check can fail to evaluate, which is never
// a pass.
#include "analysis/unity_checks/evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/unity_checks/render_reports.h"
#include "support/builders.h"

namespace keld::unity_checks {
namespace evaluate_test {

constexpr double kFy = 355e6;

MemberResult axial(double n) {
  MemberResult r;
  r.set_local_start_forces_block(NodeForces{});
  r.local_start_forces_block()->fx = -n;
  r.set_local_end_forces_block(NodeForces{});
  r.local_end_forces_block()->fx = n;
  return r;
}

Results combination(std::uint32_t id, std::string name, std::vector<std::pair<std::uint32_t, double>> forces) {
  Results r;
  r.name = std::move(name);
  r.result_type = ResultType::load_combination(id);
  for (const auto& [member, n] : forces) r.member_results[member] = axial(n);
  return r;
}

LoadCombination combo(std::uint32_t id, std::string name, std::optional<LimitState> ls = LimitState::ULS) {
  LoadCombination c;
  c.id = id;
  c.name = std::move(name);
  c.limit_state = ls;
  return c;
}

// Members 1 and 2 on section 1 (A = 5.38e-3 m², fy = 355 MPa), member 3
// without section; member set 5 = [2, 1]. Combinations 1 "ULS" and 2 "ULS"
// (same name, their results stored under distinct keys) and 3, which failed.
KELD fixture() {
  KELD doc = test::document({test::node(1), test::node(2, 4.0), test::node(3, 8.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 1, 3)});
  doc.model.members[2].section.reset();
  doc.model.materials[0].yield_stress = kFy;
  MemberSet set;
  set.id = 5;
  set.member_ids = {2, 1};
  doc.model.member_sets.push_back(set);
  doc.settings.unit_settings.length_unit = LengthUnit::mm;
  doc.settings.unit_settings.force_unit = ForceUnit::kN;
  doc.settings.unit_settings.pressure_unit = PressureUnit::MPa;
  doc.analysis.load_combinations = {combo(1, "ULS"), combo(2, "ULS"), combo(3, "ULS 3"),
                                    combo(4, "SLS", LimitState::SLS)};
  ResultsBundle b;
  b.loadcombinations.emplace("ULS", combination(1, "ULS", {{1, 500e3}, {2, 800e3}, {3, 1.0}}));
  b.loadcombinations.emplace("ULS (2)", combination(2, "ULS", {{1, -900e3}, {2, 800e3}, {3, 1.0}}));
  b.loadcombinations.emplace("SLS", combination(4, "SLS", {{1, 5e6}, {2, 5e6}, {3, 1.0}}));
  b.solve_failures.push_back(SolveFailure{3, "ULS 3", "singular"});
  doc.results = std::move(b);
  return doc;
}

UnityCheckDefinition axial_check(EntitySelector applies_to = entity_selector::AllMembers{}) {
  UnityCheckDefinition d;
  d.id = "axial";
  d.name = "Axial resistance";
  d.applies_to = std::move(applies_to);
  d.limit_state = LimitState::ULS;
  d.load_combination_ids = {1, 2};
  GenericSpec spec;
  spec.variables = {{"N", QuantitySource{quantity::MemberForce{MemberForceComponent::N}}},
                    {"A", QuantitySource{quantity::Section{SectionProperty::Area}}},
                    {"fy", QuantitySource{quantity::Material{MaterialProperty::Fy}}},
                    {"Npl", std::string("A * fy")}};
  spec.demand = "N";
  spec.capacity = "Npl";
  d.spec = spec;
  return d;
}

double npl() { return test::kA * kFy; }

TEST(Evaluate, GoverningCombinationByIdEntityAndTraceInDisplayUnits) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  const UnityCheckResult r = evaluate_def(axial_check(entity_selector::Members{{1, 2}}), ctx);
  ASSERT_EQ(r.per_entity.size(), 2u);
  const EntityUnityResult& m1 = r.per_entity[0];
  // Member 1: 900 kN in combination 2 (which shares its name with 1).
  EXPECT_EQ(m1.entity, EntityRef{entity_ref::Member{1}});
  EXPECT_EQ(m1.governing_combination_id, 2u);
  EXPECT_NEAR(m1.utilization, 900e3 / npl(), 1e-12);
  EXPECT_EQ(m1.status, UnityStatus::Green);  // 0.471
  // Member 2: 800 kN in both; the earlier combination governs the tie.
  EXPECT_EQ(r.per_entity[1].governing_combination_id, 1u);
  ASSERT_TRUE(r.governing);
  EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::Member{1}});
  EXPECT_EQ(r.max_utilization, m1.utilization);
  EXPECT_EQ(r.status, UnityStatus::Green);
  EXPECT_TRUE(r.unsolved_combination_ids.empty());
  // The trace in kN, mm², MPa; the expression variable in SI, without unit.
  ASSERT_EQ(m1.trace.size(), 7u);
  EXPECT_EQ(m1.trace[0].formula, "max |N| along member");
  EXPECT_EQ(m1.trace[0].substituted, "900 kN");
  EXPECT_EQ(m1.trace[0].value, 900.0);
  EXPECT_EQ(m1.trace[1].substituted, "5380 mm\u00B2");
  EXPECT_EQ(m1.trace[2].substituted, "355 MPa");
  EXPECT_EQ(m1.trace[3].formula, "A * fy");
  EXPECT_EQ(m1.trace[3].unit, "");
  EXPECT_NEAR(m1.trace[3].value, npl(), 1e-6);
  EXPECT_EQ(m1.trace[4].label, "Demand");
  EXPECT_EQ(m1.trace[4].value, 900.0);
  EXPECT_EQ(m1.trace[6].label, "Utilization");
  EXPECT_EQ(m1.trace[6].formula, "Demand / Capacity");
  EXPECT_EQ(m1.trace[6].demand, 900.0);
  EXPECT_EQ(m1.message, std::nullopt);
}

TEST(Evaluate, StatusBandsFromTheThresholds) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check(entity_selector::Members{{1}});
  const double u = 900e3 / npl();
  struct Case {
    std::array<double, 3> thresholds;
    UnityStatus status;
  };
  for (const Case& c : {Case{{u, 0.95, 1.0}, UnityStatus::Green}, Case{{0.3, u, 1.0}, UnityStatus::Yellow},
                        Case{{0.3, 0.4, u}, UnityStatus::Orange}, Case{{0.1, 0.2, 0.3}, UnityStatus::Red}}) {
    d.thresholds = c.thresholds;
    const UnityCheckResult r = evaluate_def(d, ctx);
    EXPECT_EQ(r.status, c.status) << c.thresholds[0];
  }
}

TEST(Evaluate, MemberSetEntityKeepsTheFirstMemberOnATie) {
  KELD doc = fixture();
  doc.results->loadcombinations.at("ULS").member_results[1] = axial(800e3);
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check(entity_selector::MemberSets{{9, 5}});
  d.load_combination_ids = {1};
  const UnityCheckResult r = evaluate_def(d, ctx);
  ASSERT_EQ(r.per_entity.size(), 1u);  // set 9 does not exist
  EXPECT_EQ(r.per_entity[0].entity, EntityRef{entity_ref::MemberSet{5}});
  EXPECT_NEAR(r.per_entity[0].utilization, 800e3 / npl(), 1e-12);
}

TEST(Evaluate, WhatCannotBeEvaluatedIsIndeterminateNeverGreen) {
  struct Case {
    const char* what;
    UnityCheckDefinition definition;
    std::string message;
  };
  UnityCheckDefinition no_section = axial_check(entity_selector::Members{{1, 3, 2}});
  UnityCheckDefinition unknown_name = axial_check(entity_selector::Members{{1}});
  std::get<GenericSpec>(unknown_name.spec).variables[3].source = std::string("A * f_y");
  UnityCheckDefinition bad_demand = axial_check(entity_selector::Members{{1}});
  std::get<GenericSpec>(bad_demand.spec).demand = "N * gamma";
  const Case cases[] = {
      {"member 3 has no section: A and fy do not resolve", no_section, "could not resolve variable 'fy'"},
      {"an expression variable naming an unknown variable", unknown_name, "could not resolve variable 'Npl'"},
      {"a demand naming an unknown variable", bad_demand,
       "could not evaluate the demand 'N * gamma': unknown variable `gamma`"},
  };
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  for (const Case& c : cases) {
    const UnityCheckResult r = evaluate_def(c.definition, ctx);
    EXPECT_EQ(r.status, UnityStatus::Indeterminate) << c.what;
    EXPECT_TRUE(std::isnan(r.max_utilization)) << c.what;
    ASSERT_TRUE(r.governing) << c.what;
    EXPECT_EQ(r.governing->status, UnityStatus::Indeterminate) << c.what;
    EXPECT_TRUE(std::isnan(r.governing->utilization)) << c.what;
    EXPECT_EQ(r.governing->message, c.message) << c.what;
  }
  // Member 3 governs though member 2 has a number; member 2 stays Green.
  const UnityCheckResult r = evaluate_def(no_section, ctx);
  ASSERT_EQ(r.per_entity.size(), 3u);
  EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::Member{3}});
  EXPECT_EQ(r.per_entity[2].status, UnityStatus::Green);
}

// Variables are bound one after the other, each over those bound before
// it: a name bound again keeps its first value for the bindings between,
// and holds the later one from its new binding on, for the demand, the
// capacity and the report. A binding never reads itself or a later one.
TEST(Evaluate, ANameBoundTwiceHoldsEachValueFromItsBindingOn) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check(entity_selector::Members{{1}});
  GenericSpec& spec = std::get<GenericSpec>(d.spec);
  spec.variables = {{"a", std::string("3")},
                    {"b", std::string("a")},
                    {"a", std::string("a + 1")},
                    {"N", QuantitySource{quantity::MemberForce{MemberForceComponent::N}}},
                    {"N", std::string("abs(N) / 1000")}};
  spec.demand = "N * (a + b)";
  spec.capacity = "1e4";
  const UnityCheckResult r = evaluate_def(d, ctx);
  ASSERT_EQ(r.per_entity.size(), 1u);
  const EntityUnityResult& e = r.per_entity[0];
  EXPECT_EQ(e.message, std::nullopt);
  // 900 kN in combination 2, rebound as the number 900: 900 · (4 + 3) / 1e4.
  EXPECT_EQ(e.governing_combination_id, 2u);
  EXPECT_NEAR(e.utilization, 0.63, 1e-12);
  std::vector<std::string> labels;
  for (const CalcStep& step : e.trace) labels.push_back(step.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "a", "N", "N", "Demand", "Capacity", "Utilization"}));
  EXPECT_EQ(e.trace[0].value, 3.0);
  EXPECT_EQ(e.trace[1].value, 3.0);
  EXPECT_EQ(e.trace[2].value, 4.0);
  EXPECT_EQ(e.trace[2].formula, "a + 1");
  EXPECT_EQ(std::abs(e.trace[3].value), 900.0);
  EXPECT_EQ(e.trace[3].unit, "kN");
  EXPECT_EQ(e.trace[4].value, 900.0);
  EXPECT_EQ(e.trace[4].unit, "");
  EXPECT_EQ(e.trace[5].substituted, "900 *(4 + 3)");
  EXPECT_EQ(e.trace[5].value, 6300.0);
  // A report names the later value.
  EXPECT_EQ(render_from_trace("{{a}}, {{b}}, {{N}}: {{=N*(a+b)}}", e.trace), "4, 3, 900: 6300");

  // The first binding of a name cannot read the name: nothing is bound yet.
  spec.variables = {{"a", std::string("a + 1")}, {"a", std::string("3")}};
  spec.demand = "a";
  const UnityCheckResult self = evaluate_def(d, ctx);
  EXPECT_EQ(self.status, UnityStatus::Indeterminate);
  EXPECT_EQ(self.governing->message, "could not resolve variable 'a'");
}

TEST(Evaluate, NoEntityOrNoCombinationIsIndeterminateWithAMessage) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  struct Case {
    const char* what;
    UnityCheckDefinition definition;
    std::string message;
  };
  UnityCheckDefinition no_combination = axial_check();
  no_combination.load_combination_ids = {4};  // an SLS combination, filtered out by the limit state
  UnityCheckDefinition only_missing = axial_check(entity_selector::Members{{42}});
  UnityCheckDefinition steel_on_plates = axial_check(entity_selector::AllPlates{});
  steel_on_plates.spec = Ec3SteelSpec{};
  const Case cases[] = {
      {"no member has the classification", axial_check(entity_selector::MemberClassification{"beam"}),
       "the check selects no member of the model"},
      {"no plate in the model", axial_check(entity_selector::AllPlates{}),
       "the check selects no plate element of the model"},
      {"no combination", no_combination,
       "the check selects no load combination with results (see its limit_state and load_combination_ids)"},
      {"the selected member does not exist", only_missing,
       "no selected member exists in the model with results in the selected load combinations"},
      {"a steel member check selecting plates", steel_on_plates,
       "EC3 steel checks do not apply to plate elements; use a generic plate-stress check."},
  };
  for (const Case& c : cases) {
    const UnityCheckResult r = evaluate_def(c.definition, ctx);
    EXPECT_TRUE(r.per_entity.empty()) << c.what;
    EXPECT_EQ(r.status, UnityStatus::Indeterminate) << c.what;
    EXPECT_TRUE(std::isnan(r.max_utilization)) << c.what;
    ASSERT_TRUE(r.governing) << c.what;
    EXPECT_EQ(r.governing->message, c.message) << c.what;
  }
}

TEST(Evaluate, AFailedCombinationMakesTheCheckIndeterminate) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check(entity_selector::Members{{1}});
  d.load_combination_ids.clear();  // every ULS combination: 1, 2 and the failed 3
  const UnityCheckResult r = evaluate_def(d, ctx);
  EXPECT_EQ(r.unsolved_combination_ids, std::vector<std::uint32_t>{3});
  EXPECT_EQ(r.status, UnityStatus::Indeterminate);
  ASSERT_EQ(r.per_entity.size(), 1u);
  EXPECT_EQ(r.per_entity[0].status, UnityStatus::Green);
}

// A combination solved to a mechanism (or another error) has numbers but
// no answer: it is unsolved for the checks, however small its numbers. One
// that did not converge with warnings only is the best answer there is and
// is checked.
TEST(Evaluate, ACombinationWhoseResultCarriesAnErrorIsUnsolved) {
  KELD doc = fixture();
  Results& mechanism = doc.results->loadcombinations.at("ULS (2)");
  mechanism.errors_and_warnings.errors.push_back(SolverMessage{"singular_model", "a mechanism"});
  Results& floor = doc.results->loadcombinations.at("ULS");
  floor.solver_diagnostics.converged = false;
  floor.errors_and_warnings.warnings.push_back(SolverMessage{"second_order_residual_floor", "best answer"});
  const EvalCtx ctx(doc);

  const UnityCheckResult r = evaluate_def(axial_check(entity_selector::Members{{1}}), ctx);
  EXPECT_EQ(r.unsolved_combination_ids, std::vector<std::uint32_t>{2});
  EXPECT_EQ(r.status, UnityStatus::Indeterminate);
  ASSERT_EQ(r.per_entity.size(), 1u);
  // Member 1 carries 900 kN in the mechanism; only the 500 kN of
  // combination 1 is an answer.
  EXPECT_EQ(r.per_entity[0].governing_combination_id, 1u);
  EXPECT_NEAR(r.per_entity[0].utilization, 500e3 / npl(), 1e-12);

  UnityCheckDefinition only_the_mechanism = axial_check(entity_selector::Members{{1}});
  only_the_mechanism.load_combination_ids = {2};
  const UnityCheckResult none = evaluate_def(only_the_mechanism, ctx);
  EXPECT_TRUE(none.per_entity.empty());
  EXPECT_EQ(none.unsolved_combination_ids, std::vector<std::uint32_t>{2});
  EXPECT_EQ(none.status, UnityStatus::Indeterminate);
  ASSERT_TRUE(none.governing);
  EXPECT_EQ(none.governing->message,
            "every load combination the check selects failed to solve or carries an error in its results");
}

TEST(Evaluate, AVanishingCapacityIsAnInfiniteUtilizationAndRed) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check(entity_selector::Members{{1}});
  std::get<GenericSpec>(d.spec).capacity = "Npl * 0";
  const UnityCheckResult r = evaluate_def(d, ctx);
  EXPECT_EQ(r.status, UnityStatus::Red);
  EXPECT_EQ(r.max_utilization, std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.governing->message, std::nullopt);
}

// The steel member check ranks the combinations by its numbers and keeps
// the governing one's result with its trace: the greater axial force, the
// earlier combination on a tie, and a member that cannot be checked stays
// Indeterminate from the first combination on.
TEST(Evaluate, SteelCheckKeepsEachMembersGoverningCombination) {
  const KELD doc = fixture();
  const EvalCtx ctx(doc);
  UnityCheckDefinition d = axial_check();
  Ec3SteelSpec spec;
  spec.include_buckling = false;
  spec.include_ltb = false;
  d.spec = spec;
  const UnityCheckResult r = evaluate_def(d, ctx);
  ASSERT_EQ(r.per_entity.size(), 3u);
  const EntityUnityResult& m1 = r.per_entity[0];
  EXPECT_EQ(m1.entity, EntityRef{entity_ref::Member{1}});
  EXPECT_EQ(m1.governing_combination_id, 2u);
  EXPECT_NEAR(m1.utilization, 900e3 / npl(), 1e-12);
  ASSERT_FALSE(m1.trace.empty());
  EXPECT_EQ(m1.trace.front().label, "Axial (6.2.3/4)");
  EXPECT_EQ(m1.trace.front().demand, 900.0);  // kN
  EXPECT_EQ(m1.trace.back().label, "Governing");
  EXPECT_EQ(r.per_entity[1].governing_combination_id, 1u);
  EXPECT_NEAR(r.per_entity[1].utilization, 800e3 / npl(), 1e-12);
  const EntityUnityResult& m3 = r.per_entity[2];
  EXPECT_EQ(m3.status, UnityStatus::Indeterminate);
  EXPECT_EQ(m3.governing_combination_id, 1u);
  EXPECT_EQ(m3.message, "EC3: member has no section/material");
  ASSERT_TRUE(r.governing);
  EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::Member{3}});
  EXPECT_EQ(r.status, UnityStatus::Indeterminate);
}

// A steel check over a member whose material has no strength (a concrete
// member of a mixed model, yield stress 0) fails it with an infinite
// utilization; a yield stress below zero leaves that member Indeterminate,
// naming the material, and the other members are checked as before.
TEST(Evaluate, SteelCheckOverAMaterialWithoutStrength) {
  KELD doc = fixture();
  doc.model.materials.push_back(test::steel(2));
  doc.model.sections.push_back(test::plain_section(2, 2));
  doc.model.members[1].section = 2;
  UnityCheckDefinition d = axial_check(entity_selector::Members{{1, 2}});
  Ec3SteelSpec spec;
  spec.include_buckling = false;
  spec.include_ltb = false;
  d.spec = spec;
  {
    doc.model.materials[1].yield_stress = 0.0;
    const EvalCtx ctx(doc);
    const UnityCheckResult r = evaluate_def(d, ctx);
    ASSERT_EQ(r.per_entity.size(), 2u);
    EXPECT_NEAR(r.per_entity[0].utilization, 900e3 / npl(), 1e-12);
    const EntityUnityResult& m2 = r.per_entity[1];
    EXPECT_EQ(m2.utilization, std::numeric_limits<double>::infinity());
    EXPECT_EQ(m2.status, UnityStatus::Red);
    EXPECT_EQ(m2.trace.back().formula, "Axial (6.2.3/4)");
    EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::Member{2}});
    EXPECT_EQ(r.max_utilization, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.status, UnityStatus::Red);
  }
  {
    doc.model.materials[1].yield_stress = -235e6;
    const EvalCtx ctx(doc);
    const UnityCheckResult r = evaluate_def(d, ctx);
    ASSERT_EQ(r.per_entity.size(), 2u);
    EXPECT_EQ(r.per_entity[0].status, UnityStatus::Green);
    const EntityUnityResult& m2 = r.per_entity[1];
    EXPECT_EQ(m2.status, UnityStatus::Indeterminate);
    EXPECT_TRUE(std::isnan(m2.utilization));
    EXPECT_EQ(m2.message, "EC3: material 2 has yield_stress = -235 MPa: a steel member check needs a yield stress "
                          "of zero or more; check skipped");
    EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::Member{2}});
    EXPECT_EQ(r.status, UnityStatus::Indeterminate);
  }
}

TEST(Evaluate, PlatesFromSurfacesAndTheSteelCheckOnPlates) {
  KELD doc = fixture();
  for (std::uint32_t id : {40u, 41u, 42u}) {
    PlateElement p;
    p.id = id;
    p.node_ids = {1, 2, 3};
    p.material = 1;
    p.thickness = 0.01;
    if (id != 42) p.source_surface_id = id == 40 ? 7 : 8;
    doc.model.plate_elements.push_back(p);
  }
  for (auto& [name, r] : doc.results->loadcombinations) {
    for (std::uint32_t id : {40u, 41u, 42u}) r.plate_results[id].resultants.nx = 1.0e6 * (id - 39);
  }
  const EvalCtx ctx(doc);
  UnityCheckDefinition d;
  d.id = "plate";
  d.name = "Plate stress";
  d.applies_to = entity_selector::PlateSurfaces{{8}};
  GenericSpec spec;
  spec.variables = {{"s", QuantitySource{quantity::PlateStress{}}},
                    {"fy", QuantitySource{quantity::Material{MaterialProperty::Fy}}}};
  spec.demand = "s";
  spec.capacity = "fy";
  d.spec = spec;
  UnityCheckResult r = evaluate_def(d, ctx);
  ASSERT_EQ(r.per_entity.size(), 1u);
  EXPECT_EQ(r.per_entity[0].entity, EntityRef{entity_ref::PlateElement{41}});
  EXPECT_NEAR(r.per_entity[0].utilization, 2.0e6 / 0.01 / kFy, 1e-12);
  // A variable a plate does not have.
  std::get<GenericSpec>(d.spec).variables[1].source = QuantitySource{quantity::Section{SectionProperty::Area}};
  r = evaluate_def(d, ctx);
  EXPECT_EQ(r.status, UnityStatus::Indeterminate);
  EXPECT_EQ(r.governing->message, "could not resolve variable 'fy' for a plate element");
  // The steel check does not apply to plates: nothing is evaluated.
  d.spec = Ec3SteelSpec{};
  r = evaluate_def(d, ctx);
  EXPECT_EQ(r.status, UnityStatus::Indeterminate);
  EXPECT_TRUE(r.per_entity.empty());
  EXPECT_EQ(r.governing->entity, EntityRef{entity_ref::PlateSurface{0}});
  EXPECT_EQ(r.governing->message, "EC3 steel checks do not apply to plate elements; use a generic plate-stress check.");
}

TEST(Evaluate, TheDocumentsChecksReplaceItsResults) {
  KELD doc = fixture();
  doc.analysis.unity_checks = {axial_check(), axial_check(entity_selector::Members{{2}})};
  doc.analysis.unity_checks[1].id = "second";
  doc.results->unity_check_results.push_back(UnityCheckResult{});
  evaluate_unity_checks(doc);
  ASSERT_EQ(doc.results->unity_check_results.size(), 2u);
  EXPECT_EQ(doc.results->unity_check_results[0].check_id, "axial");
  EXPECT_EQ(doc.results->unity_check_results[1].check_id, "second");
  // Without results nothing happens.
  KELD unsolved = fixture();
  unsolved.results.reset();
  unsolved.analysis.unity_checks = {axial_check()};
  evaluate_unity_checks(unsolved);
  EXPECT_FALSE(unsolved.results);
}

}  // namespace evaluate_test
}  // namespace keld::unity_checks
