// Settings and general information: their JSON form and copies.
#include "models/settings/settings_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace settings_test {

using test::Case;
using test::Forms;

// Runs JSON texts of whole settings records through the shared Forms fixture. Each case pairs an
// input with one expected text, which is the record written back when the input is valid and the
// error message with its position when it is not. This constant is the written form that several
// inputs share, so key order, undeclared keys and array forms must all lead to the same record. It
// names all five unit keys although the inputs give at most three, because defaults are written
// out too.
constexpr const char* kWritten =
    R"({"general_info":{"project_name":"Hall","author":"A. B.","version":"1"},)"
    R"("unit_settings":{"system":"metric","lengthUnit":"mm","forceUnit":"kN","densityUnit":"kg/m3","pressureUnit":"Pa"}})";

using SettingsForms = Forms<Settings>;
// GoogleTest runs this body once for every Case in the instantiation below; the fixture's check()
// does the comparing, so new behaviour is covered by adding a Case, not code.
TEST_P(SettingsForms, ReadsAndWritesOrFails) { check(); }

// Columns in the messages count from 1 and are part of the expected text, so editing an input
// shifts them. A duplicate is reported at the end of the repeated key, before its value is read:
// in the first duplicate case the second "general_info" ends at column 44. A surplus array element
// is reported where it starts, the 1 at column 19. When several keys are absent, the first in
// declaration order is named, whatever order the input uses.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsForms,
    ::testing::Values(
        Case{R"({"general_info":{"project_name":"Hall","author":"A. B.","version":"1"},)"
             R"("unit_settings":{"lengthUnit":"mm","forceUnit":"kN"}})",
             kWritten},
        // Keys in another order, undeclared keys at every level.
        Case{R"({"note":[1,{"a":null}],"unit_settings":{"forceUnit":"kn","lengthUnit":"mm","x":1},)"
             R"("general_info":{"version":"1","author":"A. B.","project_name":"Hall","email":"-"}})",
             kWritten},
        // Array forms, nested too.
        Case{R"([["Hall","A. B.","1"],["metric","mm","kN"]])", kWritten},
        Case{R"([{"project_name":"Hall","author":"A. B.","version":"1"},{"forceUnit":"kN","lengthUnit":"mm"}])",
             kWritten},
        // Texts keep their escapes' meaning and are written back escaped.
        Case{R"({"general_info":{"project_name":"a\"b\\c\/d\n\u00e9\u001f","author":"","version":""},)"
             R"("unit_settings":{}})",
             R"({"general_info":{"project_name":"a\"b\\c/d\né\u001f","author":"","version":""},)"
             R"("unit_settings":{"system":"metric","lengthUnit":"m","forceUnit":"N","densityUnit":"kg/m3","pressureUnit":"Pa"}})"},
        // Required keys, first absent one named, at the closing brace.
        Case{"{}", "missing field `general_info` at line 1 column 2"},
        Case{R"({"unit_settings":{}})", "missing field `general_info` at line 1 column 20"},
        Case{R"({"general_info":["p","a","v"]})", "missing field `unit_settings` at line 1 column 30"},
        Case{R"({"general_info":{"project_name":"p","author":"a"},"unit_settings":{}})",
             "missing field `version` at line 1 column 49"},
        Case{R"({"general_info":{"author":"a"},"unit_settings":{}})",
             "missing field `project_name` at line 1 column 30"},
        Case{R"({"general_info":["p","a","v"],"general_info":1})", "duplicate field `general_info` at line 1 column 44"},
        Case{R"({"general_info":{"author":"a","author":"b"}})", "duplicate field `author` at line 1 column 38"},
        // Short arrays.
        Case{R"([["p","a","v"]])", "invalid length 1, expected struct Settings with 2 elements at line 1 column 15"},
        Case{"[]", "invalid length 0, expected struct Settings with 2 elements at line 1 column 2"},
        Case{R"([["p","a"],{}])", "invalid length 2, expected struct GeneralInfo with 3 elements at line 1 column 10"},
        Case{R"([["p","a","v"],{},1])", "trailing characters at line 1 column 19"},
        // Wrong types.
        Case{R"("settings")", R"(invalid type: string "settings", expected struct Settings at line 1 column 10)"},
        Case{R"({"general_info":null,"unit_settings":{}})",
             "invalid type: null, expected struct GeneralInfo at line 1 column 20"},
        Case{R"({"general_info":["p",null,"v"],"unit_settings":{}})",
             "invalid type: null, expected a string at line 1 column 25"},
        Case{R"({"general_info":["p","a","v"],"unit_settings":7})",
             "invalid type: integer `7`, expected struct UnitSettings at line 1 column 47"}));

}  // namespace settings_test
}  // namespace keld
