// Nodal supports and their conditions: JSON forms, the accepted names of a
// condition type, the axis lookups, full fixity and the conversion to SI.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/supports/nodal_support_json.h"

namespace keld {
namespace nodal_support_test {

using test::Case;
using test::Forms;

using NodalSupportForms = Forms<NodalSupport>;
// Covers nodal supports and their conditions in two ways: tables of JSON texts run through the
// shared Forms fixture, and direct tests on records built in code. The tables pin what is read,
// what is written back and the exact error texts. The direct tests look up conditions by axis, ask
// whether a support is fully fixed, and convert stiffnesses and curves to SI in place. Throughout,
// an absent condition differs from a present one: lookups give a null pointer for it, and full
// fixity counts it as held.
TEST_P(NodalSupportForms, ReadsAndWritesOrFails) { check(); }

// Only the id is required, in both forms, and a null condition reads like an absent one. Absent
// members are left out when a support is written, while a condition that is present always writes
// its stiffness and curve, as null if need be. In the array form the position selects the member:
// the third element is X and the ninth is the warping condition, so reordering the fields would
// change the meaning of such inputs.
INSTANTIATE_TEST_SUITE_P(
    Supports, NodalSupportForms,
    ::testing::Values(
        // Only the id: everything held but warping; written with the id alone.
        Case{R"({"id":1})", R"({"id":1})"},
        Case{R"({"id":1,"X":null,"classification":null,"warping_condition":null})", R"({"id":1})"},
        Case{"[1]", R"({"id":1})"},
        Case{R"([1,"pin",{"condition_type":"Free"}])",
             R"({"id":1,"classification":"pin","X":{"condition_type":"Free","stiffness":null,"stiffness_curve":null}})"},
        Case{R"([7,null,null,null,null,null,null,null,["Fixed",null]])",
             R"({"id":7,"warping_condition":{"condition_type":"Fixed","stiffness":null,"stiffness_curve":null}})"},
        // Keys in any order are written in declaration order; undeclared
        // keys (also the id with a capital I) are skipped.
        Case{R"({"warping_condition":["Spring",3],"RZ":{"condition_type":"Fixed"},"RY":["Free",null],)"
             R"("RX":["Free",null],"Z":["Spring",1e3],"Y":["Fixed",null],"X":["Fixed",null],)"
             R"("classification":"c","Id":9,"id":2,"note":{"a":[1,2]}})",
             R"({"id":2,"classification":"c","X":{"condition_type":"Fixed","stiffness":null,"stiffness_curve":null},)"
             R"("Y":{"condition_type":"Fixed","stiffness":null,"stiffness_curve":null},)"
             R"("Z":{"condition_type":"Spring","stiffness":1000.0,"stiffness_curve":null},)"
             R"("RX":{"condition_type":"Free","stiffness":null,"stiffness_curve":null},)"
             R"("RY":{"condition_type":"Free","stiffness":null,"stiffness_curve":null},)"
             R"("RZ":{"condition_type":"Fixed","stiffness":null,"stiffness_curve":null},)"
             R"("warping_condition":{"condition_type":"Spring","stiffness":3.0,"stiffness_curve":null}})"},
        Case{"[]", "invalid length 0, expected struct NodalSupport with 9 elements at line 1 column 2"},
        Case{"[1,null,null,null,null,null,null,null,null,null]", "trailing characters at line 1 column 44"},
        Case{R"({"X":["Fixed",null]})", "missing field `id` at line 1 column 20"},
        Case{R"({"id":1,"X":null,"X":null})", "duplicate field `X` at line 1 column 20"},
        Case{"null", "invalid type: null, expected struct NodalSupport at line 1 column 4"},
        Case{R"({"id":1,"X":"Fixed"})",
             R"(invalid type: string "Fixed", expected struct SupportCondition at line 1 column 19)"},
        Case{R"({"id":1,"classification":5})", "invalid type: integer `5`, expected a string at line 1 column 26"}));

using SupportConditionForms = Forms<SupportCondition>;
// Conditions are also read on their own here, so the columns in the messages count from the start
// of the condition and not of a support.
TEST_P(SupportConditionForms, ReadsAndWritesOrFails) { check(); }

// The object form needs only condition_type, but the array form needs its first two elements:
// ["Spring"] fails with length 1, while ["Spring",5] passes without a curve. Undeclared keys are
// skipped in a condition yet refused inside a stiffness curve, where "sign" is an error at the end
// of that key, column 81. A curve's "signed" may be omitted and is then written as false.
INSTANTIATE_TEST_SUITE_P(
    Supports, SupportConditionForms,
    ::testing::Values(
        // Second names read as their variant and are written by its name.
        Case{R"({"condition_type":"StiffnessCurve"})",
             R"({"condition_type":"Spring","stiffness":null,"stiffness_curve":null})"},
        Case{R"({"condition_type":"Positive-only"})",
             R"({"condition_type":"PositiveOnly","stiffness":null,"stiffness_curve":null})"},
        Case{R"({"condition_type":"Negative-only","stiffness":2.5})",
             R"({"condition_type":"NegativeOnly","stiffness":2.5,"stiffness_curve":null})"},
        Case{R"({"condition_type":"NegativeOnly"})",
             R"({"condition_type":"NegativeOnly","stiffness":null,"stiffness_curve":null})"},
        Case{R"({"condition_type":{"Free":null},"other":[1]})",
             R"({"condition_type":"Free","stiffness":null,"stiffness_curve":null})"},
        Case{R"(["Spring",5])", R"({"condition_type":"Spring","stiffness":5.0,"stiffness_curve":null})"},
        Case{R"(["Free",null,{"depends_on":"Fz","points":[[0,1],[2,3]],"signed":true}])",
             R"({"condition_type":"Free","stiffness":null,)"
             R"("stiffness_curve":{"depends_on":"Fz","points":[[0.0,1.0],[2.0,3.0]],"signed":true}})"},
        Case{R"({"stiffness_curve":["Mx",[[0,1]]],"condition_type":"Spring"})",
             R"({"condition_type":"Spring","stiffness":null,)"
             R"("stiffness_curve":{"depends_on":"Mx","points":[[0.0,1.0]],"signed":false}})"},
        Case{R"(["Spring"])", "invalid length 1, expected struct SupportCondition with 3 elements at line 1 column 10"},
        Case{R"({"stiffness":5})", "missing field `condition_type` at line 1 column 15"},
        Case{R"({"condition_type":"fixed"})",
             "unknown variant `fixed`, expected one of `Fixed`, `Free`, `Spring`, `StiffnessCurve`, "
             "`Positive-only`, `PositiveOnly`, `Negative-only`, `NegativeOnly` at line 1 column 25"},
        Case{R"({"condition_type":{"Positive_only":null}})",
             "unknown variant `Positive_only`, expected one of `Fixed`, `Free`, `Spring`, `StiffnessCurve`, "
             "`Positive-only`, `PositiveOnly`, `Negative-only`, `NegativeOnly` at line 1 column 34"},
        Case{R"({"condition_type":{"Fixed":1}})", "invalid type: integer `1`, expected unit at line 1 column 28"},
        Case{R"({"condition_type":{"Fixed":null,"Free":null}})", "expected value at line 1 column 31"},
        Case{R"({"condition_type":null})", "expected value at line 1 column 19"},
        Case{R"({"condition_type":"Fixed","stiffness":"1"})",
             R"(invalid type: string "1", expected f64 at line 1 column 41)"},
        Case{R"({"condition_type":"Fixed","stiffness_curve":{"depends_on":"Fz","points":[],"sign":true}})",
             "unknown field `sign`, expected one of `depends_on`, `points`, `signed` at line 1 column 81"},
        Case{"5", "invalid type: integer `5`, expected struct SupportCondition at line 1 column 1"}));

// JSON has no number for infinity, so the written text equals that of a condition without a
// stiffness, and the value cannot be recovered from it.
TEST(SupportCondition, NonFiniteStiffnessIsWrittenAsNull) {
  const SupportCondition c{SupportConditionType::Spring, std::numeric_limits<double>::infinity(), std::nullopt};
  EXPECT_EQ(json::to_text(c), R"({"condition_type":"Spring","stiffness":null,"stiffness_curve":null})");
}

// Builds a condition with optional parts left empty. The curve is taken by value and moved on, so
// its points are not copied a second time.
SupportCondition condition(SupportConditionType t, std::optional<double> k = std::nullopt,
                           std::optional<SupportStiffnessCurve> curve = std::nullopt) {
  return SupportCondition{t, k, std::move(curve)};
}

// Sets X and Y among the displacements and Z among the rotations, so that each lookup can be seen
// to consult its own group.
TEST(NodalSupport, AxisLookups) {
  NodalSupport s{.id = 3};
  s.x = condition(SupportConditionType::Free);
  s.y = condition(SupportConditionType::Spring, 5.0);
  s.rz = condition(SupportConditionType::PositiveOnly);
  s.warping_condition = condition(SupportConditionType::Fixed);

  // ASSERT stops the test here on a null result, before the next line dereferences it.
  ASSERT_NE(s.displacement_condition("X"), nullptr);
  EXPECT_EQ(s.displacement_condition("X")->condition_type, SupportConditionType::Free);
  // Compares pointers, not contents: both spellings must lead to the same stored condition, not to
  // equal copies.
  EXPECT_EQ(s.displacement_condition("x"), s.displacement_condition("X"));
  ASSERT_NE(s.displacement_condition("y"), nullptr);
  EXPECT_EQ(s.displacement_condition("y")->stiffness, 5.0);
  EXPECT_EQ(s.displacement_condition("Z"), nullptr);  // absent: none
  // Rotations are asked for by the bare axis letter. The same "Z" gave null as a displacement just
  // above, because only rz is set.
  ASSERT_NE(s.rotation_condition("Z"), nullptr);
  EXPECT_EQ(s.rotation_condition("z")->condition_type, SupportConditionType::PositiveOnly);
  EXPECT_EQ(s.rotation_condition("X"), nullptr);
  // Names must match whole: X is set, yet "XX" and " X" find no displacement. "RX" is a JSON key
  // but not an axis name, and the warping condition, though set, cannot be reached through either
  // lookup.
  for (const char* other : {"RX", "W", "Warp", "", "XX", " X"}) {
    EXPECT_EQ(s.displacement_condition(other), nullptr) << other;
    EXPECT_EQ(s.rotation_condition(other), nullptr) << other;
  }
}

// Each row changes one member of a support that has only an id, so a wrong answer points to that
// member. Any translation or rotation that is present must be Fixed and carry no curve; absent
// ones count as held, and warping is left out of the question.
TEST(NodalSupport, FullyFixed) {
  const SupportStiffnessCurve curve{SupportForceComponent::Fz, {{0, 1}, {1, 2}}, false};
  struct Row {
    const char* what;
    NodalSupport support;
    bool fully_fixed;
  };
  NodalSupport only_id{.id = 1};
  NodalSupport fixed_x = only_id;
  fixed_x.x = condition(SupportConditionType::Fixed, 7.0);
  NodalSupport fixed_with_curve = only_id;
  // The type alone does not decide: a curve on a Fixed condition is enough to make the support not
  // fully fixed.
  fixed_with_curve.ry = condition(SupportConditionType::Fixed, std::nullopt, curve);
  NodalSupport free_rz = only_id;
  free_rz.rz = condition(SupportConditionType::Free);
  NodalSupport one_way_z = only_id;
  one_way_z.z = condition(SupportConditionType::NegativeOnly);
  NodalSupport warping_free = only_id;
  warping_free.warping_condition = condition(SupportConditionType::Free);

  const std::vector<Row> rows{
      {"only an id", only_id, true},
      {"Fixed X (its stiffness unused)", fixed_x, true},
      {"Fixed RY with a curve", fixed_with_curve, false},
      {"Free RZ", free_rz, false},
      {"NegativeOnly Z", one_way_z, false},
      {"free warping does not count", warping_free, true},
  };
  // The row's text is appended to a failure message, since the line number is the same for every
  // row.
  for (const auto& row : rows) EXPECT_EQ(row.support.is_fully_fixed(), row.fully_fixed) << row.what;
  // has_curve() looks at the curve only; the plain stiffness of 7 on X does not count as one.
  EXPECT_TRUE(fixed_with_curve.ry->has_curve());
  EXPECT_FALSE(fixed_x.x->has_curve());
}

// The three normalize methods differ in the factor for stiffnesses: F/L for translations, F·L for
// rotations and F·L² for warping. from_base takes the length factor first and the force factor
// second, the reverse of how the comments here name them.
TEST(SupportCondition, UnitConversionToSi) {
  // Force unit kN (F = 1000), length unit mm (L = 0.001).
  const UnitFactors kn_mm = UnitFactors::from_base(0.001, 1000.0, 1.0, 1.0);
  // F = 2, L = 3.
  const UnitFactors f2_l3 = UnitFactors::from_base(3.0, 2.0, 1.0, 1.0);
  auto spring = condition(SupportConditionType::Spring, 2.0);

  // The methods change the condition in place, so each one gets a fresh copy of the spring;
  // reusing one object would multiply the factors together.
  auto on_x = spring;
  on_x.normalize_translation_units(kn_mm);
  // The factor is 1000 / 0.001 = 1e6. EXPECT_DOUBLE_EQ allows a few units in the last place, as
  // 0.001 has no exact binary form.
  EXPECT_DOUBLE_EQ(*on_x.stiffness, 2e6);  // 2 kN/mm = 2e6 N/m
  auto on_rx = spring;
  on_rx.normalize_rotation_units(kn_mm);
  // F·L is 1000 · 0.001 = 1, so the number stays the same; the moment curve below uses factors
  // whose product is 6 to make the scaling visible.
  EXPECT_DOUBLE_EQ(*on_rx.stiffness, 2.0);  // 2 kN·mm/rad = 2 N·m/rad
  auto on_warp = spring;
  on_warp.normalize_warping_units(kn_mm);
  EXPECT_DOUBLE_EQ(*on_warp.stiffness, 2e-3);  // 2 kN·mm² = 2e-3 N·m²

  // Curve values by the kind of their driver, curve stiffnesses by the kind
  // of the component; an absent stiffness stays absent.
  auto force_curve = condition(SupportConditionType::Free, std::nullopt,
                               SupportStiffnessCurve{SupportForceComponent::Fy, {{3, 4}}, true});
  // A point holds the driver's value first and the stiffness second. Fy is a force, so 3 becomes 3
  // · 1000 = 3000, while the stiffness 4 takes the translation factor 1e6 and becomes 4e6.
  force_curve.normalize_translation_units(kn_mm);
  EXPECT_FALSE(force_curve.stiffness.has_value());
  ASSERT_EQ(force_curve.stiffness_curve->points.size(), 1u);
  EXPECT_DOUBLE_EQ(force_curve.stiffness_curve->points[0][0], 3000.0);
  EXPECT_DOUBLE_EQ(force_curve.stiffness_curve->points[0][1], 4e6);
  // Only numbers are converted; the driver, the signed flag and the condition type must come
  // through unchanged.
  EXPECT_EQ(force_curve.stiffness_curve->depends_on, SupportForceComponent::Fy);
  EXPECT_TRUE(force_curve.stiffness_curve->is_signed);
  EXPECT_EQ(force_curve.condition_type, SupportConditionType::Free);

  auto moment_curve = condition(SupportConditionType::Spring, 5.0,
                                SupportStiffnessCurve{SupportForceComponent::Mz, {{3, 4}}, false});
  // Mz is a moment, so its value scales by F·L as well: 3 becomes 18, the curve stiffness 4
  // becomes 24 and the plain stiffness 5 becomes 30.
  moment_curve.normalize_rotation_units(f2_l3);  // F·L = 6 for values and stiffnesses
  EXPECT_DOUBLE_EQ(*moment_curve.stiffness, 30.0);
  EXPECT_DOUBLE_EQ(moment_curve.stiffness_curve->points[0][0], 18.0);
  EXPECT_DOUBLE_EQ(moment_curve.stiffness_curve->points[0][1], 24.0);

  auto warping_curve = condition(SupportConditionType::Spring, std::nullopt,
                                 SupportStiffnessCurve{SupportForceComponent::Fx, {{3, 4}}, false});
  // The driver Fx is a force although the component is warping, so the two columns part: 3 · 2 = 6
  // for the value and 4 · 2 · 3² = 72 for the stiffness.
  warping_curve.normalize_warping_units(f2_l3);  // values F = 2, stiffnesses F·L² = 18
  EXPECT_DOUBLE_EQ(warping_curve.stiffness_curve->points[0][0], 6.0);
  EXPECT_DOUBLE_EQ(warping_curve.stiffness_curve->points[0][1], 72.0);
}

// Changes a copy at its two deepest places, a curve point and the classification text, and expects
// the original to keep what was read. Shared storage behind either member would show up here.
TEST(NodalSupport, CopyIsDeep) {
  auto r = json::from_text<NodalSupport>(
      R"({"id":4,"classification":"spring","Z":["Spring",null,{"depends_on":"Fz","points":[[0,1],[1,2]]}]})");
  // Must come before *r is used, because a failed read holds an error and no support to copy.
  ASSERT_TRUE(r.has_value());
  NodalSupport copy = *r;
  copy.z->stiffness_curve->points[0][1] = 99.0;
  copy.classification->append("!");
  EXPECT_EQ(r->z->stiffness_curve->points[0][1], 1.0);
  EXPECT_EQ(*r->classification, "spring");
}

}  // namespace nodal_support_test
}  // namespace keld
