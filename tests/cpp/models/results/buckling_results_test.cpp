// Buckling results and runs: JSON form of every record, and the conversion
// of their unit-bearing values to the document's units.
#include "models/results/buckling_results_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace buckling_results_test {

using test::Case;
using test::Forms;

// Every key is present, in written order, and each number has a decimal point, so this text can
// stand unchanged both as input and as expected output. The constants below follow the same rule;
// 0 in place of 0.0 would still read but would no longer match what is written.
const std::string kDisp = R"({"dx":0.0,"dy":1.0,"dz":0.0,"rx":0.0,"ry":0.0,"rz":-0.5,"warp":0.0})";
const std::string kClass =
    R"({"label":"sway_x","harmonic":1,"translation_fractions":[0.9,0.05,0.05],"twist_fraction":0.1,)"
    R"("top_node_energy_fraction":0.3,"participating_node_fraction":0.8})";
// Built by joining kDisp and kClass. Objects like these are initialized from top to bottom within
// a source file, so both must stay defined above this one. Set 3 stands before 12 because ids are
// ordered as numbers; ordered as text, "12" would come first.
const std::string kMode = R"({"mode":1,"critical_load_factor":4.25,"displacements":{"3":)" + kDisp +
                          R"(},"classification":)" + kClass + R"(,"participation_by_member_set":{"3":0.25,"12":0.75}})";
// The same value appears below in array form as [3.5,1,4.25,12000], which must be written back as
// exactly this object.
const std::string kLength = R"({"effective_length":3.5,"mode":1,"critical_load_factor":4.25,"axial_force":12000.0})";

using BucklingClassificationForms = Forms<BucklingModeClassification>;
// The suite needs the alias because TEST_P pastes its first argument into identifiers, which a
// template name with angle brackets does not allow. The name must match the one in the
// instantiation below, or these cases never run.
TEST_P(BucklingClassificationForms, ReadsAndWritesOrFails) { check(); }
// Each case pairs an input with either the JSON written back or the error text. The length in an
// array error is the index of the first required element that is absent: ["torsional"] holds one
// element, but harmonic may be left out, so the report says 2. Columns count from 1 and point at
// the character where reading stopped: in {"label":"Sway_x"} the closing quote of the value is
// column 17, while a missing field is reported at the closing brace.
INSTANTIATE_TEST_SUITE_P(
    BucklingModeClassification, BucklingClassificationForms,
    ::testing::Values(
        Case{kClass, kClass},
        // Without harmonic, or with it null: written without the key.
        Case{R"({"label":"local","harmonic":null,"translation_fractions":[0,0,1],"twist_fraction":0,)"
             R"("top_node_energy_fraction":0,"participating_node_fraction":0.1})",
             R"({"label":"local","translation_fractions":[0.0,0.0,1.0],"twist_fraction":0.0,)"
             R"("top_node_energy_fraction":0.0,"participating_node_fraction":0.1})"},
        // Array form, harmonic left as none; labels also as one-key objects.
        Case{R"([{"mixed":null},null,[null,0,0],0,0,0])",
             R"({"label":"mixed","translation_fractions":[null,0.0,0.0],"twist_fraction":0.0,)"
             R"("top_node_energy_fraction":0.0,"participating_node_fraction":0.0})"},
        Case{R"(["torsional"])",
             "invalid length 2, expected struct BucklingModeClassification with 6 elements at line 1 column 13"},
        Case{R"({"label":"Sway_x"})",
             "unknown variant `Sway_x`, expected one of `sway_x`, `sway_y`, `sway_z`, `torsional`, `local`, "
             "`mixed` at line 1 column 17"},
        Case{R"({"label":"sway_x","translation_fractions":[0.5,0.5]})",
             "invalid length 2, expected an array of length 3 at line 1 column 51"},
        Case{R"({"label":"sway_x","translation_fractions":[0.5,0.5,0,0]})",
             "trailing characters at line 1 column 54"},
        Case{R"({"label":"sway_x"})", "missing field `translation_fractions` at line 1 column 18"},
        Case{R"({"label":"sway_x","translation_fractions":[1,0,0],"twist_fraction":0})",
             "missing field `top_node_energy_fraction` at line 1 column 69"}));

using BucklingModeForms = Forms<BucklingMode>;
TEST_P(BucklingModeForms, ReadsAndWritesOrFails) { check(); }
// Null and {} differ for the participation map: null means absent and drops the key, while {} is
// kept and written. In the last case the first empty classification already fails at its closing
// brace, column 20, so the missing label is reported and the repeated key is never reached. A
// non-numeric set id is reported at its opening quote, column 33.
INSTANTIATE_TEST_SUITE_P(
    BucklingMode, BucklingModeForms,
    ::testing::Values(
        Case{kMode, kMode},
        // Set ids 12 before 3 are written in numeric order; a repeated set id
        // keeps the later share.
        Case{R"({"participation_by_member_set":{"12":0.75,"3":0.5,"3":0.25},"classification":)" + kClass +
                 R"(,"displacements":{"3":)" + kDisp + R"(},"critical_load_factor":4.25,"mode":1})",
             kMode},
        // Without the optional members: the three required keys only.
        Case{R"({"mode":2,"critical_load_factor":7,"displacements":{},"classification":null,)"
             R"("participation_by_member_set":null})",
             R"({"mode":2,"critical_load_factor":7.0,"displacements":{}})"},
        Case{R"([2,7,{}])", R"({"mode":2,"critical_load_factor":7.0,"displacements":{}})"},
        // No member sets: an empty map, written as {}.
        Case{R"([2,7,{},null,{}])",
             R"({"mode":2,"critical_load_factor":7.0,"displacements":{},"participation_by_member_set":{}})"},
        Case{R"([2,7,{},null,{"4":null}])",
             R"({"mode":2,"critical_load_factor":7.0,"displacements":{},"participation_by_member_set":{"4":null}})"},
        Case{"[1, 2.5]", "invalid length 2, expected struct BucklingMode with 5 elements at line 1 column 8"},
        Case{R"({"mode":1,"displacements":{}})", "missing field `critical_load_factor` at line 1 column 29"},
        Case{R"({"mode":1,"critical_load_factor":1})", "missing field `displacements` at line 1 column 35"},
        Case{R"({"participation_by_member_set":{"a":1}})",
             "invalid value: expected key to be a number in quotes at line 1 column 33"},
        Case{R"({"classification":{},"classification":{}})",
             "missing field `label` at line 1 column 20"}));

using EffectiveLengthForms = Forms<MemberEffectiveLengths>;
TEST_P(EffectiveLengthForms, ReadsAndWritesOrFails) { check(); }
// Either axis may be null or left out, and its key is then not written; only member_id is
// required. When several fields are missing, the first in declaration order is named: an object
// with just axial_force and mode lacks two, and the error names effective_length. Errors inside a
// nested value carry the column in the whole text, so that one is reported at column 51, the inner
// closing brace.
INSTANTIATE_TEST_SUITE_P(
    MemberEffectiveLengths, EffectiveLengthForms,
    ::testing::Values(
        Case{R"({"member_id":7,"about_y":)" + kLength + R"(,"about_z":)" + kLength + "}",
             R"({"member_id":7,"about_y":)" + kLength + R"(,"about_z":)" + kLength + "}"},
        Case{R"({"about_z":[3.5,1,4.25,12000],"about_y":null,"member_id":7})",
             R"({"member_id":7,"about_z":)" + kLength + "}"},
        Case{"[7]", R"({"member_id":7})"},
        Case{"[]", "invalid length 0, expected struct MemberEffectiveLengths with 3 elements at line 1 column 2"},
        Case{R"({"about_y":null})", "missing field `member_id` at line 1 column 16"},
        Case{R"({"member_id":7,"about_y":[3.5,1,4.25]})",
             "invalid length 3, expected struct EffectiveLengthValue with 4 elements at line 1 column 37"},
        Case{R"({"member_id":7,"about_y":{"axial_force":1,"mode":1}})",
             "missing field `effective_length` at line 1 column 51"},
        Case{R"({"member_id":7,"about_y":{"effective_length":1,"mode":1}})",
             "missing field `critical_load_factor` at line 1 column 56"},
        Case{R"({"member_id":7,"about_y":{"effective_length":1,"mode":1.5}})",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 57"},
        Case{R"({"member_id":7,"about_y":7})",
             "invalid type: integer `7`, expected struct EffectiveLengthValue at line 1 column 26"}));

using SupportStiffnessForms = Forms<LinearizedSupportStiffness>;
TEST_P(SupportStiffnessForms, ReadsAndWritesOrFails) { check(); }
// Labels are matched with case, so `warping` fails although `WARPING` reads. A label may also come
// as a one-key object with a null value, as {"RY":null} does, but it is written as a plain string.
// The 1e+16 case fixes the exponent form used for large numbers, where 250 is written as 250.0.
INSTANTIATE_TEST_SUITE_P(
    LinearizedSupportStiffness, SupportStiffnessForms,
    ::testing::Values(
        Case{R"({"node_id":4,"dof":"WARPING","stiffness":1e+16})",
             R"({"node_id":4,"dof":"WARPING","stiffness":1e+16})"},
        Case{R"([4,{"RY":null},250])", R"({"node_id":4,"dof":"RY","stiffness":250.0})"},
        Case{R"({"node_id":4,"dof":"warping","stiffness":1})",
             "unknown variant `warping`, expected one of `X`, `Y`, `Z`, `RX`, `RY`, `RZ`, `WARPING` "
             "at line 1 column 28"},
        Case{"[4,\"X\"]",
             "invalid length 2, expected struct LinearizedSupportStiffness with 3 elements at line 1 column 7"},
        Case{R"({"node_id":4,"stiffness":1})", "missing field `dof` at line 1 column 27"}));

using HingeStiffnessForms = Forms<LinearizedHingeStiffness>;
TEST_P(HingeStiffnessForms, ReadsAndWritesOrFails) { check(); }
// Stiffness may be null but not absent: null is read and written back as null, while leaving out
// the key is an error. These labels are lower case, unlike the support ones, and `Mz` is rejected.
// An enum with two choices words its error as "`start` or `end`" instead of "one of".
INSTANTIATE_TEST_SUITE_P(
    LinearizedHingeStiffness, HingeStiffnessForms,
    ::testing::Values(
        Case{R"({"member_id":2,"end":"end","dof":"mz","stiffness":0.5})",
             R"({"member_id":2,"end":"end","dof":"mz","stiffness":0.5})"},
        Case{R"({"stiffness":null,"dof":"vx","end":"start","member_id":2})",
             R"({"member_id":2,"end":"start","dof":"vx","stiffness":null})"},
        Case{R"({"member_id":2,"end":"End"})",
             "unknown variant `End`, expected `start` or `end` at line 1 column 26"},
        Case{R"({"member_id":2,"end":"end","dof":"Mz"})",
             "unknown variant `Mz`, expected one of `vx`, `vy`, `vz`, `mx`, `my`, `mz` at line 1 column 37"},
        Case{R"([2,"end","mz"])",
             "invalid length 3, expected struct LinearizedHingeStiffness with 4 elements at line 1 column 14"},
        Case{R"({"member_id":2,"end":"end","dof":"mz"})", "missing field `stiffness` at line 1 column 38"}));

using BucklingResultsForms = Forms<BucklingResults>;
TEST_P(BucklingResultsForms, ReadsAndWritesOrFails) { check(); }
// The warnings list behaves differently from the three optional lists. Left out, it is still
// written as []; given as null, it is an error, whereas null for an optional list means absent.
// The long array case fixes the positional order: reference, modes, warnings, effective lengths,
// supports, hinges. A repeated key is rejected as soon as its name has been read, here at column
// 19, before its value.
INSTANTIATE_TEST_SUITE_P(
    BucklingResults, BucklingResultsForms,
    ::testing::Values(
        // No reference and no lists: exactly modes and warnings.
        Case{R"({"modes":[]})", R"({"modes":[],"warnings":[]})"},
        Case{R"({"reference":null,"modes":[],"member_effective_lengths":null,)"
             R"("linearized_support_stiffness":null,"linearized_hinge_stiffness":null})",
             R"({"modes":[],"warnings":[]})"},
        // A present empty list is written as []; the reference comes first.
        Case{R"({"member_effective_lengths":[],"modes":[],"reference":{"LoadCombination":12}})",
             R"({"reference":{"LoadCombination":12},"modes":[],"warnings":[],"member_effective_lengths":[]})"},
        Case{R"([{"LoadCase":2},[)" + kMode + R"(],[{"code":"buckling_plates_ignored","message":"m"}],)"
             R"([[7,null,[3.5,1,4.25,12000]]],[[4,"X",1000]],[[2,"start","my",50]]])",
             R"({"reference":{"LoadCase":2},"modes":[)" + kMode +
                 R"(],"warnings":[{"code":"buckling_plates_ignored","message":"m"}],)"
                 R"("member_effective_lengths":[{"member_id":7,"about_z":)" + kLength + R"(}],)"
                 R"("linearized_support_stiffness":[{"node_id":4,"dof":"X","stiffness":1000.0}],)"
                 R"("linearized_hinge_stiffness":[{"member_id":2,"end":"start","dof":"my","stiffness":50.0}]})"},
        Case{"[null]", "invalid length 1, expected struct BucklingResults with 6 elements at line 1 column 6"},
        Case{R"({"reference":{"LoadCase":2}})", "missing field `modes` at line 1 column 28"},
        Case{R"({"modes":[],"warnings":null})", "invalid type: null, expected a sequence at line 1 column 27"},
        Case{R"({"modes":[],"modes":[]})", "duplicate field `modes` at line 1 column 19"}));

using BucklingRunForms = Forms<BucklingRun>;
TEST_P(BucklingRunForms, ReadsAndWritesOrFails) { check(); }
// Results and error are both optional, and a run with neither is accepted; only the reference is
// required. In the nested array [null,[]] the results have no reference of their own and stop
// after modes, so the warnings are filled in as an empty list.
INSTANTIATE_TEST_SUITE_P(
    BucklingRun, BucklingRunForms,
    ::testing::Values(
        // A failed run is written back unchanged, without results.
        Case{R"({"reference":{"LoadCase":2},"error":"x"})", R"({"reference":{"LoadCase":2},"error":"x"})"},
        Case{R"({"reference":{"LoadCase":2},"results":null,"error":null})", R"({"reference":{"LoadCase":2}})"},
        Case{R"({"results":{"modes":[]},"reference":{"LoadCombination":5}})",
             R"({"reference":{"LoadCombination":5},"results":{"modes":[],"warnings":[]}})"},
        Case{R"([{"LoadCase":1},[null,[]]])", R"({"reference":{"LoadCase":1},"results":{"modes":[],"warnings":[]}})"},
        Case{R"({"error":"x"})", "missing field `reference` at line 1 column 13"},
        Case{"[]", "invalid length 0, expected struct BucklingRun with 3 elements at line 1 column 2"},
        Case{R"({"reference":{"LoadCase":2},"error":"x","error":"y"})",
             "duplicate field `error` at line 1 column 47"}));

TEST(BucklingResults, DenormalizeToMillimetresAndKilonewtons) {
  BucklingResults r;
  BucklingMode mode;
  mode.mode = 1;
  mode.critical_load_factor = 4.25;
  // Shape values are deliberately not zero: if dy were wrongly treated as a length, 1.0 would
  // become 1000 and the comparison of modes at the end would fail.
  mode.displacements[3] = NodeDisplacement{0.0, 1.0, 0.0, 0.2, 0.0, 0.0, 0.1};
  mode.participation_by_member_set = std::map<std::uint32_t, double>{{3, 0.4}};
  r.modes.push_back(mode);
  // Member 7 has only about_y and member 8 only about_z, so each axis is converted on its own and
  // an absent one has to be passed over.
  r.member_effective_lengths = std::vector<MemberEffectiveLengths>{
      {7, EffectiveLengthValue{3.5, 1, 4.25, 12000.0}, std::nullopt},
      {8, std::nullopt, EffectiveLengthValue{0.25, 2, 6.0, 500.0}}};
  using S = SupportDofLabel;
  // The labels cover three dimensions: force per length for X and Z, force times length for RX and
  // RZ, and force times length squared for warping. Each needs a different power of the length
  // factor.
  r.linearized_support_stiffness = std::vector<LinearizedSupportStiffness>{
      {1, S::X, 2e7}, {1, S::Z, 3e7}, {1, S::RX, 5000.0}, {1, S::RZ, 7000.0}, {1, S::Warping, 1e6}};
  using H = HingeDofLabel;
  r.linearized_hinge_stiffness = std::vector<LinearizedHingeStiffness>{
      {2, MemberEndLabel::Start, H::Vy, 2e7}, {2, MemberEndLabel::End, H::My, 5000.0}};
  // The conversion changes the record in place, so this copy has to be taken before it.
  const BucklingResults before = r;

  // The first two factors are the size of one document unit in base units, 0.001 m and 1000 N, so
  // values are divided by them: 3.5 / 0.001 = 3500 and 12000 / 1000 = 12.
  r.denormalize(UnitFactors::from_base(0.001, 1000.0, 1.0, 1.0));  // mm, kN

  // The tolerance is relative, because 0.001 has no exact binary form and the quotients may be off
  // in the last digits. For an expected 3500 it allows 3.5e-9; for an expected 0 it would demand
  // an exact match.
  const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::abs(b); };
  const auto& lengths = *r.member_effective_lengths;
  EXPECT_TRUE(near(lengths[0].about_y->effective_length, 3500.0));  // 3.5 m
  EXPECT_TRUE(near(lengths[0].about_y->axial_force, 12.0));         // 12 000 N
  // Compared exactly, unlike the lengths and forces, since a load factor must not pass through any
  // arithmetic.
  EXPECT_EQ(lengths[0].about_y->critical_load_factor, 4.25);
  EXPECT_EQ(lengths[0].about_y->mode, 1U);
  EXPECT_FALSE(lengths[0].about_z.has_value());
  EXPECT_FALSE(lengths[1].about_y.has_value());
  EXPECT_TRUE(near(lengths[1].about_z->effective_length, 250.0));
  EXPECT_TRUE(near(lengths[1].about_z->axial_force, 0.5));
  const auto& supports = *r.linearized_support_stiffness;
  EXPECT_TRUE(near(supports[0].stiffness, 20.0));   // 2e7 N/m = 20 kN/mm
  EXPECT_TRUE(near(supports[1].stiffness, 30.0));
  // The factors cancel here: 5000 / (1000 * 0.001) = 5000. The number is therefore the same before
  // and after, and the next test, with metres, is the one that shows moments being scaled.
  EXPECT_TRUE(near(supports[2].stiffness, 5000.0));  // 5000 N·m = 5000 kN·mm
  EXPECT_TRUE(near(supports[3].stiffness, 7000.0));
  // Here the length factor enters squared: 1e6 / (1000 * 0.001 * 0.001) = 1e9.
  EXPECT_TRUE(near(supports[4].stiffness, 1e9));     // 1e6 N·m² = 1e9 kN·mm²
  const auto& hinges = *r.linearized_hinge_stiffness;
  EXPECT_TRUE(near(hinges[0].stiffness, 20.0));
  // A bending hinge scales like a rotational support, so its number also stays at 5000.
  EXPECT_TRUE(near(hinges[1].stiffness, 5000.0));
  // Load factors, shapes and shares have no unit.
  EXPECT_EQ(r.modes, before.modes);
  // Both sides are empty here, so this checks that converting adds no warnings.
  EXPECT_EQ(r.warnings, before.warnings);
}

// With a length factor of 1 just the force factor is left, so stiffnesses of all three dimensions
// must shrink alike, 1000 / 1000 = 1.
TEST(BucklingResults, DenormalizeToKilonewtonsAndMetres) {
  BucklingResults r;
  r.linearized_support_stiffness = std::vector<LinearizedSupportStiffness>{
      {1, SupportDofLabel::Y, 1000.0}, {1, SupportDofLabel::RY, 1000.0}, {1, SupportDofLabel::Warping, 1000.0}};
  // One shear and one torsion label, so that both kinds of hinge stiffness are covered.
  r.linearized_hinge_stiffness = std::vector<LinearizedHingeStiffness>{
      {2, MemberEndLabel::Start, HingeDofLabel::Vz, 1000.0}, {2, MemberEndLabel::Start, HingeDofLabel::Mx, 1000.0}};
  r.denormalize(UnitFactors::from_base(1.0, 1000.0, 1.0, 1.0));
  for (const auto& s : *r.linearized_support_stiffness) EXPECT_DOUBLE_EQ(s.stiffness, 1.0);
  for (const auto& h : *r.linearized_hinge_stiffness) EXPECT_DOUBLE_EQ(h.stiffness, 1.0);
  // Absent lists stay absent.
  EXPECT_FALSE(r.member_effective_lengths.has_value());
  // A record with no modes and no lists must come through unchanged; converting may not create
  // empty lists, since a present empty list is written as [] and an absent one is not.
  BucklingResults empty;
  empty.denormalize(UnitFactors::from_base(0.001, 1000.0, 1.0, 1.0));
  EXPECT_EQ(empty, BucklingResults{});
}

}  // namespace buckling_results_test
}  // namespace keld
