// Unity-check definitions: the definition, its two kinds of spec, variable
// bindings and the list the analysis holds.
#include "models/unitychecks/unity_check_definition_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace unity_check_definition_test {

using test::Case;
using test::Forms;
using test::round_trip;

// A definition with only its required keys and the given spec.
std::string def(const std::string& spec, const std::string& extra = "") {
  // The texts are pasted in unescaped, and `extra` must end with its own comma because `"spec":`
  // follows at once. The error columns below depend on this fixed head: it is 61 characters long,
  // so `extra` starts at column 62 and, without it, the spec starts at column 69. That is why
  // `def("null")` fails at column 69 and `def("{}")` at column 70. Any edit to the head shifts
  // these expected columns.
  return R"({"id":"c1","name":"Check","applies_to":{"type":"AllMembers"},)" + extra + R"("spec":)" + spec + "}";
}

// How such a definition is written: the list and the thresholds gained.
std::string written(const std::string& spec) {
  // The spec goes in unchanged, so callers must pass it as the writer produces it, with defaults
  // filled in, and not as it was read. The comparison is by text, so key order and the absence of
  // spaces matter. There is no `extra` parameter because the cases that use it all expect an
  // error.
  return R"({"id":"c1","name":"Check","applies_to":{"type":"AllMembers"},"load_combination_ids":[],)"
         R"("thresholds":[0.8,0.95,1.0],"spec":)" +
         spec + "}";
}

// Eight of the twelve steel fields appear. The other four, `c1`, `cmy`, `cmz` and `cm_lt`, are
// optional values and are left out when empty. An empty object, an empty array and an object with
// `c1` set to null must all be written as this text.
const std::string kSteelDefaults =
    R"({"Ec3Steel":{"gamma_m0":1.0,"gamma_m1":1.0,"include_buckling":true,"include_ltb":true,"c2":0.0,"c3":0.0,)"
    R"("z_g":0.0,"interaction_method":"AnnexB"}})";

// A generic spec with the given variables.
std::string generic(const std::string& variables) {
  // The argument goes between the brackets, so it may hold several bindings separated by commas,
  // or none. Passed through `def`, its first character lands at column 94: the malformed binding
  // `[]` therefore fails at column 95 and the string `"a"` at column 96.
  return R"({"Generic":{"variables":[)" + variables + R"(],"demand":"1","capacity":"2"}})";
}

using UnityCheckDefinitionForms = Forms<UnityCheckDefinition>;
// One body serves the three instantiations below. Their prefixes, Definition, Spec and Variables,
// must stay distinct because they belong to the same suite.
TEST_P(UnityCheckDefinitionForms, ReadsAndWritesOrFails) { check(); }

// The length in a short-array error is the index of the first missing position that has no
// default. `["c1","Check"]` reports 3, not 2, because the description at index 2 may be absent and
// `applies_to` at index 3 may not. With four elements the limit state, combination ids and
// thresholds are filled in too, so the error reports 7, the index of the spec. Undeclared keys are
// dropped at this level, unlike inside the specs. Repeated ids such as `[3,1,3]` keep their order
// and duplicates.
INSTANTIATE_TEST_SUITE_P(
    Definition, UnityCheckDefinitionForms,
    ::testing::Values(
        // Only the required keys: the list and thresholds are written, the
        // absent optional texts and limit state are not.
        Case{def(R"({"Ec3Steel":{}})"), written(kSteelDefaults)},
        Case{def(R"({"Ec3Steel":[]})"), written(kSteelDefaults)},
        // null optionals read as absent and are left out.
        Case{R"({"id":"c1","name":"Check","description":null,"applies_to":{"type":"AllMembers"},)"
             R"("limit_state":null,"spec":{"Ec3Steel":{"c1":null}},"report_template":null})",
             written(kSteelDefaults)},
        // Every key, reversed, with an undeclared key that is dropped.
        Case{R"({"extra":{"a":[1,{}]},"report_template":"{u}","spec":{"Generic":{"demand":"x","capacity":"100"}},)"
             R"("thresholds":[1,2,3],"load_combination_ids":[3,1,3],"limit_state":{"ULS":null},)"
             R"("applies_to":{"ids":[5],"type":"Members"},"description":"d","name":"Check","id":"c1"})",
             R"({"id":"c1","name":"Check","description":"d","applies_to":{"type":"Members","ids":[5]},)"
             R"("limit_state":"ULS","load_combination_ids":[3,1,3],"thresholds":[1.0,2.0,3.0],)"
             R"("spec":{"Generic":{"variables":[],"demand":"x","capacity":"100"}},"report_template":"{u}"})"},
        // Array form, complete; descending thresholds are kept as they are.
        Case{R"(["c1","Check",null,["PlateElements",[4,4]],"SLS",[2],[1.0,0.9,0.8],)"
             R"({"Generic":[[],"1","2"]},"t"])",
             R"({"id":"c1","name":"Check","applies_to":{"type":"PlateElements","ids":[4,4]},"limit_state":"SLS",)"
             R"("load_combination_ids":[2],"thresholds":[1.0,0.9,0.8],)"
             R"("spec":{"Generic":{"variables":[],"demand":"1","capacity":"2"}},"report_template":"t"})"},
        // A short array names the first missing required position.
        Case{"[]", "invalid length 0, expected struct UnityCheckDefinition with 9 elements at line 1 column 2"},
        Case{R"(["c1"])", "invalid length 1, expected struct UnityCheckDefinition with 9 elements at line 1 column 6"},
        Case{R"(["c1","Check"])",
             "invalid length 3, expected struct UnityCheckDefinition with 9 elements at line 1 column 14"},
        Case{R"(["c1","Check",null,{"type":"AllMembers"}])",
             "invalid length 7, expected struct UnityCheckDefinition with 9 elements at line 1 column 41"},
        Case{R"(["c1","Check",null,{"type":"AllMembers"},null,[],[0.8,0.95,1],{"Ec3Steel":{}},null,1])",
             "trailing characters at line 1 column 84"},
        // Missing keys in the order id, name, applies_to, spec.
        Case{R"({"id":"c1","name":"Check"})", "missing field `applies_to` at line 1 column 26"},
        Case{R"({"name":"Check","spec":{"Ec3Steel":{}}})", "missing field `id` at line 1 column 39"},
        Case{R"({"id":"c1","name":"Check","applies_to":{"type":"AllMembers"}})",
             "missing field `spec` at line 1 column 61"},
        Case{R"({"id":"c1","name":"Check","id":"c2"})", "duplicate field `id` at line 1 column 30"},
        Case{R"({"id":1,"name":"Check","applies_to":{"type":"AllMembers"},"spec":{"Ec3Steel":{}}})",
             "invalid type: integer `1`, expected a string at line 1 column 7"},
        Case{R"("c1")", R"(invalid type: string "c1", expected struct UnityCheckDefinition at line 1 column 4)"},
        // Thresholds: exactly three numbers.
        Case{def(R"({"Ec3Steel":{}})", R"("thresholds":[1,2],)"),
             "invalid length 2, expected an array of length 3 at line 1 column 79"},
        Case{def(R"({"Ec3Steel":{}})", R"("thresholds":[1,2,3,4],)"), "trailing characters at line 1 column 82"},
        Case{def(R"({"Ec3Steel":{}})", R"("thresholds":null,)"),
             "invalid type: null, expected an array of length 3 at line 1 column 78"},
        // Combination ids: a list of u32, never null.
        Case{def(R"({"Ec3Steel":{}})", R"("load_combination_ids":null,)"),
             "invalid type: null, expected a sequence at line 1 column 88"},
        Case{def(R"({"Ec3Steel":{}})", R"("load_combination_ids":[-1],)"),
             "invalid value: integer `-1`, expected u32 at line 1 column 87"},
        Case{def(R"({"Ec3Steel":{}})", R"("load_combination_ids":[1.5],)"),
             "invalid type: floating point `1.5`, expected u32 at line 1 column 88"},
        Case{def(R"({"Ec3Steel":{}})", R"("limit_state":"uls",)"),
             "unknown variant `uls`, expected one of `SLS`, `ULS`, `FLS`, `ALS` at line 1 column 80"},
        // The selector's own rules.
        Case{R"({"id":"c1","name":"Check","applies_to":{"type":"members"},"spec":{"Ec3Steel":{}}})",
             "unknown variant `members`, expected one of `AllMembers`, `Members`, `MemberSets`, "
             "`MemberClassification`, `AllPlates`, `PlateSurfaces`, `PlateElements` at line 1 column 56"},
        Case{R"({"id":"c1","name":"Check","applies_to":{"type":1,"ids":[]},"spec":{"Ec3Steel":{}}})",
             "invalid type: integer `1`, expected variant identifier at line 1 column 48"}));

// An absent field and a null one differ: without `gamma_m0` the value is 1.0, but null there is a
// type error, while null is fine for `c1` and the Cm overrides. Integers are accepted for numbers,
// yet 0 is not accepted as a boolean. The steel array has twelve positions, so a thirteenth
// element is trailing. `{"Generic":[]}` reports length 1 because the variables at index 0 default
// to an empty list and the demand at index 1 is the first gap. Unknown fields fail at the end of
// the key, before their value is read.
INSTANTIATE_TEST_SUITE_P(
    Spec, UnityCheckDefinitionForms,
    ::testing::Values(
        // CheckSpec is externally tagged; both variants carry a record.
        Case{def(R"("Generic")"), "invalid type: unit variant, expected newtype variant at line 1 column 77"},
        Case{def(R"({"generic":{}})"),
             "unknown variant `generic`, expected `Generic` or `Ec3Steel` at line 1 column 78"},
        Case{def(R"({"Generic":{"demand":"1","capacity":"2"},"Ec3Steel":{}})"), "expected value at line 1 column 108"},
        Case{def("{}"), "expected value at line 1 column 70"},
        Case{def("null"), "expected value at line 1 column 69"},
        Case{def(R"({"Generic":null})"), "invalid type: null, expected struct GenericSpec at line 1 column 83"},
        Case{def(R"({"Ec3Steel":"x"})"),
             R"(invalid type: string "x", expected struct Ec3SteelSpec at line 1 column 83)"},
        // Steel spec: every field by position; C1 and the Cm overrides written
        // when present.
        Case{def(R"({"Ec3Steel":[1.1,1.2,false,false,1.3,0.5,0.4,0.1,"AnnexA",0.9,0.8,0.7]})"),
             written(R"({"Ec3Steel":{"gamma_m0":1.1,"gamma_m1":1.2,"include_buckling":false,"include_ltb":false,)"
                     R"("c1":1.3,"c2":0.5,"c3":0.4,"z_g":0.1,"interaction_method":"AnnexA","cmy":0.9,"cmz":0.8,)"
                     R"("cm_lt":0.7}})")},
        Case{def(R"({"Ec3Steel":{"cm_lt":1,"interaction_method":{"AnnexA":null}}})"),
             written(R"({"Ec3Steel":{"gamma_m0":1.0,"gamma_m1":1.0,"include_buckling":true,"include_ltb":true,)"
                     R"("c2":0.0,"c3":0.0,"z_g":0.0,"interaction_method":"AnnexA","cm_lt":1.0}})")},
        Case{def(R"({"Ec3Steel":[1,1,true,true,null,0,0,0,"AnnexB",null,null,null,1]})"),
             "trailing characters at line 1 column 131"},
        Case{def(R"({"Ec3Steel":{"interaction_method":"annexa"}})"),
             "unknown variant `annexa`, expected `AnnexA` or `AnnexB` at line 1 column 110"},
        Case{def(R"({"Ec3Steel":{"gamma":1}})"),
             "unknown field `gamma`, expected one of `gamma_m0`, `gamma_m1`, `include_buckling`, `include_ltb`, "
             "`c1`, `c2`, `c3`, `z_g`, `interaction_method`, `cmy`, `cmz`, `cm_lt` at line 1 column 88"},
        Case{def(R"({"Ec3Steel":{"gamma_m0":null}})"), "invalid type: null, expected f64 at line 1 column 96"},
        Case{def(R"({"Ec3Steel":{"include_ltb":0}})"),
             "invalid type: integer `0`, expected a boolean at line 1 column 96"},
        Case{def(R"({"Ec3Steel":{"c2":1,"c2":2}})"), "duplicate field `c2` at line 1 column 92"},
        // Generic spec: demand and capacity required, in that order; unknown
        // keys refused.
        Case{def(R"({"Generic":{"capacity":"2"}})"), "missing field `demand` at line 1 column 95"},
        Case{def(R"({"Generic":{"demand":"1"}})"), "missing field `capacity` at line 1 column 93"},
        // The array form starts with the variables.
        Case{def(R"({"Generic":["1","2"]})"), R"(invalid type: string "1", expected a sequence at line 1 column 83)"},
        Case{def(R"({"Generic":[]})"), "invalid length 1, expected struct GenericSpec with 3 elements at line 1 column 81"},
        Case{def(R"({"Generic":[[],"1"]})"),
             "invalid length 2, expected struct GenericSpec with 3 elements at line 1 column 87"},
        Case{def(R"({"Generic":{"variables":null,"demand":"1","capacity":"2"}})"),
             "invalid type: null, expected a sequence at line 1 column 96"},
        Case{def(R"({"Generic":{"demand":"1","capacity":"2","note":"x"}})"),
             "unknown field `note`, expected one of `variables`, `demand`, `capacity` at line 1 column 114"},
        Case{def(R"({"Generic":{"demand":"1","capacity":"2","demand":"3"}})"),
             "duplicate field `demand` at line 1 column 116"}));

// Neither member of a binding has a default, so `[]` reports length 0 and `["a"]` length 1. A
// quantity is read by the rules of its own type: the member force gains its MaxAbs aggregation and
// the constant 2 becomes 2.0. Expressions are kept as text, so `N*2` comes back unchanged. A bare
// name can fail at two depths with the same message: `"Expression"` as the source ends at column
// 126, and `"Constant"` inside Quantity at column 136.
INSTANTIATE_TEST_SUITE_P(
    Variables, UnityCheckDefinitionForms,
    ::testing::Values(
        // Bindings in list order, both sources, object and array form.
        Case{def(generic(R"({"name":"N","source":{"Quantity":{"MemberForce":{"component":"N"}}}},)"
                         R"(["x",{"Expression":"N*2"}],{"source":{"Quantity":{"Constant":2}},"name":"k"})")),
             written(R"({"Generic":{"variables":[)"
                     R"({"name":"N","source":{"Quantity":{"MemberForce":{"component":"N","aggregation":{"type":"MaxAbs"}}}}},)"
                     R"({"name":"x","source":{"Expression":"N*2"}},)"
                     R"({"name":"k","source":{"Quantity":{"Constant":2.0}}}],"demand":"1","capacity":"2"}})")},
        Case{def(generic(R"({"name":"a"})")), "missing field `source` at line 1 column 105"},
        Case{def(generic(R"({"source":{"Expression":"1"}})")), "missing field `name` at line 1 column 122"},
        Case{def(generic(R"([])")), "invalid length 0, expected struct VarBinding with 2 elements at line 1 column 95"},
        Case{def(generic(R"(["a"])")),
             "invalid length 1, expected struct VarBinding with 2 elements at line 1 column 98"},
        Case{def(generic(R"({"name":"a","source":{"Expression":"2"},"unit":"m"})")),
             "unknown field `unit`, expected `name` or `source` at line 1 column 139"},
        Case{def(generic(R"("a")")),
             R"(invalid type: string "a", expected struct VarBinding at line 1 column 96)"},
        // The source is externally tagged, like CheckSpec.
        Case{def(generic(R"({"name":"a","source":"Expression"})")),
             "invalid type: unit variant, expected newtype variant at line 1 column 126"},
        Case{def(generic(R"({"name":"a","source":{"Formula":"2"}})")),
             "unknown variant `Formula`, expected `Quantity` or `Expression` at line 1 column 124"},
        Case{def(generic(R"({"name":"a","source":{"Expression":2}})")),
             "invalid type: integer `2`, expected a string at line 1 column 129"},
        Case{def(generic(R"({"name":"a","source":{"Quantity":"Constant"}})")),
             "invalid type: unit variant, expected newtype variant at line 1 column 136"}));

// Looks at the values in memory, which the text cases cannot show: an omitted optional has to be
// empty here, not filled with a placeholder such as an empty string.
TEST(UnityCheckDefinition, DefaultsOfAMinimalDefinition) {
  auto d = json::from_text<UnityCheckDefinition>(
      R"({"id":"7","name":"Steel","applies_to":["MemberSets",[2,5]],"spec":{"Ec3Steel":{}}})");
  // Stops the test on a failed read, since the lines below dereference the result.
  ASSERT_TRUE(d.has_value()) << d.error().to_string();
  EXPECT_EQ(d->id, "7");
  EXPECT_FALSE(d->description.has_value());
  EXPECT_FALSE(d->limit_state.has_value());
  EXPECT_TRUE(d->load_combination_ids.empty());
  // The outer parentheses keep the commas of the template arguments and of the braces from
  // splitting the macro call.
  EXPECT_EQ(d->thresholds, (std::array<double, 3>{0.8, 0.95, 1.0}));
  EXPECT_FALSE(d->report_template.has_value());
  // The array form puts the tag first and the ids second. The inner braces build the id list,
  // whose order must match.
  EXPECT_EQ(d->applies_to, (EntitySelector{entity_selector::MemberSets{{2, 5}}}));
  const auto* steel = std::get_if<Ec3SteelSpec>(&d->spec);
  // `get_if` gives a null pointer when the spec holds another kind, so this must stop the test
  // before `steel` is dereferenced.
  ASSERT_NE(steel, nullptr);
  // Annex B although Annex A is the first variant; no C1 or Cm overrides.
  EXPECT_EQ(steel->interaction_method, InteractionMethod::AnnexB);
  // Ties the reader to the struct: the defaults it fills in for `{}` must equal those of a
  // default-constructed spec, so changing one side alone fails here.
  EXPECT_EQ(*steel, Ec3SteelSpec{});
  // Tests presence, not value: an optional holding 0.0 would still count as true and fail.
  EXPECT_FALSE(steel->c1 || steel->cmy || steel->cmz || steel->cm_lt);
}

// The list the analysis holds under `unity_checks`.
TEST(UnityCheckDefinition, List) {
  using List = std::vector<UnityCheckDefinition>;
  // Two definitions with one id are both kept, in order; a steel spec on
  // plates is read like any other.
  const std::string one = def(R"({"Ec3Steel":{}})");
  // Shares the id `c1` with the first definition but differs in name, so the name shows which
  // entry stands where.
  const std::string plates =
      R"({"id":"c1","name":"P","applies_to":{"type":"AllPlates"},"spec":{"Ec3Steel":{}}})";
  // Both texts are joined as they stand, so each must be a complete object.
  auto list = json::from_text<List>("[" + one + "," + plates + "]");
  ASSERT_TRUE(list.has_value()) << list.error().to_string();
  // An assertion, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "Check");
  EXPECT_EQ((*list)[1].name, "P");
  // The selector must keep its kind inside a list, so that the check still counts as one on
  // plates.
  EXPECT_TRUE(selects_plates((*list)[1].applies_to));
  // `round_trip` gives back the written text or, on failure, the error message, so one comparison
  // covers both outcomes. An empty list is valid, while null is refused and not taken as empty.
  EXPECT_EQ(round_trip<List>("[]"), "[]");
  EXPECT_EQ(round_trip<List>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  // An error in an element names the element's type and position, not those of the list.
  EXPECT_EQ(round_trip<List>("[5]"),
            "invalid type: integer `5`, expected struct UnityCheckDefinition at line 1 column 2");
}

}  // namespace unity_check_definition_test
}  // namespace keld
