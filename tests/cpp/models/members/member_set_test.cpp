// Member sets and buckling restraints: both JSON forms, defaults, left-out
// keys and the reader's messages.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/member_set_json.h"

namespace keld {
namespace member_set_test {

using test::Case;
using test::Forms;

using MemberSetForms = Forms<MemberSet>;
// Both JSON forms run through the same body: whichever form is read, a set is written as an
// object.
TEST_P(MemberSetForms, ReadsAndWritesOrFails) { check(); }

// `id` and `member_ids` are required, the restraint list defaults to empty, and the remaining keys
// are optional. Null is accepted for optional keys but not for `member_ids` or
// `buckling_restraints`, which must be sequences when given. A null still counts as an occurrence,
// so `ltb_length` after a null `ltb_length` is a duplicate. In the array form `member_ids` is the
// third place and the first one whose absence is noticed after the id, so `[5]` and `[5,null]`
// both report length 2. Twelve places are the most: the thirteenth value is refused at column 56.
INSTANTIATE_TEST_SUITE_P(
    MemberSet, MemberSetForms,
    ::testing::Values(
        // The two required keys alone: every optional key left out, the
        // restraint list written as [].
        Case{R"({"id":1,"member_ids":[3,4]})", R"({"id":1,"member_ids":[3,4],"buckling_restraints":[]})"},
        // Every key, in reverse order and with an undeclared key: written in
        // declaration order, the undeclared key dropped, 0 kept apart from none.
        Case{R"({"scissor_hinge_nodes":[5],"name":"x","scissor_hinge":2,"effective_length_factor_z":0.7,)"
             R"("effective_length_factor_y":1,"buckling_length_t":2.5,"ltb_length":3,"buckling_length_z":4,)"
             R"("buckling_length_y":0,"buckling_restraints":[{"node_id":7}],"member_ids":[1,2],)"
             R"("classification":"column","id":9})",
             R"({"id":9,"classification":"column","member_ids":[1,2],"buckling_restraints":[{"node_id":7,)"
             R"("restrains_local_y":false,"restrains_local_z":false,"restrains_torsion":false}],)"
             R"("buckling_length_y":0.0,"buckling_length_z":4.0,"ltb_length":3.0,"buckling_length_t":2.5,)"
             R"("effective_length_factor_y":1.0,"effective_length_factor_z":0.7,"scissor_hinge":2,)"
             R"("scissor_hinge_nodes":[5]})"},
        // null is none for every optional key, and none is never written.
        Case{R"({"id":1,"member_ids":[3],"classification":null,"buckling_length_y":null,"scissor_hinge":null,)"
             R"("scissor_hinge_nodes":null})",
             R"({"id":1,"member_ids":[3],"buckling_restraints":[]})"},
        // An empty node list is not none: it is kept and written back.
        Case{R"({"id":1,"member_ids":[],"scissor_hinge_nodes":[]})",
             R"({"id":1,"member_ids":[],"buckling_restraints":[],"scissor_hinge_nodes":[]})"},
        // Array form: three places at least, the rest defaulted.
        Case{R"([5,null,[1]])", R"({"id":5,"member_ids":[1],"buckling_restraints":[]})"},
        Case{R"([5,"c",[1],[[7,true]],1,2,3,4,5,6,7,[8]])",
             R"({"id":5,"classification":"c","member_ids":[1],"buckling_restraints":[{"node_id":7,)"
             R"("restrains_local_y":true,"restrains_local_z":false,"restrains_torsion":false}],)"
             R"("buckling_length_y":1.0,"buckling_length_z":2.0,"ltb_length":3.0,"buckling_length_t":4.0,)"
             R"("effective_length_factor_y":5.0,"effective_length_factor_z":6.0,"scissor_hinge":7,)"
             R"("scissor_hinge_nodes":[8]})"},
        Case{R"([5,null])", "invalid length 2, expected struct MemberSet with 12 elements at line 1 column 8"},
        Case{R"([5])", "invalid length 2, expected struct MemberSet with 12 elements at line 1 column 3"},
        Case{R"([])", "invalid length 0, expected struct MemberSet with 12 elements at line 1 column 2"},
        Case{R"([5,null,[1],[],null,null,null,null,null,null,null,null,1])",
             "trailing characters at line 1 column 56"},
        // Missing, repeated and mistyped keys.
        Case{R"({"member_ids":[3]})", "missing field `id` at line 1 column 18"},
        Case{R"({"id":1})", "missing field `member_ids` at line 1 column 8"},
        Case{R"({"id":1,"member_ids":null})", "invalid type: null, expected a sequence at line 1 column 25"},
        Case{R"({"id":1,"member_ids":[1],"ltb_length":null,"ltb_length":1})",
             "duplicate field `ltb_length` at line 1 column 55"},
        Case{R"({"id":1,"member_ids":[1],"buckling_length_y":"1"})",
             R"(invalid type: string "1", expected f64 at line 1 column 48)"},
        Case{R"({"id":1,"member_ids":[1],"scissor_hinge":-1})",
             "invalid value: integer `-1`, expected u32 at line 1 column 43"},
        Case{R"({"id":1,"member_ids":[1],"classification":5})",
             "invalid type: integer `5`, expected a string at line 1 column 43"},
        Case{R"({"id":1,"member_ids":[1],"buckling_restraints":null})",
             "invalid type: null, expected a sequence at line 1 column 51"},
        Case{R"({"id":1,"member_ids":[1],"buckling_restraints":[5]})",
             "invalid type: integer `5`, expected struct BucklingRestraint at line 1 column 49"},
        Case{"null", "invalid type: null, expected struct MemberSet at line 1 column 4"}));

using BucklingRestraintForms = Forms<BucklingRestraint>;
// Tests a restraint by itself; within a set it appears as an entry of `buckling_restraints`.
TEST_P(BucklingRestraintForms, ReadsAndWritesOrFails) { check(); }

// Just `node_id` is required. The three flags default to false and are written even then, unlike
// the optional keys of a set. A flag may be absent but not null, and 0 or 1 does not pass for a
// boolean. Array places are node, local y, local z, torsion, so `[7,true]` restrains local y alone
// and a fifth value is refused where it starts, at column 20.
INSTANTIATE_TEST_SUITE_P(
    BucklingRestraint, BucklingRestraintForms,
    ::testing::Values(
        Case{R"({"node_id":7})",
             R"({"node_id":7,"restrains_local_y":false,"restrains_local_z":false,"restrains_torsion":false})"},
        Case{R"({"restrains_torsion":true,"node_id":7,"note":[1]})",
             R"({"node_id":7,"restrains_local_y":false,"restrains_local_z":false,"restrains_torsion":true})"},
        Case{R"([7,true])",
             R"({"node_id":7,"restrains_local_y":true,"restrains_local_z":false,"restrains_torsion":false})"},
        Case{R"([7,false,true,true])",
             R"({"node_id":7,"restrains_local_y":false,"restrains_local_z":true,"restrains_torsion":true})"},
        Case{R"({"restrains_local_y":true,"restrains_local_z":true,"restrains_torsion":true})",
             "missing field `node_id` at line 1 column 76"},
        Case{R"([])", "invalid length 0, expected struct BucklingRestraint with 4 elements at line 1 column 2"},
        Case{R"([7,true,false,true,false])", "trailing characters at line 1 column 20"},
        Case{R"({"node_id":7,"restrains_torsion":null})",
             "invalid type: null, expected a boolean at line 1 column 37"},
        Case{R"([7,1])", "invalid type: integer `1`, expected a boolean at line 1 column 4"},
        Case{R"({"node_id":7,"node_id":8})", "duplicate field `node_id` at line 1 column 22"}));

// Also covers that a bad entry fails the whole list, and that the two forms of a set can be mixed
// within one list.
TEST(MemberSetList, IsAnArrayOfSets) {
  EXPECT_EQ(json::from_text<std::vector<MemberSet>>("null").error().to_string(),
            "invalid type: null, expected a sequence at line 1 column 4");
  // The first entry is valid and ends at column 25; the message belongs to the 7 at column 27.
  EXPECT_EQ(json::from_text<std::vector<MemberSet>>(R"([{"id":1,"member_ids":[]},7])").error().to_string(),
            "invalid type: integer `7`, expected struct MemberSet at line 1 column 27");
  // The first set is given as an object and the second as an array with a null classification.
  auto sets = json::from_text<std::vector<MemberSet>>(R"([{"id":2,"member_ids":[1]},[1,null,[2,3]]])");
  // Both ASSERTs guard what follows: the first the dereference of `sets`, the second the access to
  // entries 0 and 1.
  ASSERT_TRUE(sets.has_value());
  ASSERT_EQ(sets->size(), 2U);
  EXPECT_EQ((*sets)[0].id, 2U);
  EXPECT_EQ((*sets)[1].member_ids, (std::vector<std::uint32_t>{2, 3}));
}

// The writer leaves a key out when there is no value, not when the value cannot be expressed in
// JSON. The difference does not survive reading: null reads as none, so after one more round trip
// both keys would be gone.
TEST(MemberSet, NonFiniteLengthIsWrittenAsNullButNoneIsLeftOut) {
  MemberSet set;
  set.id = 4;
  set.member_ids = {1};
  // An infinite length is a value that is set, and so is the NaN factor on the next line. The
  // optional keys not touched here hold none and must be missing from the text.
  set.buckling_length_y = std::numeric_limits<double>::infinity();
  set.effective_length_factor_z = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json::to_text(set),
            R"({"id":4,"member_ids":[1],"buckling_restraints":[],"buckling_length_y":null,)"
            R"("effective_length_factor_z":null})");
}

}  // namespace member_set_test
}  // namespace keld
