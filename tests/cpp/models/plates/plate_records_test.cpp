// Plate elements, plate surfaces and their options: JSON forms and copies.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/plates/plate_element_json.h"
#include "models/plates/plate_surface_json.h"

namespace keld {
namespace plate_records_test {

using test::Case;
using test::Forms;
using test::round_trip;

// ---- PlateElement -----------------------------------------------------------

using PlateElementForms = Forms<PlateElement>;
// The body is the same for each case; what differs is the pair of strings. When the expected
// string is JSON, the input must be read and written back as exactly that text, so key order,
// number form (1 becomes 1.0 for a thickness) and left-out optionals are all part of the check.
// Otherwise it is the full error message with its position.
TEST_P(PlateElementForms, ReadsAndWritesOrFails) { check(); }

// In the array form an optional place may be missing but a required one may not, and the reported
// length is the index of the required place that was not filled. `[1]` has its id, passes over the
// optional index 1 and fails at index 2, node_ids, so the message says 2 although one value was
// given. `[1,null,[1,2,3],2]` likewise fails at index 4, thickness. A twelfth value is refused
// where it begins, here column 64.
INSTANTIATE_TEST_SUITE_P(
    PlateElement, PlateElementForms,
    ::testing::Values(
        // The four required keys alone: every option written with its default,
        // the absent optionals left out.
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2})",
             R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0})"},
        // Every key, in another order, with undeclared keys among them.
        Case{R"({"stiffness_modifiers":{"shear":0.25,"membrane":2},"offset":-0.05,"local_x_direction":[1,0,0],"plane_state":"PlaneStrain","theory":"Kirchhoff","behavior":"Membrane","thickness":1,"material":3,"node_ids":[4,5,6,7],"source_surface_id":9,"id":12,"Id":5,"extra":{"a":[1,{}]}})",
             R"({"id":12,"source_surface_id":9,"node_ids":[4,5,6,7],"material":3,"thickness":1.0,"behavior":"Membrane","theory":"Kirchhoff","plane_state":"PlaneStrain","local_x_direction":[1.0,0.0,0.0],"offset":-0.05,"stiffness_modifiers":{"membrane":2.0,"bending":1.0,"shear":0.25}})"},
        // Nulls for the three optionals read as absent and are not written.
        Case{R"({"id":1,"source_surface_id":null,"node_ids":[1,2,3],"material":2,"thickness":0.2,"local_x_direction":null,"stiffness_modifiers":null})",
             R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0})"},
        // Enumerations in the one-key object form.
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"theory":{"Mindlin":null},"behavior":{"Shell":null}})",
             R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Mindlin","plane_state":"PlaneStress","offset":0.0})"},
        // Five nodes read; the count is a matter for the stiffness.
        Case{R"({"id":1,"node_ids":[1,2,3,4,5],"material":2,"thickness":0.2})",
             R"({"id":1,"node_ids":[1,2,3,4,5],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0})"},
        // Array form: the required values, the rest from the defaults.
        Case{R"([1,null,[1,2,3],2,0.2])",
             R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0})"},
        Case{R"([1,7,[1,2,3],2,0.2,"Membrane","Mindlin","PlaneStrain",[0,1,0],0.1,[0.5]])",
             R"({"id":1,"source_surface_id":7,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Membrane","theory":"Mindlin","plane_state":"PlaneStrain","local_x_direction":[0.0,1.0,0.0],"offset":0.1,"stiffness_modifiers":{"membrane":0.5,"bending":1.0,"shear":1.0}})"},
        // Missing keys: tested in the order id, node_ids, material, thickness.
        Case{R"({"node_ids":[1,2,3],"material":2,"thickness":0.2})", "missing field `id` at line 1 column 49"},
        Case{R"({"id":1,"thickness":0.2})", "missing field `node_ids` at line 1 column 24"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2})", "missing field `thickness` at line 1 column 40"},
        Case{R"({"id":1,"id":2,"node_ids":[1,2,3],"material":2,"thickness":0.2})",
             "duplicate field `id` at line 1 column 12"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"offset":0,"offset" :1})",
             "duplicate field `offset` at line 1 column 76"},
        Case{R"({"id":1,"source_surface_id":null,"source_surface_id":3,"node_ids":[1,2,3],"material":2,"thickness":0.2})",
             "duplicate field `source_surface_id` at line 1 column 52"},
        // Short arrays: the count is the position of the first missing
        // required value.
        Case{"[]", "invalid length 0, expected struct PlateElement with 11 elements at line 1 column 2"},
        Case{"[1]", "invalid length 2, expected struct PlateElement with 11 elements at line 1 column 3"},
        Case{"[1,null,[1,2,3],2]", "invalid length 4, expected struct PlateElement with 11 elements at line 1 column 18"},
        Case{R"([1,null,[1,2,3],2,0.2,"Shell","Auto","PlaneStress",null,0,null,1])",
             "trailing characters at line 1 column 64"},
        // Enumerations: case-sensitive names, no null.
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"theory":"mindlin"})",
             "unknown variant `mindlin`, expected one of `Auto`, `Mindlin`, `Kirchhoff` at line 1 column 74"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"plane_state":"Plane"})",
             "unknown variant `Plane`, expected `PlaneStress` or `PlaneStrain` at line 1 column 77"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Plate"})",
             "unknown variant `Plate`, expected `Shell` or `Membrane` at line 1 column 74"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":null})",
             "expected value at line 1 column 68"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"theory":{"Auto":null,"Mindlin":null}})",
             "expected value at line 1 column 77"},
        // Values of the wrong kind.
        Case{R"({"id":1,"node_ids":null,"material":2,"thickness":0.2})",
             "invalid type: null, expected a sequence at line 1 column 23"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":null})",
             "invalid type: null, expected f64 at line 1 column 56"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"offset":null})",
             "invalid type: null, expected f64 at line 1 column 69"},
        Case{R"({"id":1,"node_ids":[1,2,-3],"material":2,"thickness":0.2})",
             "invalid value: integer `-3`, expected u32 at line 1 column 26"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"local_x_direction":[1,0]})",
             "invalid length 2, expected an array of length 3 at line 1 column 81"},
        Case{R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"local_x_direction":[1,0,0,0]})",
             "trailing characters at line 1 column 84"},
        Case{"true", "invalid type: boolean `true`, expected struct PlateElement at line 1 column 4"},
        Case{R"("plate")", R"(invalid type: string "plate", expected struct PlateElement at line 1 column 7)"}));

// ---- PlateStiffnessModifiers ------------------------------------------------

using StiffnessModifierForms = Forms<PlateStiffnessModifiers>;
// The modifiers are read here as a document of their own, so the columns count from their own
// first character. Further down the same record is read inside an element, where the columns count
// from the start of the element's text.
TEST_P(StiffnessModifierForms, ReadsAndWritesOrFails) { check(); }

// No member is required, so `{}` and `[]` both give three times 1.0, and a short array fills from
// the front: `[0.1,0.2]` sets membrane and bending and leaves shear at 1.0. An explicit null is
// not the same as leaving the key out and fails. An unknown key is reported where its name ends:
// `torsion` with its quotes fills columns 16 to 24, so the value after it is not reached.
INSTANTIATE_TEST_SUITE_P(
    PlateStiffnessModifiers, StiffnessModifierForms,
    ::testing::Values(
        Case{R"({"bending":0.5})", R"({"membrane":1.0,"bending":0.5,"shear":1.0})"},
        Case{"{}", R"({"membrane":1.0,"bending":1.0,"shear":1.0})"},
        Case{"[]", R"({"membrane":1.0,"bending":1.0,"shear":1.0})"},
        Case{"[0.1,0.2]", R"({"membrane":0.1,"bending":0.2,"shear":1.0})"},
        Case{"[0.1,0.2,0.3]", R"({"membrane":0.1,"bending":0.2,"shear":0.3})"},
        Case{"[0.1,0.2,0.3,0.4]", "trailing characters at line 1 column 14"},
        Case{R"({"bending":0.5,"torsion":1})",
             "unknown field `torsion`, expected one of `membrane`, `bending`, `shear` at line 1 column 24"},
        Case{R"({"Bending":0.5})",
             "unknown field `Bending`, expected one of `membrane`, `bending`, `shear` at line 1 column 10"},
        Case{R"({"shear":0.5,"shear":0.6})", "duplicate field `shear` at line 1 column 20"},
        Case{R"({"shear":null})", "invalid type: null, expected f64 at line 1 column 13"},
        Case{"1", "invalid type: integer `1`, expected struct PlateStiffnessModifiers at line 1 column 1"}));

// The modifiers refuse undeclared keys although the element around them skips
// its own.
TEST(PlateElementModifiers, RefuseUnknownKeysInsideTheElement) {
  // The column belongs to the whole element text. The required keys with their commas take 56
  // characters and `"stiffness_modifiers":` another 22, so the inner brace is column 79 and
  // `"drill"` ends at column 100. An error in the nested record makes the read of the whole
  // element fail.
  EXPECT_EQ(round_trip<PlateElement>(
                R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"stiffness_modifiers":{"bending":0.5,"drill":1}})"),
            "unknown field `drill`, expected one of `membrane`, `bending`, `shear` at line 1 column 100");
  // The same key, moved out of the modifiers to the level of the element, is skipped together with
  // its value, and the modifiers after it are still read.
  auto e = json::from_text<PlateElement>(
      R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"drill":1,"stiffness_modifiers":{"bending":0.5}})");
  ASSERT_TRUE(e.has_value());
  // The order is membrane, bending, shear. The parentheses around the braced value are needed: the
  // preprocessor does not treat braces as grouping and would split the macro's arguments at the
  // inner commas.
  EXPECT_EQ(e->stiffness_modifiers, (PlateStiffnessModifiers{1.0, 0.5, 1.0}));
}

TEST(PlateElementRead, DefaultsOfTheOptions) {
  // The round trips show the defaults as text. Here the record itself is examined, so a default
  // that was filled in only while writing would not pass.
  auto e = json::from_text<PlateElement>(R"({"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2})");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->behavior, PlateBehavior::Shell);
  EXPECT_EQ(e->theory, PlateTheory::Auto);
  EXPECT_EQ(e->plane_state, PlaneState::PlaneStress);
  EXPECT_EQ(e->offset, 0.0);
  // Unlike the four options above, these three have no default value and stay empty. That is why
  // the writer leaves their keys out. Absent modifiers are therefore distinct from `{}`, which
  // reads as a present record of three 1.0 values.
  EXPECT_FALSE(e->source_surface_id.has_value());
  EXPECT_FALSE(e->local_x_direction.has_value());
  EXPECT_FALSE(e->stiffness_modifiers.has_value());
  EXPECT_EQ(e->node_ids, (std::vector<std::uint32_t>{1, 2, 3}));
}

// ---- PlateSurface -----------------------------------------------------------

using PlateSurfaceForms = Forms<PlateSurface>;
// The surface follows the same scheme as the element: the expected string is either the complete
// written text or the complete error message.
TEST_P(PlateSurfaceForms, ReadsAndWritesOrFails) { check(); }

// Name and classification, at indexes 1 and 2, may be missing, so `[1]` and `[1,null,null]` both
// report length 3, the index of the boundary, and differ only in the column of the closing
// bracket. A null counts as an occurrence of its key: `mesh` given as null and then as `{}` is a
// duplicate, reported at column 83, where the second name ends. A map in place of a list is
// reported before its brace is consumed, hence column 95 with the brace at 96.
INSTANTIATE_TEST_SUITE_P(
    PlateSurface, PlateSurfaceForms,
    ::testing::Values(
        // The four required keys alone: both lists written as [], absent
        // optionals left out.
        Case{R"({"id":1,"boundary_node_ids":[1,2,3,4],"material":2,"thickness":0.25})",
             R"({"id":1,"boundary_node_ids":[1,2,3,4],"openings":[],"material":2,"thickness":0.25,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,"generated_plate_element_ids":[]})"},
        // Every key, backwards, with an undeclared one.
        Case{R"({"generated_plate_element_ids":[10,11],"mesh_group_id":4,"stiffness_modifiers":{"membrane":0.5},"mesh":{"divisions":{"v":2,"u":4},"method":"Structured","element_shape":"Quad","target_size":0.5},"offset":0.01,"local_x_direction":[0,1,0],"plane_state":"PlaneStrain","theory":"Kirchhoff","behavior":"Membrane","thickness":0.2,"material":3,"openings":[{"boundary_node_ids":[5,6,7],"id":1,"note":"x"}],"boundary_node_ids":[1,2,3,4],"classification":"Slab","name":"Floor \"1\"","id":8,"colour":"red"})",
             R"({"id":8,"name":"Floor \"1\"","classification":"Slab","boundary_node_ids":[1,2,3,4],"openings":[{"id":1,"boundary_node_ids":[5,6,7]}],"material":3,"thickness":0.2,"behavior":"Membrane","theory":"Kirchhoff","plane_state":"PlaneStrain","local_x_direction":[0.0,1.0,0.0],"offset":0.01,"mesh":{"target_size":0.5,"element_shape":"Quad","method":"Structured","divisions":{"u":4,"v":2}},"stiffness_modifiers":{"membrane":0.5,"bending":1.0,"shear":1.0},"mesh_group_id":4,"generated_plate_element_ids":[10,11]})"},
        // Nulls for the six optionals read as absent and are not written.
        Case{R"({"id":1,"name":null,"classification":null,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"local_x_direction":null,"mesh":null,"stiffness_modifiers":null,"mesh_group_id":null})",
             R"({"id":1,"boundary_node_ids":[1,2,3],"openings":[],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,"generated_plate_element_ids":[]})"},
        // An empty mesh object gives the defaults, written with its two enums.
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"mesh":{}})",
             R"({"id":1,"boundary_node_ids":[1,2,3],"openings":[],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,"mesh":{"element_shape":"Auto","method":"Auto"},"generated_plate_element_ids":[]})"},
        // Openings in array form; an opening without nodes is kept.
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"openings":[[3,[]],[4,[7,8,9]]]})",
             R"({"id":1,"boundary_node_ids":[1,2,3],"openings":[{"id":3,"boundary_node_ids":[]},{"id":4,"boundary_node_ids":[7,8,9]}],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,"generated_plate_element_ids":[]})"},
        // Array form: the required values up to thickness, the rest defaulted.
        Case{R"([5,null,null,[1,2,3],[],2,0.2])",
             R"({"id":5,"boundary_node_ids":[1,2,3],"openings":[],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,"generated_plate_element_ids":[]})"},
        Case{R"([5,"A","B",[1,2,3],[],2,0.2,"Shell","Mindlin","PlaneStress",null,0,[null,"Triangle"],[1,1,0.8],6,[3]])",
             R"({"id":5,"name":"A","classification":"B","boundary_node_ids":[1,2,3],"openings":[],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Mindlin","plane_state":"PlaneStress","offset":0.0,"mesh":{"element_shape":"Triangle","method":"Auto"},"stiffness_modifiers":{"membrane":1.0,"bending":1.0,"shear":0.8},"mesh_group_id":6,"generated_plate_element_ids":[3]})"},
        // Short arrays fail at the required positions 0, 3, 5 and 6.
        Case{"[]", "invalid length 0, expected struct PlateSurface with 16 elements at line 1 column 2"},
        Case{"[1]", "invalid length 3, expected struct PlateSurface with 16 elements at line 1 column 3"},
        Case{"[1,null,null]", "invalid length 3, expected struct PlateSurface with 16 elements at line 1 column 13"},
        Case{"[1,null,null,[1,2,3],[]]",
             "invalid length 5, expected struct PlateSurface with 16 elements at line 1 column 24"},
        Case{"[1,null,null,[1,2,3],[],2]",
             "invalid length 6, expected struct PlateSurface with 16 elements at line 1 column 26"},
        // Missing keys: tested in the order id, boundary_node_ids, material,
        // thickness.
        Case{R"({"id":1,"material":2})", "missing field `boundary_node_ids` at line 1 column 21"},
        Case{R"({"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2})", "missing field `id` at line 1 column 58"},
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"thickness":0.2})", "missing field `material` at line 1 column 52"},
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"mesh":null,"mesh":{}})",
             "duplicate field `mesh` at line 1 column 83"},
        // List keys must be arrays.
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"openings":null})",
             "invalid type: null, expected a sequence at line 1 column 80"},
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"generated_plate_element_ids":{}})",
             "invalid type: map, expected a sequence at line 1 column 95"},
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"mesh_group_id":-1})",
             "invalid value: integer `-1`, expected u32 at line 1 column 83"},
        Case{R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,"name":7})",
             "invalid type: integer `7`, expected a string at line 1 column 73"},
        Case{"null", "invalid type: null, expected struct PlateSurface at line 1 column 4"}));

// ---- PlateOpening, PlateMeshSettings, PlateMeshDivisions ----------------------

class NestedSurfaceForms : public ::testing::TestWithParam<Case> {};

// Each case is one surface whose nested value is given in `input`; the
// surface's required keys stand before it.
std::string surface_with(const std::string& tail) {
  // The tail is pasted in as raw JSON after a comma, so it must hold at least one complete key and
  // value and no comma at its end. The fixed part is 65 characters long. Positions in the expected
  // messages include it: the first character of a tail is column 66.
  return std::string(R"({"id":1,"boundary_node_ids":[1,2,3],"material":2,"thickness":0.2,)") + tail + "}";
}

// The input of these cases is only a fragment, not a document, so the test needs its own body that
// completes the text before the round trip.
TEST_P(NestedSurfaceForms, ReadsAndWritesOrFails) {
  const std::string text = surface_with(GetParam().input);
  // The complete text is added to a failure, because the columns in the messages refer to it and
  // not to the fragment in the case.
  EXPECT_EQ(round_trip<PlateSurface>(text.c_str()), GetParam().expected) << text;
}

// The written prefix and suffix of a surface with nothing but its required
// keys, so that each case shows the nested value alone.
#define SURFACE_HEAD R"({"id":1,"boundary_node_ids":[1,2,3],)"
// The pieces are adjacent string literals that the compiler joins, so their commas matter: head
// and body each end with one, and a value placed between them must bring its own. Openings go
// between head and body, and mesh between body and tail, because that is the order in which the
// surface is written. Cases about the mesh therefore have to spell out the empty openings list.
#define SURFACE_BODY R"("material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0,)"
#define SURFACE_TAIL R"("generated_plate_element_ids":[]})"

// The nested records differ in strictness. An opening skips undeclared keys such as `id2`, while
// the mesh settings and the divisions refuse them. Both values of an opening and both counts of
// the divisions are required, whereas each mesh setting may be left out. To check a column, add
// the 65 characters before the tail: in `"mesh":{"size":1}` the name `"size"` fills characters 9
// to 14 of the tail, which gives column 79. Divisions of 0 are read and written unchanged, so
// reading sets no lower limit on them.
INSTANTIATE_TEST_SUITE_P(
    PlateSurfaceParts, NestedSurfaceForms,
    ::testing::Values(
        // Openings.
        Case{R"("openings":[{"id":2,"boundary_node_ids":[4,5,6],"id2":1}])",
             SURFACE_HEAD R"("openings":[{"id":2,"boundary_node_ids":[4,5,6]}],)" SURFACE_BODY SURFACE_TAIL},
        Case{R"("openings":[{"boundary_node_ids":[4,5,6]}])", "missing field `id` at line 1 column 106"},
        Case{R"("openings":[{}])", "missing field `id` at line 1 column 79"},
        Case{R"("openings":[{"id":2}])", "missing field `boundary_node_ids` at line 1 column 85"},
        Case{R"("openings":[{"id":2,"id":3}])", "duplicate field `id` at line 1 column 89"},
        Case{R"("openings":[[2]])", "invalid length 1, expected struct PlateOpening with 2 elements at line 1 column 80"},
        Case{R"("openings":[7])", "invalid type: integer `7`, expected struct PlateOpening at line 1 column 78"},
        // Mesh settings.
        Case{R"("mesh":{"target_size":null,"divisions":null,"method":{"Unstructured":null}})",
             SURFACE_HEAD R"("openings":[],)" SURFACE_BODY R"("mesh":{"element_shape":"Auto","method":"Unstructured"},)" SURFACE_TAIL},
        Case{R"("mesh":{"divisions":[4,2],"method":"Structured"})",
             SURFACE_HEAD R"("openings":[],)" SURFACE_BODY R"("mesh":{"element_shape":"Auto","method":"Structured","divisions":{"u":4,"v":2}},)" SURFACE_TAIL},
        Case{R"("mesh":[0.25])",
             SURFACE_HEAD R"("openings":[],)" SURFACE_BODY R"("mesh":{"target_size":0.25,"element_shape":"Auto","method":"Auto"},)" SURFACE_TAIL},
        Case{R"("mesh":[])",
             SURFACE_HEAD R"("openings":[],)" SURFACE_BODY R"("mesh":{"element_shape":"Auto","method":"Auto"},)" SURFACE_TAIL},
        Case{R"("mesh":[null,"Auto","Auto",null,1])", "trailing characters at line 1 column 98"},
        Case{R"("mesh":{"size":1})",
             "unknown field `size`, expected one of `target_size`, `element_shape`, `method`, `divisions` at line 1 column 79"},
        Case{R"("mesh":{"method":"Auto","method":"Auto"})", "duplicate field `method` at line 1 column 97"},
        Case{R"("mesh":{"method":"structured"})",
             "unknown variant `structured`, expected one of `Auto`, `Structured`, `Unstructured` at line 1 column 94"},
        Case{R"("mesh":{"element_shape":"Quads"})",
             "unknown variant `Quads`, expected one of `Auto`, `Triangle`, `Quad` at line 1 column 96"},
        Case{R"("mesh":{"element_shape":null})", "expected value at line 1 column 90"},
        Case{R"("mesh":{"method":null})", "expected value at line 1 column 83"},
        Case{R"("mesh":"Auto")", R"(invalid type: string "Auto", expected struct PlateMeshSettings at line 1 column 78)"},
        // Divisions.
        Case{R"("mesh":{"divisions":{"u":4}})", "missing field `v` at line 1 column 92"},
        Case{R"("mesh":{"divisions":{"v":4}})", "missing field `u` at line 1 column 92"},
        Case{R"("mesh":{"divisions":{"u":4,"v":2,"w":1}})",
             "unknown field `w`, expected `u` or `v` at line 1 column 101"},
        Case{R"("mesh":{"divisions":{"u":4,"u":2}})", "duplicate field `u` at line 1 column 95"},
        Case{R"("mesh":{"divisions":[4]})", "invalid length 1, expected struct PlateMeshDivisions with 2 elements at line 1 column 88"},
        Case{R"("mesh":{"divisions":[0,0]})",
             SURFACE_HEAD R"("openings":[],)" SURFACE_BODY R"("mesh":{"element_shape":"Auto","method":"Auto","divisions":{"u":0,"v":0}},)" SURFACE_TAIL},
        Case{R"("mesh":{"divisions":4})", "invalid type: integer `4`, expected struct PlateMeshDivisions at line 1 column 86"},
        Case{R"("mesh":{"divisions":{"u":4,"v":2.5}})", "invalid type: floating point `2.5`, expected u32 at line 1 column 99"}));

#undef SURFACE_HEAD
#undef SURFACE_BODY
#undef SURFACE_TAIL

// This test looks at the members instead of the written text, so it shows that each name was
// turned into the matching enumerator and each number went to its own field.
TEST(PlateSurfaceRead, ValuesOfTheStructuredMesh) {
  auto s = json::from_text<PlateSurface>(surface_with(
      R"("mesh":{"target_size":1.5,"element_shape":"Quad","method":"Structured","divisions":{"u":4,"v":2}})"));
  ASSERT_TRUE(s.has_value());
  // The mesh is optional within the surface, so it needs a second check before it is dereferenced
  // below.
  ASSERT_TRUE(s->mesh.has_value());
  // The optional is compared with the value directly. An empty one is unequal to 1.5 and fails the
  // check without being dereferenced.
  EXPECT_EQ(s->mesh->target_size, 1.5);
  EXPECT_EQ(s->mesh->element_shape, PlateElementShape::Quad);
  EXPECT_EQ(s->mesh->method, PlateMeshMethod::Structured);
  // The values are u, then v. Two different numbers are used so that an exchange of the two would
  // show.
  EXPECT_EQ(s->mesh->divisions, (PlateMeshDivisions{4, 2}));
  // Both list keys are missing from the input and must read as empty lists; these members have no
  // absent state that could be told apart from `[]`.
  EXPECT_TRUE(s->openings.empty());
  EXPECT_TRUE(s->generated_plate_element_ids.empty());
}

// ---- the model's two plate lists ----------------------------------------------

TEST(PlateLists, ReadAsSequencesOfEitherForm) {
  using Elements = std::vector<PlateElement>;
  using Surfaces = std::vector<PlateSurface>;
  // An empty list is a valid document, but null is not a substitute for it: a missing list key has
  // a default within the surface, while here the list is the whole document.
  EXPECT_EQ(round_trip<Elements>("[]"), "[]");
  EXPECT_EQ(round_trip<Elements>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  // Column 0 means that nothing had been consumed: the type is refused on sight of the opening
  // brace. The null in the line above was read to its end first, hence its column 4.
  EXPECT_EQ(round_trip<Surfaces>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  // The form is chosen for each element separately, so one list may mix arrays and objects. Both
  // are written as objects, in the order they were read, and the node order 3, 2, 1 of the second
  // is kept.
  EXPECT_EQ(round_trip<Elements>(R"([[1,null,[1,2,3],2,0.2],{"id":2,"node_ids":[3,2,1],"material":2,"thickness":0.3}])"),
            R"([{"id":1,"node_ids":[1,2,3],"material":2,"thickness":0.2,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0},)"
            R"({"id":2,"node_ids":[3,2,1],"material":2,"thickness":0.3,"behavior":"Shell","theory":"Auto","plane_state":"PlaneStress","offset":0.0}])");
  // The first bad element ends the read.
  EXPECT_EQ(round_trip<Surfaces>(R"([{"id":1,"boundary_node_ids":[],"material":1,"thickness":1},{"id":2}])"),
            "missing field `boundary_node_ids` at line 1 column 68");
}

// Copies are deep: changing the copy's lists, texts and nested settings
// leaves the source as it was.
TEST(PlateCopies, AreIndependentOfTheSource) {
  // The input fills one member of each kind that a shallow copy could share: a text, a list of
  // records that hold lists themselves, and nested optional settings.
  auto s = json::from_text<PlateSurface>(surface_with(
      R"("name":"Roof","openings":[[1,[4,5,6]]],"mesh":{"divisions":[2,2]},"stiffness_modifiers":[0.5])"));
  ASSERT_TRUE(s.has_value());
  // The source is const, so any change seen in it later can have come only through the copy. The
  // parsed surface stays as a further, untouched record to compare with.
  const PlateSurface source = *s;
  PlateSurface copy = source;
  // Equality has to hold before the changes, or the inequality after them would prove nothing.
  EXPECT_EQ(copy, source);
  // The changes reach different depths: the text in an optional, the node list within an opening,
  // a count two optionals deep, one modifier and the top-level list. The dereferences rely on the
  // input above, which gives a name, one opening, a mesh with divisions, and modifiers.
  copy.name->append(" 2");
  copy.openings[0].boundary_node_ids.push_back(7);
  copy.mesh->divisions->u = 8;
  copy.stiffness_modifiers->bending = 0.1;
  copy.generated_plate_element_ids.push_back(100);
  EXPECT_NE(copy, source);
  // This compares two records that are themselves copies of one another. If storage were shared by
  // all three, both would change alike and still be equal, so the checks against fixed values that
  // follow are needed as well.
  EXPECT_EQ(json::to_text(source), json::to_text(*s));
  EXPECT_EQ(*source.name, "Roof");
  EXPECT_EQ(source.openings[0].boundary_node_ids, (std::vector<std::uint32_t>{4, 5, 6}));
  // The copy now holds 8 here, while the 2 from the input must still stand in the source. The
  // suffix keeps the comparison between unsigned values.
  EXPECT_EQ(source.mesh->divisions->u, 2u);

  // Designated initializers must follow the declaration order of the members; those not named here
  // take their default initializers. The element is built without JSON, so this part tests the
  // copy apart from the reader.
  PlateElement e{.id = 1, .node_ids = {1, 2, 3}, .material = 1, .thickness = 0.2,
                 .local_x_direction = std::array<double, 3>{1.0, 0.0, 0.0}};
  // Both changes below are made to the second element: a fourth node is appended to its list, and
  // the first component of its direction is reversed. The list and the array inside the optional
  // are thus tested separately.
  PlateElement e2 = e;
  e2.node_ids.push_back(4);
  (*e2.local_x_direction)[0] = -1.0;
  // A shared list would have 4 nodes here, and a shared direction would begin with -1.0 in the
  // next line.
  EXPECT_EQ(e.node_ids.size(), 3u);
  EXPECT_EQ((*e.local_x_direction)[0], 1.0);
}

}  // namespace plate_records_test
}  // namespace keld
