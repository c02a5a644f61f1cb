// Maps keyed by ids and by texts.
#include "json/maps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld::json::maps_test {

// A value with a default of its own, to show that a repeated key is read
// afresh rather than merged into the earlier value.
struct Item {
  std::uint32_t a = 0;
  std::uint32_t b = 7;
  bool operator==(const Item&) const = default;
};

}  // namespace keld::json::maps_test

namespace keld::json {

template <>
struct Record<maps_test::Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto fields =
      std::make_tuple(defaulted("a", &maps_test::Item::a), defaulted("b", &maps_test::Item::b));
};

}  // namespace keld::json

namespace keld::json::maps_test {
namespace {

using test::Case;
using test::Forms;

using IdMap = std::map<std::uint32_t, Item>;
using TextMap = std::map<std::string, std::uint32_t>;

using IdMapForms = Forms<IdMap>;
TEST_P(IdMapForms, ReadsAndWritesOrFails) { check(); }

// Keys are ids in quotes, nothing else between the quotes; written in
// ascending numeric order; a repeated id keeps its later value, read on the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Ids, IdMapForms,
    ::testing::Values(
        Case{"{}", "{}"},
        Case{R"({ "10" : {"a":1}, "9":[2], "4294967295":{} })",
             R"({"9":{"a":2,"b":7},"10":{"a":1,"b":7},"4294967295":{"a":0,"b":7}})"},
        Case{R"({"3":{"b":1},"1":{},"3":{"a":5}})", R"({"1":{"a":0,"b":7},"3":{"a":5,"b":7}})"},
        Case{R"({"0":{}})", R"({"0":{"a":0,"b":7}})"},
        Case{R"({"x":{}})", "invalid value: expected key to be a number in quotes at line 1 column 2"},
        Case{R"({"":{}})", "invalid value: expected key to be a number in quotes at line 1 column 2"},
        Case{R"({" 1":{}})", "invalid value: expected key to be a number in quotes at line 1 column 2"},
        Case{R"({"+1":{}})", "invalid value: expected key to be a number in quotes at line 1 column 2"},
        Case{R"({"\u0031":{}})", "invalid value: expected key to be a number in quotes at line 1 column 2"},
        Case{R"({"1 ":{}})", "invalid value: expected key to be a number in quotes at line 1 column 4"},
        Case{R"({"1x":{}})", "invalid value: expected key to be a number in quotes at line 1 column 4"},
        Case{R"({"1\u0032":{}})", "invalid value: expected key to be a number in quotes at line 1 column 4"},
        Case{R"({"-1":{}})", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
        Case{R"({"4294967296":{}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        Case{R"({"1.5":{}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 5"},
        Case{R"({"1e2":{}})", "invalid type: floating point `100.0`, expected u32 at line 1 column 5"},
        Case{R"({"99999999999999999999":{}})", "invalid type: floating point `1e+20`, expected u32 at line 1 column 22"},
        Case{R"({"01":{}})", "invalid number at line 1 column 4"},
        Case{R"({"-":{}})", "invalid number at line 1 column 4"},
        Case{R"({"1" {}})", "expected `:` at line 1 column 6"},
        Case{R"({1:{}})", "key must be a string at line 1 column 2"},
        Case{R"({"1":null})", "invalid type: null, expected struct Item at line 1 column 9"},
        Case{R"({"1":{})", "EOF while parsing an object at line 1 column 7"},
        Case{R"({"1":{},})", "trailing comma at line 1 column 9"},
        Case{"null", "invalid type: null, expected a map at line 1 column 4"},
        Case{R"("1")", R"(invalid type: string "1", expected a map at line 1 column 3)"},
        Case{"[]", "invalid type: sequence, expected a map at line 1 column 0"}));

using TextMapForms = Forms<TextMap>;
TEST_P(TextMapForms, ReadsAndWritesOrFails) { check(); }

// Keys in ascending byte order: upper case before lower case, and bytes above
// 0x7F (é) after both.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextMapForms,
    ::testing::Values(
        Case{R"({"b":1,"B":2,"a":3,"é":4,"":5,"b":6})", R"({"":5,"B":2,"a":3,"b":6,"é":4})"},
        Case{R"({"a\"":2,"a\u0000b":1,"\u00e9":3})", R"({"a\u0000b":1,"a\"":2,"é":3})"},
        Case{R"({"a":null})", "invalid type: null, expected u32 at line 1 column 9"},
        Case{R"({1:2})", "key must be a string at line 1 column 2"},
        Case{"null", "invalid type: null, expected a map at line 1 column 4"}));

TEST(IdMap, ValueCodecAndLargeAscendingMaps) {
  // Results keep floats that may be NaN: a value codec of their own.
  using Floats = IdMapCodec<double, F64OrNull>;
  const auto nan = from_text<std::map<std::uint32_t, double>, Floats>(R"({"2":null,"1":1.5})");
  ASSERT_TRUE(nan.has_value());
  EXPECT_EQ((to_text<std::map<std::uint32_t, double>, Floats>(*nan)), R"({"1":1.5,"2":null})");

  // 100000 ascending ids read and write back unchanged.
  std::string text = "{";
  for (std::uint32_t id = 1; id <= 100000; ++id) {
    if (id != 1) text += ',';
    text += "\"" + std::to_string(id * 3) + "\":{\"a\":" + std::to_string(id) + ",\"b\":7}";
  }
  text += "}";
  const auto big = from_text<IdMap>(text);
  ASSERT_TRUE(big.has_value());
  ASSERT_EQ(big->size(), 100000u);
  EXPECT_EQ(big->at(300000).a, 100000u);
  EXPECT_EQ(to_text(*big), text);
}

}  // namespace
}  // namespace keld::json::maps_test
