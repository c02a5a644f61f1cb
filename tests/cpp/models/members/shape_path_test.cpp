// Section outlines: both JSON forms of paths and commands, the command names,
// and the conversion of their lengths to metres.
#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/shape_path_json.h"

namespace keld {
namespace shape_path_test {

using test::Case;
using test::Forms;

using ShapePathForms = Forms<ShapePath>;
// Forms<ShapePath> brings check(), and the cases below bring its data: an input text and one
// expected string, which is either the text written back or the error message. A successful read
// is thus judged by its output, where the keys stand in a fixed order and an undeclared one such
// as `unit` is gone.
TEST_P(ShapePathForms, ReadsAndWritesOrFails) { check(); }

// Columns count from 1 and show how far the reader had got. A missing key is noticed at the
// closing brace, so the 28 characters of `{"id":1,"shape_commands":[]}` fail at column 28. A value
// of the wrong type is reported at its last character: the null given for `shape_commands` fills
// columns 37 to 40, hence 40.
INSTANTIATE_TEST_SUITE_P(
    ShapePath, ShapePathForms,
    ::testing::Values(
        Case{R"({"id":1,"name":"I","shape_commands":[]})", R"({"id":1,"name":"I","shape_commands":[]})"},
        // A command with only its kind is written with all seven numbers as null.
        Case{R"({"shape_commands":[{"command":"closePath"}],"name":"I","id":1,"unit":"mm"})",
             R"({"id":1,"name":"I","shape_commands":[{"command":"closePath","y":null,"z":null,"r":null,)"
             R"("center_y":null,"center_z":null,"theta0":null,"theta1":null}]})"},
        // Array forms of both records, and the one-key object form of a command.
        Case{R"([2,"p",[["moveTo",0,0,null,null,null,null,null],)"
             R"({"command":{"arcTo":null},"y":1,"r":0.5,"theta0":0,"theta1":90,"extra":1}]])",
             R"({"id":2,"name":"p","shape_commands":[{"command":"moveTo","y":0.0,"z":0.0,"r":null,)"
             R"("center_y":null,"center_z":null,"theta0":null,"theta1":null},{"command":"arcTo","y":1.0,)"
             R"("z":null,"r":0.5,"center_y":null,"center_z":null,"theta0":0.0,"theta1":90.0}]})"},
        Case{R"({"id":1,"shape_commands":[]})", "missing field `name` at line 1 column 28"},
        Case{R"({"name":"a","shape_commands":[]})", "missing field `id` at line 1 column 32"},
        Case{R"({"id":1,"name":"a"})", "missing field `shape_commands` at line 1 column 19"},
        Case{R"([1,"a"])", "invalid length 2, expected struct ShapePath with 3 elements at line 1 column 7"},
        Case{R"({"id":1,"name":"a","shape_commands":null})",
             "invalid type: null, expected a sequence at line 1 column 40"},
        Case{R"({"id":1,"name":"a","shape_commands":[5]})",
             "invalid type: integer `5`, expected struct ShapeCommand at line 1 column 38"},
        Case{R"({"id":1,"name":"a","shape_commands":[null]})",
             "invalid type: null, expected struct ShapeCommand at line 1 column 41"},
        Case{"7", "invalid type: integer `7`, expected struct ShapePath at line 1 column 1"}));

using ShapeCommandForms = Forms<ShapeCommand>;
TEST_P(ShapeCommandForms, ReadsAndWritesOrFails) { check(); }

// Where the reader stops depends on the error. A repeated key fails as soon as its name ends,
// before its value: the second `command` fills columns 21 to 29. A null in place of the kind fails
// at its first letter, column 12. A ninth array value fails where it begins, column 40, since the
// eighth ended at 38.
INSTANTIATE_TEST_SUITE_P(
    ShapeCommand, ShapeCommandForms,
    ::testing::Values(
        Case{R"({"theta1":-45.5,"center_z":2,"center_y":1,"command":"lineTo","z":1e-7,"y":null})",
             R"({"command":"lineTo","y":null,"z":1e-7,"r":null,"center_y":1.0,"center_z":2.0,"theta0":null,)"
             R"("theta1":-45.5})"},
        Case{R"(["closePath",null,null,null,null,null,null,null])",
             R"({"command":"closePath","y":null,"z":null,"r":null,"center_y":null,"center_z":null,)"
             R"("theta0":null,"theta1":null})"},
        Case{R"({"command":"MoveTo"})",
             "unknown variant `MoveTo`, expected one of `moveTo`, `lineTo`, `arcTo`, `closePath` at line 1 column 19"},
        Case{R"({"y":1})", "missing field `command` at line 1 column 7"},
        Case{R"({"command":null})", "expected value at line 1 column 12"},
        Case{R"({"command":{"lineTo":null,"arcTo":null}})", "expected value at line 1 column 25"},
        Case{R"({"command":"lineTo","command":"lineTo"})", "duplicate field `command` at line 1 column 29"},
        Case{R"({"command":"lineTo","y":"1"})", R"(invalid type: string "1", expected f64 at line 1 column 27)"},
        // The array form needs all eight places.
        Case{R"(["lineTo",1,2,null,null,null,null])",
             "invalid length 7, expected struct ShapeCommand with 8 elements at line 1 column 34"},
        Case{R"(["lineTo"])", "invalid length 1, expected struct ShapeCommand with 8 elements at line 1 column 10"},
        Case{R"(["lineTo",1,2,null,null,null,null,null,null])", "trailing characters at line 1 column 40"}));

TEST(ShapeCommand, NormalizeUnitsScalesPresentLengthsOnly) {
  // Only z is left unset, so one call covers scaled lengths, a zero, an absent length and both
  // angles.
  ShapeCommand c;
  c.command = PathCommand::ArcTo;
  c.y = 100.0;
  c.r = 50.0;
  c.center_y = -20.0;
  c.center_z = 0.0;
  c.theta0 = 0.0;
  c.theta1 = 90.0;
  c.normalize_units(0.001);  // mm -> m
  // The products are rounded, so they are compared within the 4 units in the last place that
  // EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(*c.y, 0.1);
  // An absent length has to stay absent: a 0 here would be written as a coordinate instead of
  // null.
  EXPECT_FALSE(c.z.has_value());
  EXPECT_DOUBLE_EQ(*c.r, 0.05);
  EXPECT_DOUBLE_EQ(*c.center_y, -0.02);
  EXPECT_EQ(*c.center_z, 0.0);
  // Angles are not lengths.
  EXPECT_EQ(*c.theta0, 0.0);
  // This is the angle that tells: scaled, 90 would become 0.09, while the 0 of theta0 would look
  // the same either way.
  EXPECT_EQ(*c.theta1, 90.0);
  EXPECT_EQ(c.command, PathCommand::ArcTo);
}

TEST(ShapePath, NormalizeUnitsConvertsEveryCommand) {
  auto path = json::from_text<ShapePath>(
      R"({"id":1,"name":"box","shape_commands":[{"command":"moveTo","y":10,"z":-5},)"
      R"({"command":"lineTo","y":20,"z":-5},{"command":"closePath"}]})");
  // The path is dereferenced below, so a failed read must end the test here.
  ASSERT_TRUE(path.has_value());
  path->normalize_units(0.01);  // cm -> m
  // Comparing text leaves no tolerance: 10, 20 and -5 times 0.01 must print as 0.1, 0.2 and -0.05.
  // The closing command has no lengths and keeps its seven nulls.
  EXPECT_EQ(json::to_text(*path),
            R"({"id":1,"name":"box","shape_commands":[)"
            R"({"command":"moveTo","y":0.1,"z":-0.05,"r":null,"center_y":null,"center_z":null,"theta0":null,"theta1":null},)"
            R"({"command":"lineTo","y":0.2,"z":-0.05,"r":null,"center_y":null,"center_z":null,"theta0":null,"theta1":null},)"
            R"({"command":"closePath","y":null,"z":null,"r":null,"center_y":null,"center_z":null,"theta0":null,)"
            R"("theta1":null}]})");
}

}  // namespace shape_path_test
}  // namespace keld
