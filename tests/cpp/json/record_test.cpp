// The generic record reader and writer, exercised through small records.
#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/nodes/node_json.h"

namespace keld::json {
namespace record_test {

using test::Case;
using test::Forms;
using test::round_trip;

using NodeForms = Forms<Node>;
// Runs once per Case: the first text is read as a Node, and the second is either its written form
// or the error message with its position.
TEST_P(NodeForms, ReadsAndWritesOrFails) { check(); }

// Object keys match by exact name in any order, and unknown keys such as `Id` are skipped, though
// their values must still be valid JSON. An array goes by position and must hold all five
// elements, while an object may leave out nodal_support. Of several missing fields the first in
// field order is named: without X and Z the error is about `X`, at the closing brace. A repeated
// key fails at the key itself, so `oops` is never read as a value.
INSTANTIATE_TEST_SUITE_P(
    Node, NodeForms,
    ::testing::Values(
        Case{R"({"id":1,"X":0,"Y":0,"Z":0})", R"({"id":1,"X":0.0,"Y":0.0,"Z":0.0,"nodal_support":null})"},
        Case{R"({"Z":3,"nodal_support":2,"Y":2.5,"X":-1e-7,"id":4})",
             R"({"id":4,"X":-1e-7,"Y":2.5,"Z":3.0,"nodal_support":2})"},
        Case{R"([1,0,0,0,null])", R"({"id":1,"X":0.0,"Y":0.0,"Z":0.0,"nodal_support":null})"},
        Case{R"({"id":1,"Id":7,"X":0,"Y":0,"Z":0,"extra":{"a":[1,[2,{}]]}})",
             R"({"id":1,"X":0.0,"Y":0.0,"Z":0.0,"nodal_support":null})"},
        Case{R"({"id":1,"x":0,"Y":0,"Z":0})", "missing field `X` at line 1 column 26"},
        Case{R"({"X":0,"Y":0,"Z":0})", "missing field `id` at line 1 column 19"},
        Case{R"({"id":1,"Y":0})", "missing field `X` at line 1 column 14"},
        Case{R"({"id":1,"id":oops})", "duplicate field `id` at line 1 column 12"},
        Case{R"({"id":1,"X":null,"Y":0,"Z":0})", "invalid type: null, expected f64 at line 1 column 16"},
        Case{R"({"id":1,"X":"1","Y":0,"Z":0})",
             R"(invalid type: string "1", expected f64 at line 1 column 15)"},
        Case{R"({"id":4294967296,"X":0,"Y":0,"Z":0})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
        Case{R"({"id":-1,"X":0,"Y":0,"Z":0})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        Case{R"({"id":1e3,"X":0,"Y":0,"Z":0})",
             "invalid type: floating point `1000.0`, expected u32 at line 1 column 9"},
        Case{R"({"id":2.5,"X":0,"Y":0,"Z":0})",
             "invalid type: floating point `2.5`, expected u32 at line 1 column 9"},
        Case{R"([1,0,0,0])", "invalid length 4, expected struct Node with 5 elements at line 1 column 9"},
        Case{R"([1,0,0,0,null,5])", "trailing characters at line 1 column 15"},
        Case{R"([1,0,0,0,null,])", "trailing comma at line 1 column 15"},
        Case{R"({"id":1,"X":0,"Y":0,"Z":0,})", "trailing comma at line 1 column 27"},
        Case{"null", "invalid type: null, expected struct Node at line 1 column 4"},
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{R"({"id":1,"X":0,"Y":0,"Z":0} x)", "trailing characters at line 1 column 28"},
        Case{"{\"id\":1,\n\"X\":1e400,\"Y\":0,\"Z\":0}", "number out of range at line 2 column 9"},
        Case{R"({"id":1,"X":NaN,"Y":0,"Z":0})", "expected value at line 1 column 13"},
        Case{R"({"id":1,"X":01,"Y":0,"Z":0})", "invalid number at line 1 column 14"},
        Case{R"({"id":1,"X":0,"Y":0,"Z":0,"e":[1,]})", "trailing comma at line 1 column 34"},
        Case{R"({"id":1,"X":0 "Y":0})", "expected `,` or `}` at line 1 column 15"},
        Case{R"({"id" 1})", "expected `:` at line 1 column 7"},
        Case{R"({"id":1,"e":"a)", "EOF while parsing a string at line 1 column 14"},
        Case{"{\"id\":1,\"e\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"}));

// Unlike in Node, trailing fields may be left off the array here.
TEST(NodalMass, DefaultsInArrayFormAndNullInertias) {
  EXPECT_EQ(round_trip<NodalMass>("[2,10]"),
            R"({"node":2,"mass":10.0,"inertia_x":null,"inertia_y":null,"inertia_z":null})");
  // A null still takes up its position, so 4 lands in inertia_y and not in inertia_x.
  EXPECT_EQ(round_trip<NodalMass>("[2,10,null,4]"),
            R"({"node":2,"mass":10.0,"inertia_x":null,"inertia_y":4.0,"inertia_z":null})");
  // One element is too few because mass has no default; the message still counts all five fields,
  // not just the two needed.
  EXPECT_EQ(round_trip<NodalMass>("[2]"),
            "invalid length 1, expected struct NodalMass with 5 elements at line 1 column 3");
}

// The arrays stand under a key that Node does not have, so the limit has to hold while a value is
// skipped, too.
TEST(Nesting, SkippedValuesCountTowardsTheLimit) {
  // Puts `levels` arrays, one inside the other, under `deep`: nested(2) ends in "deep":[[]]}.
  auto nested = [](int levels) {
    std::string s = R"({"id":1,"X":0,"Y":0,"Z":0,"deep":)";
    s += std::string(static_cast<std::size_t>(levels), '[');
    s += std::string(static_cast<std::size_t>(levels), ']');
    return s + "}";
  };
  // The record itself is level 1: 126 more levels read, 127 more do not.
  EXPECT_TRUE(from_text<Node>(nested(126)).has_value());
  // The text before the first bracket takes 33 columns, so column 160 is the 127th bracket, which
  // would open level 128.
  EXPECT_EQ(round_trip<Node>(nested(127).c_str()), "recursion limit exceeded at line 1 column 160");
  // Far deeper input fails the same way instead of overflowing anything.
  EXPECT_EQ(round_trip<Node>(nested(100000).c_str()), "recursion limit exceeded at line 1 column 160");
}

}  // namespace record_test
}  // namespace keld::json
