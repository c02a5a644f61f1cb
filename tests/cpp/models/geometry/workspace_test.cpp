// The workspace records, carried unchanged from input to output, and the
// positional three-component vector.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/geometry/vector3_json.h"
#include "models/geometry/workspace_json.h"

namespace keld {
namespace workspace_test {

using test::Case;
using test::Forms;

// Expected output whenever no entry is read. The three lists are written even when the input
// leaves them out, so `{}`, `[]` and an object holding only an unknown key share this text.
constexpr const char* kEmptyWorkspace = R"({"work_axes":[],"work_planes":[],"entity_groups":[]})";
// A group that was given nothing but id 3. The name falls back to an empty string and the eight id
// lists to empty arrays, and the object and array inputs must both arrive here.
constexpr const char* kEmptyGroup3 =
    R"({"id":3,"name":"","node_ids":[],"member_ids":[],"member_set_ids":[],"support_ids":[],)"
    R"("plate_surface_ids":[],"plate_element_ids":[],"work_plane_ids":[],"work_axis_ids":[]})";

using WorkspaceForms = Forms<Workspace>;
// The suite is known to gtest by the alias's spelling, so the instantiation below has to use the
// same word. check() compares the outcome of the current Case, whose second text is either the
// written JSON or the error message.
TEST_P(WorkspaceForms, ReadsAndWritesOrFails) { check(); }

// Columns are 1-based and point at the end of the offending token: in `{"work_axes":null}` the
// null covers columns 14 to 17, so 17 is reported. A repeated key fails at its closing quote,
// column 27, before its value is read. A fourth array element fails where it starts:
// `[[],[],[],[]]` has its fourth list at column 11. A list may be absent, but null does not count
// as absent.
INSTANTIATE_TEST_SUITE_P(
    Workspace, WorkspaceForms,
    ::testing::Values(
        Case{"{}", kEmptyWorkspace},
        Case{"[]", kEmptyWorkspace},
        Case{"[[],[]]", kEmptyWorkspace},
        Case{R"({"layers":[{"a":1}]})", kEmptyWorkspace},
        // Keys in another order; everything carried as read (zero direction,
        // ids that name nothing), in declaration order.
        Case{R"({"entity_groups":[{"id":3}],"work_planes":[[2,"P",0,0,1000,0,0,1]],)"
             R"("work_axes":[{"id":1,"origin_x":0,"origin_y":0,"origin_z":0,"direction_x":0,"direction_y":0,)"
             R"("direction_z":0}]})",
             R"({"work_axes":[{"id":1,"name":"","origin_x":0.0,"origin_y":0.0,"origin_z":0.0,"direction_x":0.0,)"
             R"("direction_y":0.0,"direction_z":0.0}],"work_planes":[{"id":2,"name":"P","origin_x":0.0,)"
             R"("origin_y":0.0,"origin_z":1000.0,"normal_x":0.0,"normal_y":0.0,"normal_z":1.0}],)"
             R"("entity_groups":[{"id":3,"name":"","node_ids":[],"member_ids":[],"member_set_ids":[],)"
             R"("support_ids":[],"plate_surface_ids":[],"plate_element_ids":[],"work_plane_ids":[],)"
             R"("work_axis_ids":[]}]})"},
        Case{"null", "invalid type: null, expected struct Workspace at line 1 column 4"},
        Case{R"({"work_axes":null})", "invalid type: null, expected a sequence at line 1 column 17"},
        Case{R"({"work_axes":[1]})", "invalid type: integer `1`, expected struct WorkAxis at line 1 column 15"},
        Case{R"({"work_planes":["p"]})",
             R"(invalid type: string "p", expected struct WorkPlane at line 1 column 19)"},
        Case{R"({"entity_groups":[true]})",
             "invalid type: boolean `true`, expected struct EntityGroup at line 1 column 22"},
        Case{R"({"work_axes":[],"work_axes":[]})", "duplicate field `work_axes` at line 1 column 27"},
        Case{R"([[],[],[],[]])", "trailing characters at line 1 column 11"}));

using WorkAxisForms = Forms<WorkAxis>;
TEST_P(WorkAxisForms, ReadsAndWritesOrFails) { check(); }

// In array form a missing name is filled in and counted, so `[1]` fails at the third element with
// length 2, while `[]` fails at once with length 0 because id has no default. When several keys
// are missing, the first in declaration order is named: the input without id and origin_x reports
// `id`. Missing keys are found only at the closing brace, hence column 80 for direction_y. Whole
// numbers come back as 1.0 because coordinates are doubles.
INSTANTIATE_TEST_SUITE_P(
    WorkAxis, WorkAxisForms,
    ::testing::Values(
        Case{R"({"id":1,"origin_x":1,"origin_y":2,"origin_z":3,"direction_x":0,"direction_y":0,"direction_z":-1})",
             R"({"id":1,"name":"","origin_x":1.0,"origin_y":2.0,"origin_z":3.0,"direction_x":0.0,)"
             R"("direction_y":0.0,"direction_z":-1.0})"},
        Case{R"([1,"A \"1\"",1,2,3,4,5,6])",
             R"({"id":1,"name":"A \"1\"","origin_x":1.0,"origin_y":2.0,"origin_z":3.0,"direction_x":4.0,)"
             R"("direction_y":5.0,"direction_z":6.0})"},
        Case{R"({"id":1,"origin_x":1,"origin_y":2,"origin_z":3,"direction_x":0,"direction_z":-1})",
             "missing field `direction_y` at line 1 column 80"},
        Case{R"({"origin_y":2,"origin_z":3,"direction_x":0,"direction_y":0,"direction_z":-1})",
             "missing field `id` at line 1 column 76"},
        Case{R"({"id":1,"name":null})", "invalid type: null, expected a string at line 1 column 19"},
        Case{R"({"id":1,"name":"a","name":"b"})", "duplicate field `name` at line 1 column 25"},
        Case{R"([1])", "invalid length 2, expected struct WorkAxis with 8 elements at line 1 column 3"},
        Case{R"([])", "invalid length 0, expected struct WorkAxis with 8 elements at line 1 column 2"},
        Case{R"([1,"a",0,0,0,0,0])", "invalid length 7, expected struct WorkAxis with 8 elements at line 1 column 17"},
        Case{R"([1,"a",0,0,0,0,0,0,0])", "trailing characters at line 1 column 20"},
        Case{R"([1,"a",0,0,"0",0,0,0])", R"(invalid type: string "0", expected f64 at line 1 column 14)"}));

using WorkPlaneForms = Forms<WorkPlane>;
TEST_P(WorkPlaneForms, ReadsAndWritesOrFails) { check(); }

// The plane has the same shape as an axis but its own keys. Given direction_x, direction_y and
// direction_z, the reader skips them as unknown and then misses normal_x at the closing brace,
// column 95. As with the axis, `[4]` reports length 2 because the name is defaulted first.
INSTANTIATE_TEST_SUITE_P(
    WorkPlane, WorkPlaneForms,
    ::testing::Values(
        Case{R"({"normal_z":1,"normal_y":0,"normal_x":0,"origin_z":0.5,"origin_y":0,"origin_x":0,"name":"Floor","id":4})",
             R"({"id":4,"name":"Floor","origin_x":0.0,"origin_y":0.0,"origin_z":0.5,"normal_x":0.0,)"
             R"("normal_y":0.0,"normal_z":1.0})"},
        Case{R"({"id":4,"origin_x":0,"origin_y":0,"origin_z":0,"direction_x":0,"direction_y":0,"direction_z":1})",
             "missing field `normal_x` at line 1 column 95"},
        Case{R"([4])", "invalid length 2, expected struct WorkPlane with 8 elements at line 1 column 3"},
        Case{R"([4,"",0,0,0,0,0])", "invalid length 7, expected struct WorkPlane with 8 elements at line 1 column 16"}));

using EntityGroupForms = Forms<EntityGroup>;
TEST_P(EntityGroupForms, ReadsAndWritesOrFails) { check(); }

// Only id is required, and an array may stop after any later element. In the two full inputs the
// ids in a list equal or include the list's 1-based place in the record (node_ids holds 3,
// work_axis_ids holds 10), so two swapped lists would show. A negative integer is an invalid
// value, as its type is right but its range is not, whereas 1.5 is an invalid type.
INSTANTIATE_TEST_SUITE_P(
    EntityGroup, EntityGroupForms,
    ::testing::Values(
        Case{R"({"id":3})", kEmptyGroup3},
        Case{R"([3])", kEmptyGroup3},
        Case{R"([3,"g",[1]])",
             R"({"id":3,"name":"g","node_ids":[1],"member_ids":[],"member_set_ids":[],"support_ids":[],)"
             R"("plate_surface_ids":[],"plate_element_ids":[],"work_plane_ids":[],"work_axis_ids":[]})"},
        // Every list, repeated ids kept, keys in reverse order.
        Case{R"({"work_axis_ids":[10],"work_plane_ids":[9],"plate_element_ids":[8],"plate_surface_ids":[7],)"
             R"("support_ids":[6],"member_set_ids":[5],"member_ids":[4,4],"node_ids":[3,2,1],"name":"g","id":0})",
             R"({"id":0,"name":"g","node_ids":[3,2,1],"member_ids":[4,4],"member_set_ids":[5],"support_ids":[6],)"
             R"("plate_surface_ids":[7],"plate_element_ids":[8],"work_plane_ids":[9],"work_axis_ids":[10]})"},
        Case{R"([0,"g",[3],[4],[5],[6],[7],[8],[9],[10]])",
             R"({"id":0,"name":"g","node_ids":[3],"member_ids":[4],"member_set_ids":[5],"support_ids":[6],)"
             R"("plate_surface_ids":[7],"plate_element_ids":[8],"work_plane_ids":[9],"work_axis_ids":[10]})"},
        Case{R"([])", "invalid length 0, expected struct EntityGroup with 10 elements at line 1 column 2"},
        Case{R"({"name":"g"})", "missing field `id` at line 1 column 12"},
        Case{R"({"id":3,"member_ids":null})", "invalid type: null, expected a sequence at line 1 column 25"},
        Case{R"({"id":3,"member_ids":[-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        Case{R"({"id":3,"member_ids":[1.5]})",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
        Case{R"({"id":3,"work_axis_ids":[],"work_axis_ids":[]})",
             "duplicate field `work_axis_ids` at line 1 column 42"}));

using Vector3Forms = Forms<Vector3>;
// The instantiated cases are named `Vector3/Vector3Forms...`, while the plain tests further down
// are `Vector3....`, so a gtest filter of `Vector3.*` picks only the plain ones.
TEST_P(Vector3Forms, ReadsAndWritesOrFails) { check(); }

// Unlike the records above, a vector has no object form and no defaults: exactly three numbers are
// accepted. The refused map is reported at column 0, before its opening brace is counted, while
// null is reported at its last letter, column 4. The sign of -0.0 survives, and 1e-7 keeps its
// exponent. A comma followed by the closing bracket has its own message, different from that for a
// fourth element, though both point at column 8.
INSTANTIATE_TEST_SUITE_P(
    Vector3, Vector3Forms,
    ::testing::Values(
        Case{"[1,2.5,-3]", "[1.0,2.5,-3.0]"},
        Case{" [ 0 , -0.0 ,1e-7 ] ", "[0.0,-0.0,1e-7]"},
        Case{R"({"x":1,"y":2,"z":3})", "invalid type: map, expected tuple struct Vector3 at line 1 column 0"},
        Case{"null", "invalid type: null, expected tuple struct Vector3 at line 1 column 4"},
        Case{R"("1,2,3")", R"(invalid type: string "1,2,3", expected tuple struct Vector3 at line 1 column 7)"},
        Case{"[1,2]", "invalid length 2, expected tuple struct Vector3 with 3 elements at line 1 column 5"},
        Case{"[]", "invalid length 0, expected tuple struct Vector3 with 3 elements at line 1 column 2"},
        Case{"[1,2,3,4]", "trailing characters at line 1 column 8"},
        Case{"[1,2,3,]", "trailing comma at line 1 column 8"},
        Case{"[1,null,3]", "invalid type: null, expected f64 at line 1 column 7"},
        Case{"[1,2,3", "EOF while parsing a list at line 1 column 6"}));

// JSON has no literal for NaN or infinity, so both become null and the sign of the infinity is
// lost. Such text cannot be read back as a vector, since the `[1,null,3]` case above refuses a
// null component.
TEST(Vector3, NonFiniteComponentsAreWrittenAsNull) {
  const Vector3 v{std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 2.0};
  EXPECT_EQ(json::to_text(v), "[null,null,2.0]");
}

TEST(Vector3, ListsOfVectorsReadAndWriteAsArrays) {
  auto list = json::from_text<std::vector<Vector3>>("[[1,2,3],[4,5,6]]");
  // The list is dereferenced from here on, so a failed read has to end the test at this point; the
  // size check does the same for the index 1 used next.
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ((*list)[1], (Vector3{4.0, 5.0, 6.0}));
  EXPECT_EQ(json::to_text(*list), "[[1.0,2.0,3.0],[4.0,5.0,6.0]]");
}

}  // namespace workspace_test
}  // namespace keld
