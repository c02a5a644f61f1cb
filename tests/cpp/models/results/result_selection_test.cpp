// Result selections: JSON form, the layout of their values and the fields
// and components a block gives.
#include "models/results/result_selection_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace result_selection_test {

using test::Case;
using test::Forms;

// Checks that a result selection survives the trip between JSON and memory, that its flat value
// list is indexed in a fixed nesting order, and that blocks give the expected field names and
// components. The JSON cases pair an input with either the text written back or the exact error
// and its position. The later tests build selections in memory and call the functions directly.
// The text below serves as input and output at once; its 16 values fit 2 result sets × 2 ids × 2
// fields × 2 components.
const std::string kCanonical =
    R"({"request":2,"block":"global_envelopes","group":"loadcombinations","fields":["maximums","minimums"],)"
    R"("components":["fx","mz"],"result_sets":["C1","C2"],"ids":[3,7],)"
    R"("values":[1.0,-2.5,0.0,1e-7,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,1e+16]})";

using ResultSelectionForms = Forms<ResultSelection>;
// Runs once per Case below, so a failing pair is reported by itself and the other pairs still run.
TEST_P(ResultSelectionForms, ReadsAndWritesOrFails) { check(); }

// Columns count from 1 and depend on the exact input text, so editing an input moves them. A
// duplicate key is reported at the end of its second name: `{"request":0,` is 13 characters and
// `"request"` adds 9, giving 22. An array that is too short is reported at its closing bracket,
// one that is too long at the first extra value, here the `5` in column 43. Unknown names are
// matched with case, so `FX` and `LoadCases` fail, and the message lists the accepted spellings in
// order.
INSTANTIATE_TEST_SUITE_P(
    ResultSelection, ResultSelectionForms,
    ::testing::Values(
        Case{kCanonical, kCanonical},
        // Keys in reverse order, undeclared keys skipped, integers as floats.
        Case{R"({"values":[],"ids":[],"result_sets":[],"extra":{"a":[1,{}]},"components":[],"fields":[],)"
             R"("group":"loadcases","block":"reactions","request":0})",
             R"({"request":0,"block":"reactions","group":"loadcases","fields":[],"components":[],)"
             R"("result_sets":[],"ids":[],"values":[]})"},
        // Array form; enumerations also as one-key objects with null.
        Case{R"([1,"node_displacements",{"loadcases":null},["displacement"],["dx",{"warp":null}],["LC1"],[4],[0.5,2]])",
             R"({"request":1,"block":"node_displacements","group":"loadcases","fields":["displacement"],)"
             R"("components":["dx","warp"],"result_sets":["LC1"],"ids":[4],"values":[0.5,2.0]})"},
        // A non-finite value is written as null and reads back (as NaN).
        Case{R"({"request":0,"block":"reactions","group":"loadcases","fields":["nodal_forces"],"components":["fx"],)"
             R"("result_sets":["A"],"ids":[1,2],"values":[null,1]})",
             R"({"request":0,"block":"reactions","group":"loadcases","fields":["nodal_forces"],"components":["fx"],)"
             R"("result_sets":["A"],"ids":[1,2],"values":[null,1.0]})"},
        // The layout is not checked on reading.
        Case{R"([0,"reactions","loadcases",["nodal_forces"],["fx","fy"],["A","B"],[1,2],[1]])",
             R"({"request":0,"block":"reactions","group":"loadcases","fields":["nodal_forces"],)"
             R"("components":["fx","fy"],"result_sets":["A","B"],"ids":[1,2],"values":[1.0]})"},
        // Missing keys: the first in key order is named, at the closing brace.
        Case{R"({"request":0,"block":"reactions","group":"loadcases","fields":[],"components":[],)"
             R"("result_sets":[],"ids":[]})",
             "missing field `values` at line 1 column 107"},
        Case{R"({"values":[],"block":"reactions"})", "missing field `request` at line 1 column 33"},
        Case{R"({"request":0,"request":1})", "duplicate field `request` at line 1 column 22"},
        Case{R"([0,"reactions","loadcases",[],[],[],[]])",
             "invalid length 7, expected struct ResultSelection with 8 elements at line 1 column 39"},
        Case{R"([0,"reactions","loadcases",[],[],[],[],[],5])", "trailing characters at line 1 column 43"},
        Case{R"({"request":0,"block":"reactions","group":"LoadCases"})",
             "unknown variant `LoadCases`, expected `loadcases` or `loadcombinations` at line 1 column 52"},
        Case{R"({"request":0,"block":"reactions","group":null})", "expected value at line 1 column 42"},
        Case{R"({"request":0,"block":"Reactions"})",
             "unknown variant `Reactions`, expected one of `local_envelopes`, `global_envelopes`, "
             "`local_end_forces`, `global_end_forces`, `section_forces`, `internal_force_series`, "
             "`local_displacements`, `node_displacements`, `reactions` at line 1 column 32"},
        Case{R"({"components":["fx","FX"]})",
             "unknown variant `FX`, expected one of `fx`, `fy`, `fz`, `mx`, `my`, `mz`, `bw`, `dx`, `dy`, "
             "`dz`, `rx`, `ry`, `rz`, `warp` at line 1 column 24"},
        Case{R"({"ids":[1,-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        Case{R"({"values":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        Case{R"({"values":["1"]})", R"(invalid type: string "1", expected f64 at line 1 column 14)"},
        Case{"7", "invalid type: integer `7`, expected struct ResultSelection at line 1 column 1"}));

// JSON has no number for NaN or infinity, so both become null. The trip loses information:
// negative infinity comes back as NaN, not as infinity.
TEST(ResultSelection, NanValueIsWrittenAsNullAndReadsBackAsNan) {
  // Request, block and group stay unset, so the expected text also fixes their defaults: 0,
  // `local_envelopes` and `loadcases`.
  ResultSelection s;
  s.fields = {"nodal_forces"};
  s.components = {ResultComponent::Fx, ResultComponent::Fy};
  s.result_sets = {"A"};
  s.ids = {1};
  // One result set × one id × one field × two components needs exactly these two values.
  s.values = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  const std::string text = json::to_text(s);
  EXPECT_EQ(text,
            R"({"request":0,"block":"local_envelopes","group":"loadcases","fields":["nodal_forces"],)"
            R"("components":["fx","fy"],"result_sets":["A"],"ids":[1],"values":[null,null]})");
  const auto back = json::from_text<ResultSelection>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // Stops here on a wrong length, because the next two lines index the vector without a bounds
  // check.
  ASSERT_EQ(back->values.size(), 2U);
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(back->values[0]));
  EXPECT_TRUE(std::isnan(back->values[1]));
}

// With 3 ids, 2 fields and 7 components, one result set spans 3 × 2 × 7 = 42 values, one id 14 and
// one field 7. Swapping two of these levels would attach stored values to the wrong id or
// component.
TEST(ResultSelection, ValueIndexRunsResultSetsOutermostComponentsInnermost) {
  ResultSelection s;
  // Only the list lengths matter for the index; `values` stays empty throughout, so positions can
  // be computed before any value exists.
  s.result_sets = {"A", "B"};
  s.ids = {1, 2, 3};
  // No member end is given, which for this block gives the same two fields as naming one.
  s.fields = selection_fields(ResultBlock::GlobalEnvelopes, std::nullopt);
  const auto comps = default_selection_components(ResultBlock::GlobalEnvelopes);
  // The defaults come as a fixed-size array while the selection holds a list that can change
  // length, so the elements are copied over.
  s.components.assign(comps.begin(), comps.end());
  // Second result set, first id, "minimums", my → 53; fourth component → 52.
  EXPECT_EQ(s.value_index(1, 0, 1, 4), 53U);
  // 1 × 42 + 0 × 14 + 1 × 7 + 3 = 52; the index before it has component 4 and gives 53.
  EXPECT_EQ(s.value_index(1, 0, 1, 3), 52U);
  // Walking the four lists in nesting order visits 0 … 83 once each, in order.
  std::size_t expected = 0;
  // The loop bounds repeat the list lengths, and `c < 7` relies on the block having seven default
  // components.
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t c = 0; c < 7; ++c) EXPECT_EQ(s.value_index(r, i, f, c), expected++);
  // Confirms that the loops covered all 2 × 3 × 2 × 7 = 84 positions, so the last index checked
  // was 83.
  EXPECT_EQ(expected, 84U);
}

// The member end narrows the fields only for blocks that store a start and an end record;
// envelopes, node displacements and reactions give the same list whichever end is passed.
TEST(ResultSelection, FieldsOfEachBlock) {
  using V = std::vector<std::string>;
  const auto S = std::optional<MemberEnd>(MemberEnd::Start);
  const auto E = std::optional<MemberEnd>(MemberEnd::End);
  // An empty optional asks for both ends.
  const auto both = std::optional<MemberEnd>();
  // The parentheses around `V{...}` keep the macro from splitting its argument at the comma inside
  // the braces.
  EXPECT_EQ(selection_fields(ResultBlock::LocalEnvelopes, both), (V{"local_maximums", "local_minimums"}));
  EXPECT_EQ(selection_fields(ResultBlock::LocalEnvelopes, E), (V{"local_maximums", "local_minimums"}));
  EXPECT_EQ(selection_fields(ResultBlock::GlobalEnvelopes, S), (V{"maximums", "minimums"}));
  // Start comes before end. The order matters, since a field's place in this list is its index in
  // the value layout.
  EXPECT_EQ(selection_fields(ResultBlock::LocalEndForces, both), (V{"local_start_forces", "local_end_forces"}));
  EXPECT_EQ(selection_fields(ResultBlock::LocalEndForces, E), (V{"local_end_forces"}));
  EXPECT_EQ(selection_fields(ResultBlock::LocalEndForces, S), (V{"local_start_forces"}));
  EXPECT_EQ(selection_fields(ResultBlock::GlobalEndForces, both), (V{"start_node_forces", "end_node_forces"}));
  EXPECT_EQ(selection_fields(ResultBlock::GlobalEndForces, E), (V{"end_node_forces"}));
  EXPECT_EQ(selection_fields(ResultBlock::LocalDisplacements, S), (V{"local_displacement_start_node"}));
  EXPECT_EQ(selection_fields(ResultBlock::LocalDisplacements, both),
            (V{"local_displacement_start_node", "local_displacement_end_node"}));
  EXPECT_EQ(selection_fields(ResultBlock::NodeDisplacements, E), (V{"displacement"}));
  EXPECT_EQ(selection_fields(ResultBlock::Reactions, both), (V{"nodal_forces"}));
  // These two blocks give no field names, so a layout built from this list would have no
  // positions.
  EXPECT_TRUE(selection_fields(ResultBlock::SectionForces, both).empty());
  EXPECT_TRUE(selection_fields(ResultBlock::InternalForceSeries, both).empty());

  using C = ResultComponent;
  // Order is part of the contract: `My` is component 4 here, the one used in the index example
  // above.
  const std::array<C, 7> forces{C::Fx, C::Fy, C::Fz, C::Mx, C::My, C::Mz, C::Bw};
  // Same length as the force list, with `Warp` in the last slot where the forces have `Bw`.
  const std::array<C, 7> displacements{C::Dx, C::Dy, C::Dz, C::Rx, C::Ry, C::Rz, C::Warp};
  EXPECT_EQ(default_selection_components(ResultBlock::Reactions), forces);
  EXPECT_EQ(default_selection_components(ResultBlock::LocalEndForces), forces);
  EXPECT_EQ(default_selection_components(ResultBlock::LocalDisplacements), displacements);
  EXPECT_EQ(default_selection_components(ResultBlock::NodeDisplacements), displacements);
}

}  // namespace result_selection_test
}  // namespace keld
