// Unity-check results: the check result, the entity results, the trace steps
// and the entity reference, as the results section holds them.
#include "models/unitychecks/unity_check_result_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace unity_check_result_test {

using test::Case;
using test::Forms;

using EntityRefForms = Forms<EntityRef>;
// Pins the JSON text forms of the unity-check records from the innermost outwards: entity
// reference, trace step, entity result, check result. Each case pairs an input with one expected
// text, which is either the record written back in its fixed form or the exact error with its line
// and column. The four parameterised suites share that shape, so a renamed or reordered field
// shows up as a changed text. The closing test instead builds a record in memory, because JSON has
// no literal for infinity and no input text could supply one.
TEST_P(EntityRefForms, ReadsAndWritesOrFails) { check(); }

// The id's key depends on `type`, so an id read before the tag must be kept until the tag is
// known; the second case puts `member_id` first for this. The error columns show the effect: a
// repeated `type` fails at its own key (column 23), but a repeated `member_id` only at the closing
// brace (column 45), as does the value -1 (column 32). In the array form the tag comes first and
// is not counted in the length: `["PlateSurface",2,3]` has length 2. The id 4294967295 is the
// largest that fits u32.
INSTANTIATE_TEST_SUITE_P(
    EntityRef, EntityRefForms,
    ::testing::Values(
        Case{R"({"type":"Member","member_id":12})", R"({"type":"Member","member_id":12})"},
        Case{R"({"member_id":7,"type":"Member"})", R"({"type":"Member","member_id":7})"},
        Case{R"({"type":"MemberSet","memberset_id":3,"extra":[1]})", R"({"type":"MemberSet","memberset_id":3})"},
        Case{R"(["PlateElement",40])", R"({"type":"PlateElement","plate_element_id":40})"},
        Case{R"({"type":"PlateSurface","plate_surface_id":4294967295})",
             R"({"type":"PlateSurface","plate_surface_id":4294967295})"},
        Case{R"({"type":"Member"})", "missing field `member_id` at line 1 column 17"},
        Case{R"({"member_id":1})", "missing field `type` at line 1 column 15"},
        Case{"[]", "missing field `type` at line 1 column 2"},
        Case{R"({"type":"Beam","member_id":7})",
             "unknown variant `Beam`, expected one of `Member`, `MemberSet`, `PlateElement`, `PlateSurface` "
             "at line 1 column 14"},
        Case{R"({"type":"Member","type":"Member","member_id":1})", "duplicate field `type` at line 1 column 23"},
        Case{R"({"type":"Member","member_id":1,"member_id":2})", "duplicate field `member_id` at line 1 column 45"},
        Case{R"(["PlateSurface"])",
             "invalid length 0, expected struct variant EntityRef::PlateSurface with 1 element at line 1 column 16"},
        Case{R"(["PlateSurface",2,3])", "invalid length 2, expected 1 element in sequence at line 1 column 20"},
        Case{R"("Member")",
             R"(invalid type: string "Member", expected internally tagged enum EntityRef at line 1 column 8)"},
        Case{"null", "invalid type: null, expected internally tagged enum EntityRef at line 1 column 4"},
        Case{R"({"type":"Member","member_id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 32"}));

using CalcStepForms = Forms<CalcStep>;
TEST_P(CalcStepForms, ReadsAndWritesOrFails) { check(); }

// Keys may come in any order but are written in declaration order, and whole numbers gain a
// decimal: `3` becomes `3.0`. By position the first five elements are required and the last two
// optional, so five or seven elements read while four give "invalid length 4". An eighth element
// is reported where it stands, at column 23. `unit` may be empty but not left out, whereas a null
// `demand` counts as absent.
INSTANTIATE_TEST_SUITE_P(
    CalcStep, CalcStepForms,
    ::testing::Values(
        // An empty unit is written; absent demand and capacity are not.
        Case{R"({"label":"Utilization","formula":"d/c","substituted":"5/10","value":0.5,"unit":""})",
             R"({"label":"Utilization","formula":"d/c","substituted":"5/10","value":0.5,"unit":""})"},
        Case{R"({"capacity":3,"demand":null,"unit":"kN","value":1,"substituted":"c","formula":"b","label":"a"})",
             R"({"label":"a","formula":"b","substituted":"c","value":1.0,"unit":"kN","capacity":3.0})"},
        // A value that was not finite reads back as NaN.
        Case{R"({"label":"a","formula":"b","substituted":"c","value":null,"unit":""})",
             R"({"label":"a","formula":"b","substituted":"c","value":null,"unit":""})"},
        Case{R"(["a","b","c",1,"kN"])", R"({"label":"a","formula":"b","substituted":"c","value":1.0,"unit":"kN"})"},
        Case{R"(["a","b","c",1,"",2,3])",
             R"({"label":"a","formula":"b","substituted":"c","value":1.0,"unit":"","demand":2.0,"capacity":3.0})"},
        Case{R"({"label":"a","formula":"b","substituted":"c","value":1})", "missing field `unit` at line 1 column 55"},
        Case{R"(["a","b","c",1])", "invalid length 4, expected struct CalcStep with 7 elements at line 1 column 15"},
        Case{R"(["a","b","c",1,"",2,3,4])", "trailing characters at line 1 column 23"},
        Case{R"({"label":"a","formula":"b","substituted":"c","value":"1","unit":""})",
             R"(invalid type: string "1", expected f64 at line 1 column 56)"},
        Case{"1", "invalid type: integer `1`, expected struct CalcStep at line 1 column 1"}));

// Spliced into the inputs and the expected texts of the two suites below. Its 31 characters count
// towards the expected error columns: in `[` + kMember + `,2.5,"Red"]` the closing bracket is at 1
// + 31 + 4 + 6 + 1 = 43. A longer id here would shift those columns.
const std::string kMember = R"({"type":"Member","member_id":1})";

using EntityUnityResultForms = Forms<EntityUnityResult>;
TEST_P(EntityUnityResultForms, ReadsAndWritesOrFails) { check(); }

// Only entity, utilization, status and demand are required; by position, four elements read and
// three fail. Null means different things by field type: for the plain numbers it is a value
// (NaN), for the optionals it is absence. A status reads both as `"Red"` and as `{"Red":null}` but
// is written as the bare string, and its spelling is case-sensitive. An error inside the nested
// entity keeps its column in the whole text: the entity starts after 10 characters and its closing
// brace is the 17th of its own, hence column 27.
INSTANTIATE_TEST_SUITE_P(
    EntityUnityResult, EntityUnityResultForms,
    ::testing::Values(
        // The stand-alone entry of a steel check on plates.
        Case{R"({"entity":{"type":"PlateSurface","plate_surface_id":0},"utilization":0,"status":"Yellow",)"
             R"("demand":0,"trace":[],"message":"EC3 steel checks do not apply to plate elements; use a generic )"
             R"(plate-stress check."})",
             R"({"entity":{"type":"PlateSurface","plate_surface_id":0},"utilization":0.0,"status":"Yellow",)"
             R"("demand":0.0,"trace":[],"message":"EC3 steel checks do not apply to plate elements; use a generic )"
             R"(plate-stress check."})"},
        // Absent and null optionals alike are left out; the trace is always
        // written; null plain numbers read as NaN and write as null again.
        Case{R"({"entity":)" + kMember +
                 R"(,"utilization":null,"status":"Red","demand":null,"capacity":null,)"
                 R"("governing_combination_id":null,"location_x_frac":null,"rendered_report":null,"message":null})",
             R"({"entity":)" + kMember + R"(,"utilization":null,"status":"Red","demand":null,"trace":[]})"},
        // Every field, by position.
        Case{"[" + kMember + R"(,2.5,{"Red":null},5,2,7,0.5,[["a","b","c",1,""]],"r","m"])",
             R"({"entity":)" + kMember +
                 R"(,"utilization":2.5,"status":"Red","demand":5.0,"capacity":2.0,"governing_combination_id":7,)"
                 R"("location_x_frac":0.5,"trace":[{"label":"a","formula":"b","substituted":"c","value":1.0,"unit":""}],)"
                 R"("rendered_report":"r","message":"m"})"},
        Case{"[" + kMember + R"(,2.5,"Red",5])",
             R"({"entity":)" + kMember + R"(,"utilization":2.5,"status":"Red","demand":5.0,"trace":[]})"},
        Case{"[" + kMember + R"(,2.5,"Red"])",
             "invalid length 3, expected struct EntityUnityResult with 10 elements at line 1 column 43"},
        Case{"[" + kMember + R"(,2.5,"Red",5,null,null,null,[],null,null,1])",
             "trailing characters at line 1 column 74"},
        Case{R"({"utilization":1,"status":"Red","demand":1})", "missing field `entity` at line 1 column 43"},
        Case{R"({"entity":{"type":"Member"},"utilization":1,"status":"Red","demand":1})",
             "missing field `member_id` at line 1 column 27"},
        Case{R"({"entity":)" + kMember + R"(,"utilization":1,"status":"red","demand":1})",
             "unknown variant `red`, expected one of `Green`, `Yellow`, `Orange`, `Red`, `Indeterminate` "
             "at line 1 column 72"},
        Case{R"({"entity":)" + kMember +
                 R"(,"utilization":1,"status":"Red","demand":1,"governing_combination_id":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 121"}));

using UnityCheckResultForms = Forms<UnityCheckResult>;
TEST_P(UnityCheckResultForms, ReadsAndWritesOrFails) { check(); }

// The length in the positional error is the index of the first required element that is missing,
// not the number given: `["c1","Check"]` has two elements, but limit_state, per_entity and
// governing may be absent, so reading stops at status, index 5. The last element,
// unsolved_combination_ids, may be left out too, which is why seven elements read. Its order is
// kept, `[3,1]` staying unsorted. Unlike trace and the other lists, which are written even when
// empty, an absent limit_state or governing leaves no key.
INSTANTIATE_TEST_SUITE_P(
    UnityCheckResult, UnityCheckResultForms,
    ::testing::Values(
        // A check without entries: empty lists written, no governing entry.
        Case{R"({"check_id":"c1","name":"Check","status":"Green","max_utilization":0})",
             R"({"check_id":"c1","name":"Check","per_entity":[],"status":"Green","max_utilization":0.0,)"
             R"("unsolved_combination_ids":[]})"},
        Case{R"({"unsolved_combination_ids":[3,1],"max_utilization":0,"status":"Indeterminate","governing":null,)"
             R"("per_entity":[],"limit_state":null,"name":"Check","check_id":"c1"})",
             R"({"check_id":"c1","name":"Check","per_entity":[],"status":"Indeterminate","max_utilization":0.0,)"
             R"("unsolved_combination_ids":[3,1]})"},
        Case{R"({"check_id":"c1","name":"Check","limit_state":{"ULS":null},"per_entity":[{"entity":)" + kMember +
                 R"(,"utilization":0.5,"status":"Green","demand":5}],"governing":{"entity":)" + kMember +
                 R"(,"utilization":0.5,"status":"Green","demand":5},"status":"Green","max_utilization":0.5})",
             R"({"check_id":"c1","name":"Check","limit_state":"ULS","per_entity":[{"entity":)" + kMember +
                 R"(,"utilization":0.5,"status":"Green","demand":5.0,"trace":[]}],"governing":{"entity":)" + kMember +
                 R"(,"utilization":0.5,"status":"Green","demand":5.0,"trace":[]},"status":"Green",)"
                 R"("max_utilization":0.5,"unsolved_combination_ids":[]})"},
        Case{R"({"check_id":"c1","name":"Check","status":"Red","max_utilization":null})",
             R"({"check_id":"c1","name":"Check","per_entity":[],"status":"Red","max_utilization":null,)"
             R"("unsolved_combination_ids":[]})"},
        Case{R"(["c1","Check",null,[],null,"Red",1.5])",
             R"({"check_id":"c1","name":"Check","per_entity":[],"status":"Red","max_utilization":1.5,)"
             R"("unsolved_combination_ids":[]})"},
        Case{R"(["c1","Check"])", "invalid length 5, expected struct UnityCheckResult with 8 elements at line 1 column 14"},
        Case{R"(["c1","Check",null,[],null,"Red",1.5,[],1])", "trailing characters at line 1 column 41"},
        Case{R"({"check_id":"c1","name":"Check","status":"Green"})",
             "missing field `max_utilization` at line 1 column 49"},
        Case{R"({"check_id":"c1","name":"Check","status":"Red","max_utilization":0,"name":"x"})",
             "duplicate field `name` at line 1 column 73"},
        Case{R"({"check_id":1,"name":"Check","status":"Red","max_utilization":0})",
             "invalid type: integer `1`, expected a string at line 1 column 13"},
        Case{"7", "invalid type: integer `7`, expected struct UnityCheckResult at line 1 column 1"}));

// An infinite utilization is written as null and reads back as NaN, so that
// a solved document always reads again and writes the same text.
TEST(UnityCheckResult, NonFiniteNumbersReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  EntityUnityResult entry;
  entry.entity = entity_ref::MemberSet{3};
  entry.utilization = inf;
  entry.status = UnityStatus::Red;
  entry.demand = 12.5;
  // A present zero, not an absent value: it must appear as `"capacity":0.0`. With the demand of
  // 12.5 it is also what makes the utilization 12.5/0 infinite.
  entry.capacity = 0.0;
  entry.governing_combination_id = 2;
  entry.location_x_frac = inf;  // written as null, read back as absent
  // Filled by position, so the order must follow the fields of CalcStep: label, formula,
  // substituted, value, unit, demand, capacity. The infinite value checks the nested record as
  // well.
  entry.trace.push_back(CalcStep{"Utilization", "d/c", "12.5/0", inf, "", 12.5, 0.0});
  UnityCheckResult check;
  check.check_id = "c1";
  check.name = "Check";
  check.limit_state = LimitState::ULS;
  check.per_entity.push_back(entry);
  // The governing entry is held as a full record, not as an index into per_entity, so the same
  // entry text is expected twice.
  check.governing = entry;
  check.status = UnityStatus::Red;
  check.max_utilization = inf;
  check.unsolved_combination_ids = {4};

  const std::string text = json::to_text(check);
  // Builds the expected document around the one part that differs between the first and the later
  // writings. `location` is either empty or a complete key with its value and trailing comma,
  // since it is inserted directly before `"trace"`.
  auto whole = [](const std::string& location) {
    const std::string entry_text =
        R"({"entity":{"type":"MemberSet","memberset_id":3},"utilization":null,"status":"Red","demand":12.5,)"
        R"("capacity":0.0,"governing_combination_id":2,)" +
        location +
        R"("trace":[{"label":"Utilization","formula":"d/c",)"
        R"("substituted":"12.5/0","value":null,"unit":"","demand":12.5,"capacity":0.0}]})";
    return R"({"check_id":"c1","name":"Check","limit_state":"ULS","per_entity":[)" + entry_text +
           R"(],"governing":)" + entry_text + R"(,"status":"Red","max_utilization":null,"unsolved_combination_ids":[4]})";
  };
  // The optional holds a value here, so its key is written although the number itself can only
  // become null.
  EXPECT_EQ(text, whole(R"("location_x_frac":null,)"));

  auto back = json::from_text<UnityCheckResult>(text);
  // Stops the test on a failed read, since the lines below dereference `back`.
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // The sign and the infinity are lost in the null, so the check is for NaN; an equality
  // comparison would fail, as NaN is unequal even to itself.
  EXPECT_TRUE(std::isnan(back->max_utilization));
  EXPECT_TRUE(std::isnan(back->per_entity.at(0).utilization));
  EXPECT_TRUE(std::isnan(back->governing->trace.at(0).value));
  // The same null that gives NaN in a plain number gives an empty optional here.
  EXPECT_FALSE(back->per_entity[0].location_x_frac.has_value());
  // The second writing therefore lacks the location key and is shorter than the first. This is the
  // only difference between the two texts.
  EXPECT_EQ(json::to_text(*back), whole(""));
  // From then on the text stays the same.
  auto again = json::from_text<UnityCheckResult>(whole(""));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(json::to_text(*again), whole(""));
}

}  // namespace unity_check_result_test
}  // namespace keld
