// Load cases with their nodal loads and member point loads: JSON forms, the
// generated line loads that never reach the JSON, and the sequence of all
// line loads of a case.
#include "models/loads/load_case_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace load_case_test {

using test::Case;
using test::Forms;
using test::round_trip;

// Starts after the comma that follows the name and ends with the closing brace of the case, so a
// head such as {"id":3,"name":"G", plus this text is a complete object. The lists stand in the
// order in which they are written.
const std::string kEmptyLists =
    R"("nodal_loads":[],"nodal_moments":[],"distributed_loads":[],"surface_loads":[],)"
    R"("member_point_loads":[],"member_point_moments":[],"plate_pressures":[]})";

// One load of each kind, as written.
const std::string kNodalLoad = R"({"id":1,"node":2,"magnitude":5.0,"direction":[0.0,0.0,-2.0],"load_type":"force"})";
// Inputs give the direction as the integers 1, 0, 0; the written form shows them as 1.0, 0.0, 0.0,
// while the ids stay integers.
const std::string kNodalMoment = R"({"id":2,"node":3,"magnitude":1.5,"direction":[1.0,0.0,0.0],"load_type":"moment"})";
const std::string kLine =
    R"({"id":3,"member":4,"magnitude":-2.0,"direction":[0.0,-1.0,0.0],"start_frac":0.0,"end_frac":1.0,"end_magnitude":-3.0})";
// Has no distribution_direction key: the inputs below leave the value off or give null, and
// neither appears in the written text.
const std::string kSurface =
    R"({"id":4,"polygon":[{"X":0.0,"Y":0.0,"Z":0.0},{"X":1.0,"Y":0.0,"Z":0.0},{"X":1.0,"Y":1.0,"Z":0.0}],)"
    R"("magnitude":2.0,"direction":[0.0,0.0,-1.0]})";
const std::string kPointLoad =
    R"({"id":5,"member":6,"position":0.25,"direction":[0.0,1.0,0.0],"magnitude":10.0,"axes":"local"})";
// The axes are "global" although the inputs below stop after the magnitude, so this text also pins
// the default. The position 1.5 is carried as given.
const std::string kPointMoment =
    R"({"id":6,"member":7,"position":1.5,"direction":[0.0,0.0,1.0],"magnitude":2.0,"axes":"global"})";
// The target is written as an object with its kind first. Inputs may turn its keys round or give
// it as the array ["Element",8].
const std::string kPressure =
    R"({"id":7,"target":{"kind":"Element","plate_element_id":8},"magnitude":1.0,"direction":[0.0,0.0,-1.0],"projected":true})";

// Joined from the constants above, which must stay defined before it: objects at namespace scope
// in one source file are initialised in order of definition, and an earlier place would read
// strings not yet built.
const std::string kFullCase = R"({"id":9,"name":"Q","nodal_loads":[)" + kNodalLoad + R"(],"nodal_moments":[)" +
                              kNodalMoment + R"(],"distributed_loads":[)" + kLine + R"(],"surface_loads":[)" +
                              kSurface + R"(],"member_point_loads":[)" + kPointLoad +
                              R"(],"member_point_moments":[)" + kPointMoment + R"(],"plate_pressures":[)" +
                              kPressure + "]}";

using LoadCaseForms = Forms<LoadCase>;
// Each Case pairs an input with the text expected after reading and writing it, or with the error
// message when reading must fail.
TEST_P(LoadCaseForms, ReadsAndWritesOrFails) { check(); }

// Messages name all 9 fields although two values are enough, as [3,"G"] shows. Columns follow from
// the input, so editing one shifts them. With ten values, [3,"G", takes 7 characters, the seven
// lists and their commas run to column 28, and the extra value starts at 29. A null list is
// reported at its last letter, a map one column before its brace, and a repeated key at its
// closing quote. Key names are case-sensitive: Nodal_loads with null is skipped, where nodal_loads
// would be a duplicate.
INSTANTIATE_TEST_SUITE_P(
    LoadCase, LoadCaseForms,
    ::testing::Values(
        // Only the two required keys: every list written, empty, in key order.
        Case{R"({"id":3,"name":"G"})", R"({"id":3,"name":"G",)" + kEmptyLists},
        Case{R"([3,"G"])", R"({"id":3,"name":"G",)" + kEmptyLists},
        Case{R"({"name":"G","id":3,"nodal_loads":[],"Nodal_loads":null})", R"({"id":3,"name":"G",)" + kEmptyLists},
        // Every list, keys in reverse order, records in array form where they
        // have one, spellings that are not the written ones, undeclared keys.
        Case{R"({"plate_pressures":[[7,{"plate_element_id":8,"kind":"Element"},1,[0,0,-1],true]],)"
             R"("member_point_moments":[[6,7,1.5,[0,0,1],2]],)"
             R"("member_point_loads":[{"axes":"LOCAL","magnitude":10,"direction":[0,1,0],"position":0.25,"member":6,"id":5}],)"
             R"("surface_loads":[[4,[[0,0,0],[1,0,0],[1,1,0]],2,[0,0,-1],null]],)"
             R"("distributed_loads":[[3,4,-2,[0,-1,0],0,1,-3]],)"
             R"("nodal_moments":[{"load_type":{"moment":null},"direction":[1,0,0],"magnitude":1.5,"node":3,"id":2,"note":"x"}],)"
             R"("nodal_loads":[[1,2,5,[0,0,-2],"force"]],"comment":{"a":[1]},"name":"Q","id":9})",
             kFullCase},
        Case{R"([9,"Q",[[1,2,5,[0,0,-2],"force"]],[[2,3,1.5,[1,0,0],"moment"]],[[3,4,-2,[0,-1,0],0,1,-3]],)"
             R"([[4,[[0,0,0],[1,0,0],[1,1,0]],2,[0,0,-1]]],[[5,6,0.25,[0,1,0],10,"Local"]],[[6,7,1.5,[0,0,1],2]],)"
             R"([[7,["Element",8],1,[0,0,-1],true]]])",
             kFullCase},
        // The generated line loads are not part of the JSON: an input key of
        // that name is an undeclared key.
        Case{R"({"id":3,"name":"G","expanded_distributed_loads":[{"id":1}]})", R"({"id":3,"name":"G",)" + kEmptyLists},
        // Errors.
        Case{R"([3])", "invalid length 1, expected struct LoadCase with 9 elements at line 1 column 3"},
        Case{R"([])", "invalid length 0, expected struct LoadCase with 9 elements at line 1 column 2"},
        Case{R"([3,"G",[],[],[],[],[],[],[],[]])", "trailing characters at line 1 column 29"},
        Case{R"({})", "missing field `id` at line 1 column 2"},
        Case{R"({"name":"G"})", "missing field `id` at line 1 column 12"},
        Case{R"({"id":3})", "missing field `name` at line 1 column 8"},
        Case{R"({"id":3,"nodal_loads":null,"name":"G"})",
             "invalid type: null, expected a sequence at line 1 column 26"},
        Case{R"({"id":3,"name":"G","plate_pressures":{}})",
             "invalid type: map, expected a sequence at line 1 column 37"},
        Case{R"({"id":3,"name":"G","nodal_loads":[],"nodal_loads":[]})",
             "duplicate field `nodal_loads` at line 1 column 49"},
        Case{R"({"id":-3,"name":"G"})", "invalid value: integer `-3`, expected u32 at line 1 column 8"},
        Case{R"({"id":3,"name":"G","member_point_loads":[[1,2,0.5,[0,0,1]]]})",
             "invalid length 4, expected struct MemberPointLoad with 6 elements at line 1 column 58"},
        Case{"null", "invalid type: null, expected struct LoadCase at line 1 column 4"}));

// ---- nodal loads and moments ----------------------------------------------

using NodalLoadForms = Forms<NodalLoad>;
TEST_P(NodalLoadForms, ReadsAndWritesOrFails) { check(); }

// The error columns depend on the kind of failure. With [0,0] as direction the array opens at
// column 44 and the shortage shows at its closing bracket, 48; with [0,0,1,2] the fourth number
// itself is reported, at 51. A null load_type fails at its first letter, column 64, while a
// misspelt one fails at its closing quote. Whole numbers are accepted for the magnitude and
// written as 5.0, but 2.5 is refused for a node id.
INSTANTIATE_TEST_SUITE_P(
    NodalLoad, NodalLoadForms,
    ::testing::Values(
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0,-2],"load_type":"force"})", kNodalLoad},
        // load_type is carried as given, also "moment" on a nodal force.
        Case{R"([1,2,5,[0,0,-2],"moment"])",
             R"({"id":1,"node":2,"magnitude":5.0,"direction":[0.0,0.0,-2.0],"load_type":"moment"})"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0,-2],"load_type":"Force"})",
             "unknown variant `Force`, expected `force` or `moment` at line 1 column 71"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0,1],"load_type":null})",
             "expected value at line 1 column 64"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0],"load_type":"force"})",
             "invalid length 2, expected a tuple of size 3 at line 1 column 48"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0,1,2],"load_type":"force"})",
             "trailing characters at line 1 column 51"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":{"x":1},"load_type":"force"})",
             "invalid type: map, expected a tuple of size 3 at line 1 column 43"},
        Case{R"({"id":1,"node":2.5,"magnitude":5,"direction":[0,0,1],"load_type":"force"})",
             "invalid type: floating point `2.5`, expected u32 at line 1 column 18"},
        Case{R"({"id":1,"magnitude":5,"direction":[0,0,1],"load_type":"force"})",
             "missing field `node` at line 1 column 62"},
        Case{R"({"id":1,"node":2,"magnitude":5,"direction":[0,0,1]})", "missing field `load_type` at line 1 column 51"},
        Case{R"([1,2,5,[0,0,1]])", "invalid length 4, expected struct NodalLoad with 5 elements at line 1 column 15"}));

TEST(NodalMomentForms, ReadAndWrittenUnderTheirOwnName) {
  // round_trip gives the written text when reading succeeds and the error message when it fails,
  // so both outcomes are compared as strings.
  EXPECT_EQ(round_trip<NodalMoment>(R"([2,3,1.5,[1,0,0],"moment"])"), kNodalMoment);
  // The message has to name NodalMoment and not NodalLoad, though both have the same five fields.
  // Column 15 is the closing bracket of the input.
  EXPECT_EQ(round_trip<NodalMoment>(R"([1,2,5,[0,0,1]])"),
            "invalid length 4, expected struct NodalMoment with 5 elements at line 1 column 15");
  EXPECT_EQ(round_trip<NodalMoment>("true"),
            "invalid type: boolean `true`, expected struct NodalMoment at line 1 column 4");
}

// ---- member point loads and moments ---------------------------------------

using MemberPointLoadForms = Forms<MemberPointLoad>;
TEST_P(MemberPointLoadForms, ReadsAndWritesOrFails) { check(); }

// Left open after the magnitude, so that a case can close it with a brace or add axes first. It is
// 67 characters long: an axes value therefore starts at column 76, and "LoCal" with its quotes
// ends at 82. A change to this text moves both numbers in the messages below.
const std::string kPointHead = R"({"id":1,"member":2,"position":0.5,"direction":[0,0,1],"magnitude":3)";
// Stops right after the axes key, because that key is written even when the input has none; each
// case adds the value and the closing brace.
const std::string kPointWritten =
    R"({"id":1,"member":2,"position":0.5,"direction":[0.0,0.0,1.0],"magnitude":3.0,"axes":)";

// Only the axes may be left off. Five values in array form are read with global axes, four fail
// although the message speaks of 6 elements, and a seventh is reported where it starts, at column
// 28. Null does not stand for the default: it is an error, unlike an absent key.
INSTANTIATE_TEST_SUITE_P(
    MemberPointLoad, MemberPointLoadForms,
    ::testing::Values(
        // Without axes: global.
        Case{kPointHead + "}", kPointWritten + R"("global"})"},
        Case{R"([1,2,0.5,[0,0,1],3])", kPointWritten + R"("global"})"},
        // Every accepted spelling, written in lower case.
        Case{kPointHead + R"(,"axes":"GLOBAL"})", kPointWritten + R"("global"})"},
        Case{kPointHead + R"(,"axes":"Global"})", kPointWritten + R"("global"})"},
        Case{kPointHead + R"(,"axes":"global"})", kPointWritten + R"("global"})"},
        Case{kPointHead + R"(,"axes":"LOCAL"})", kPointWritten + R"("local"})"},
        Case{kPointHead + R"(,"axes":"Local"})", kPointWritten + R"("local"})"},
        Case{R"([1,2,0.5,[0,0,1],3,"local"])", kPointWritten + R"("local"})"},
        Case{kPointHead + R"(,"axes":"LoCal"})",
             "unknown variant `LoCal`, expected one of `GLOBAL`, `Global`, `global`, `LOCAL`, `Local`, `local` "
             "at line 1 column 82"},
        Case{kPointHead + R"(,"axes":null})", "expected value at line 1 column 76"},
        Case{R"({"id":1,"member":2,"direction":[0,0,1],"magnitude":3,"axes":"local"})",
             "missing field `position` at line 1 column 68"},
        Case{R"({"id":1,"member":2,"position":0.5,"direction":[0,0,1]})",
             "missing field `magnitude` at line 1 column 54"},
        Case{R"([1,2,0.5,[0,0,1]])",
             "invalid length 4, expected struct MemberPointLoad with 6 elements at line 1 column 17"},
        Case{R"([1,2,0.5,[0,0,1],3,"local",0])", "trailing characters at line 1 column 28"}));

TEST(MemberPointMomentForms, ReadAndWrittenUnderTheirOwnName) {
  // Five values again leave the axes at global, as for the point loads. The 2 is the magnitude,
  // written as 2.0.
  EXPECT_EQ(round_trip<MemberPointMoment>(R"([6,7,1.5,[0,0,1],2])"), kPointMoment);
  EXPECT_EQ(round_trip<MemberPointMoment>(R"([6,7,1.5,[0,0,1]])"),
            "invalid length 4, expected struct MemberPointMoment with 6 elements at line 1 column 17");
}

// ---- the case's line loads --------------------------------------------------

DistributedLoad line(std::uint32_t id) {
  // start_frac keeps its default. The tests below tell these loads apart by id, so the other
  // values are the same for each of them.
  DistributedLoad d;
  d.id = id;
  d.member = 1;
  d.magnitude = 1.0;
  d.direction = {0.0, 0.0, -1.0};
  d.end_frac = 1.0;
  d.end_magnitude = 1.0;
  return d;
}

// Walks the sequence with a range-for and so through begin() and end(). The test below also uses
// size() and indexing, and the two ways must agree on the order.
std::vector<std::uint32_t> ids_of(const DistributedLoadSequence& seq) {
  std::vector<std::uint32_t> ids;
  for (const DistributedLoad& d : seq) ids.push_back(d.id);
  return ids;
}

TEST(LoadCaseDistributedLoads, OwnLoadsFirstThenTheGeneratedOnes) {
  LoadCase c;
  EXPECT_TRUE(c.all_distributed_loads().empty());
  // With both lists empty the iterators must compare equal at once, or a range-for would step into
  // a load that is not there.
  EXPECT_EQ(c.all_distributed_loads().begin(), c.all_distributed_loads().end());

  // The case's own list is still empty, so iteration has to start directly in the generated one.
  // The ids 20 and 0 keep their order: nothing is sorted, and id 0 is not dropped.
  c.expanded_distributed_loads = {line(20), line(0)};
  EXPECT_EQ(ids_of(c.all_distributed_loads()), (std::vector<std::uint32_t>{20, 0}));

  // Assigned after the generated loads, yet expected before them: the place in the sequence
  // depends on the list, not on the time of adding.
  c.distributed_loads = {line(1), line(2), line(3)};
  const auto all = c.all_distributed_loads();
  EXPECT_EQ(all.size(), 5U);
  EXPECT_EQ(ids_of(all), (std::vector<std::uint32_t>{1, 2, 3, 20, 0}));
  // Indexes 2 and 3 lie on either side of the join. With three own loads, index 2 is the last of
  // them and index 3 is the generated load at 3 - 3 = 0.
  EXPECT_EQ(all[2].id, 3U);
  EXPECT_EQ(all[3].id, 20U);
  // Equal addresses show that the sequence refers to the loads in the case instead of copying
  // them. The case must therefore outlive it, and changing a list can leave it stale.
  EXPECT_EQ(&all[4], &c.expanded_distributed_loads[1]);

  c.expanded_distributed_loads.clear();
  // Asks for a new sequence, since clear() has destroyed the loads that the last two places of the
  // earlier one referred to.
  EXPECT_EQ(ids_of(c.all_distributed_loads()), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(LoadCaseDistributedLoads, GeneratedLoadsTravelWithCopiesButNeverIntoTheText) {
  auto read = json::from_text<LoadCase>(R"({"id":3,"name":"G","distributed_loads":[[3,4,-2,[0,-1,0],0,1,-3]]})");
  // Stops the test here on a failed read, because the lines below dereference the result.
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->expanded_distributed_loads.empty());

  LoadCase working = *read;
  // Put into the working copy alone, so the case as read remains the reference for the written
  // text.
  working.expanded_distributed_loads.push_back(line(7));
  const std::string written = json::to_text(working);
  EXPECT_EQ(written, json::to_text(*read));
  // Equal texts would not show a key that is written with the same content for both cases; the
  // search for its name does.
  EXPECT_EQ(written.find("expanded"), std::string::npos);

  const LoadCase copy = working;  // e.g. the template of a parallel solve
  // Id 3 comes from the text and id 7 from the generated list, so the copy has carried both.
  EXPECT_EQ(ids_of(copy.all_distributed_loads()), (std::vector<std::uint32_t>{3, 7}));
  // Emptying the source after the copy was made shows that the copy owns its loads; with a shared
  // list the size below would be 0.
  working.expanded_distributed_loads.clear();
  EXPECT_EQ(copy.expanded_distributed_loads.size(), 1U);
}

TEST(LoadCaseLists, AreReadAsSequences) {
  using Cases = std::vector<LoadCase>;
  // One element is in array form and one in object form with its keys turned round. kEmptyLists
  // already closes each object, so only the bracket of the outer list is added at the end.
  EXPECT_EQ((round_trip<Cases>(R"([[1,"G"],{"name":"Q","id":2}])")),
            R"([{"id":1,"name":"G",)" + kEmptyLists + R"(,{"id":2,"name":"Q",)" + kEmptyLists + "]");
  EXPECT_EQ(round_trip<Cases>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  // Column 9 is the closing brace of the element, where the missing key becomes certain, not the
  // end of the list.
  EXPECT_EQ(round_trip<Cases>(R"([{"id":1}])"), "missing field `name` at line 1 column 9");
}

}  // namespace load_case_test
}  // namespace keld
