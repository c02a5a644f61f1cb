// Materials: JSON forms of Material and OrthotropicPlateMaterial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/material_json.h"

namespace keld {
namespace material_test {

using test::Case;
using test::Forms;
using test::round_trip;

// Shared expected text for several spellings of the same steel. It has no `orthotropic_plate` key,
// so a case that expects it also checks that an absent or null block is left out on writing.
// Moduli read as whole numbers gain `.0`, while the density keeps its exponent form.
constexpr const char* kSteelWritten =
    R"({"id":1,"name":"S355","e_mod":210000.0,"g_mod":81000.0,"density":7.85e-6,"yield_stress":355.0})";

using MaterialForms = Forms<Material>;
// One body serves the three instantiations below; their prefixes Objects, Orthotropic and Arrays
// keep the test names apart.
TEST_P(MaterialForms, ReadsAndWritesOrFails) { check(); }

// A missing key is noticed when the object closes, so its column is that of the closing brace: 69
// in the case without `yield_stress`. A repeated key is refused as soon as it is read: the second
// `id` ends at column 12, before its value 2 is looked at. Numbers in quotes are not converted.
INSTANTIATE_TEST_SUITE_P(
    Objects, MaterialForms,
    ::testing::Values(
        // The six required keys: no orthotropic block, written back with exactly those keys.
        Case{R"({"id":1,"name":"S355","e_mod":210000,"g_mod":81000,"density":7.85e-6,"yield_stress":355})",
             kSteelWritten},
        // Other order, an undeclared key skipped, the block given as null.
        Case{R"({"yield_stress":355,"orthotropic_plate":null,"density":7.85e-6,"poisson":0.3,"g_mod":81000,)"
             R"("e_mod":210000,"name":"S355","id":1})",
             kSteelWritten},
        Case{R"({"id":1,"name":"S355","e_mod":210000,"g_mod":81000,"density":7.85e-6})",
             "missing field `yield_stress` at line 1 column 69"},
        Case{R"({"id":1,"name":"S355","g_mod":81000,"density":7.85e-6})", "missing field `e_mod` at line 1 column 54"},
        Case{R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
        Case{R"({"id":1,"name":"S355","e_mod":"210000","g_mod":81000,"density":7.85e-6,"yield_stress":355})",
             R"(invalid type: string "210000", expected f64 at line 1 column 38)"},
        Case{"[]", "invalid length 0, expected struct Material with 7 elements at line 1 column 2"}));

// `g_xz` and `g_yz` are the two optional moduli, and for them null means the same as leaving the
// key out. The other four block keys are required. Errors inside the block point into the block:
// the missing `nu_xy` is reported at column 116, the block's own closing brace, not at the end of
// the material. The first case gives the block's keys in reverse and expects them in declaration
// order.
INSTANTIATE_TEST_SUITE_P(
    Orthotropic, MaterialForms,
    ::testing::Values(
        Case{R"({"id":2,"name":"CLT","e_mod":11000,"g_mod":690,"density":4.7e-6,"yield_stress":24,)"
             R"("orthotropic_plate":{"nu_xy":0.2,"g_yz":50,"g_xz":69,"g_xy":690,"e_y":370,"e_x":11000}})",
             R"({"id":2,"name":"CLT","e_mod":11000.0,"g_mod":690.0,"density":4.7e-6,"yield_stress":24.0,)"
             R"("orthotropic_plate":{"e_x":11000.0,"e_y":370.0,"g_xy":690.0,"g_xz":69.0,"g_yz":50.0,"nu_xy":0.2}})"},
        // Absent transverse moduli are not written back.
        Case{R"({"id":2,"name":"CLT","e_mod":1,"g_mod":1,"density":0,"yield_stress":0,)"
             R"("orthotropic_plate":{"e_x":3,"e_y":2,"g_xy":1,"g_yz":null,"nu_xy":0.25}})",
             R"({"id":2,"name":"CLT","e_mod":1.0,"g_mod":1.0,"density":0.0,"yield_stress":0.0,)"
             R"("orthotropic_plate":{"e_x":3.0,"e_y":2.0,"g_xy":1.0,"nu_xy":0.25}})"},
        Case{R"({"id":2,"name":"CLT","e_mod":1,"g_mod":1,"density":0,"yield_stress":0,)"
             R"("orthotropic_plate":{"e_x":3,"e_y":2,"g_xy":1}})",
             "missing field `nu_xy` at line 1 column 116"},
        // The block refuses undeclared keys although the material does not.
        Case{R"({"id":2,"name":"CLT","e_mod":1,"g_mod":1,"density":0,"yield_stress":0,)"
             R"("orthotropic_plate":{"e_x":3,"e_y":2,"g_xy":1,"nu_xy":0.25,"poisson":0.3}})",
             "unknown field `poisson`, expected one of `e_x`, `e_y`, `g_xy`, `g_xz`, `g_yz`, `nu_xy` "
             "at line 1 column 138"},
        Case{R"({"id":2,"name":"CLT","e_mod":1,"g_mod":1,"density":0,"yield_stress":0,"orthotropic_plate":5})",
             "invalid type: integer `5`, expected struct OrthotropicPlateMaterial at line 1 column 91"}));

// The material and its block differ in how short an array may be. Six values are enough for a
// material, since the seventh place is the optional block, although the message names 7 elements.
// The block needs all six places because the required `nu_xy` comes last: `[3,2,1,null,null]`
// stops at length 5. In `[3,2,1,null,0.5,0.25]` the null is `g_xz`, so 0.5 lands in `g_yz`.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MaterialForms,
    ::testing::Values(
        Case{R"([1,"S355",210000,81000,7.85e-6,355])", kSteelWritten},
        Case{R"([1,"S355",210000,81000,7.85e-6,355,null])", kSteelWritten},
        Case{R"([1,"S355",210000,81000,7.85e-6])",
             "invalid length 5, expected struct Material with 7 elements at line 1 column 31"},
        Case{R"([1,"S355",210000,81000,7.85e-6,355,null,1])", "trailing characters at line 1 column 41"},
        // The orthotropic block: six places, null for an absent transverse modulus.
        Case{R"([2,"CLT",1,1,0,0,[3,2,1,null,0.5,0.25]])",
             R"({"id":2,"name":"CLT","e_mod":1.0,"g_mod":1.0,"density":0.0,"yield_stress":0.0,)"
             R"("orthotropic_plate":{"e_x":3.0,"e_y":2.0,"g_xy":1.0,"g_yz":0.5,"nu_xy":0.25}})"},
        Case{R"([2,"CLT",1,1,0,0,[3,2,1,null,null]])",
             "invalid length 5, expected struct OrthotropicPlateMaterial with 6 elements at line 1 column 34"},
        Case{R"([2,"CLT",1,1,0,0,[3,2,1]])",
             "invalid length 3, expected struct OrthotropicPlateMaterial with 6 elements at line 1 column 24"}));

// A null list is an error and not an empty list. One bad entry fails the whole list, even after a
// good one: the first material ends at column 36 and the message points to the end of `"x"` at
// column 40.
TEST(MaterialList, IsASequenceOfMaterials) {
  EXPECT_EQ(round_trip<std::vector<Material>>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(round_trip<std::vector<Material>>(R"([[1,"S355",210000,81000,7.85e-6,355],"x"])"),
            R"(invalid type: string "x", expected struct Material at line 1 column 40)");
}

}  // namespace material_test
}  // namespace keld
