#include "analysis/pipeline/json_error_report.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace keld::pipeline {
namespace json_error_report_test {

// Ten lines, the fifth missing the comma after the fourth.
constexpr std::string_view kTenLines =
    "{\n"
    "  \"nodes\": [\n"
    "    {\"id\": 1, \"x\": 0.0},\n"
    "    {\"id\": 2, \"x\": 5.0}\n"
    "    {\"id\": 3, \"x\": 10.0}\n"
    "  ],\n"
    "  \"members\": [\n"
    "    {\"id\": 1, \"start_node_id\": 1, \"end_node_id\": 2}\n"
    "  ]\n"
    "}\n";

constexpr std::string_view kTypeMismatchHint =
    "Hint: Type mismatch detected.\n"
    "      - Verify the field type matches the expected schema\n"
    "      - Check if you're using a primitive where an object is expected (or vice versa)\n";

constexpr std::string_view kMemberHint =
    "Hint: Expected a Member object (with fields like id, start_node_id, end_node_id, etc.)\n"
    "      but found a primitive value instead.\n"
    "      Check if you're using an integer/number where a full Member object is expected.\n";

constexpr std::string_view kVariantHint =
    "Hint: The value is not one of the allowed variants: use one of those listed after \"expected\",\n"
    "      spelled exactly as there.\n";

constexpr std::string_view kFieldHint =
    "Hint: The key is not one this record has: use one of those listed after \"expected\",\n"
    "      spelled exactly as there, or leave the key out.\n";

constexpr std::string_view kTroubleshooting =
    "\nGeneral troubleshooting:\n"
    "  - Ensure all required fields are present\n"
    "  - Verify field types match the schema (objects vs. primitives)\n"
    "  - Check for missing or extra commas/brackets\n"
    "  - Validate array elements are of consistent type\n";

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The lines under `heading` up to the blank line that ends the block.
std::string block(const std::string& report, std::string_view heading) {
  const std::size_t from = report.find(heading);
  if (from == std::string::npos) return "<none>";
  const std::size_t begin = from + heading.size();
  return report.substr(begin, report.find("\n\n", begin) + 1 - begin);
}

std::string context_block(const std::string& report) { return block(report, "\n  Context:\n"); }
std::string snippet_block(const std::string& report) { return block(report, "\n  JSON snippet:\n"); }

TEST(JsonErrorReportTest, MiddleLineReportIsExact) {
  const std::string report =
      format_json_error({"expected `,` or `]`", 5, 5}, kTenLines);
  const std::string expected =
      "JSON deserialization error: expected `,` or `]` at line 5 column 5\n"
      "  Location: line 5, column 5\n"
      "\n"
      "  Context:\n"
      "    3 |     {\"id\": 1, \"x\": 0.0},\n"
      "    4 |     {\"id\": 2, \"x\": 5.0}\n"
      "  > 5 |     {\"id\": 3, \"x\": 10.0}\n"
      "      |     ^\n"
      "    6 |   ],\n"
      "    7 |   \"members\": [\n"
      "\n" +
      std::string(kTypeMismatchHint) + std::string(kTroubleshooting);
  EXPECT_EQ(report, expected);
}

TEST(JsonErrorReportTest, ContextWindowIsClippedAtTheDocumentEdges) {
  struct Case {
    std::size_t line;
    std::size_t column;
    std::string_view block;
  };
  const Case cases[] = {
      {1, 1,
       "  > 1 | {\n"
       "      | ^\n"
       "    2 |   \"nodes\": [\n"
       "    3 |     {\"id\": 1, \"x\": 0.0},\n"},
      {2, 0,  // column 0: caret at the start, like column 1
       "    1 | {\n"
       "  > 2 |   \"nodes\": [\n"
       "      | ^\n"
       "    3 |     {\"id\": 1, \"x\": 0.0},\n"
       "    4 |     {\"id\": 2, \"x\": 5.0}\n"},
      // Two-digit numbers widen the numbered lines but not the caret prefix.
      {9, 4,
       "    7 |   \"members\": [\n"
       "    8 |     {\"id\": 1, \"start_node_id\": 1, \"end_node_id\": 2}\n"
       "  > 9 |   ]\n"
       "      |    ^\n"
       "    10 | }\n"},
      // Last line, column past its end: only spaces, no lines after it.
      {10, 6,
       "    8 |     {\"id\": 1, \"start_node_id\": 1, \"end_node_id\": 2}\n"
       "    9 |   ]\n"
       "  > 10 | }\n"
       "      |      ^\n"},
  };
  for (const auto& c : cases) {
    const std::string report = format_json_error({"trailing characters", c.line, c.column}, kTenLines);
    EXPECT_EQ(context_block(report), c.block) << "line " << c.line;
    EXPECT_FALSE(contains(report, "JSON snippet")) << "line " << c.line;
  }
}

TEST(JsonErrorReportTest, PositionOutsideTheLinesGivesOnlyTheLocation) {
  // The reader stands after the final line feed: line 11 of a ten-line text.
  const std::string after_end =
      format_json_error({"EOF while parsing an object", 11, 0}, kTenLines);
  EXPECT_TRUE(after_end.starts_with(
      "JSON deserialization error: EOF while parsing an object at line 11 column 0\n"
      "  Location: line 11, column 0\n"
      "\n"));
  EXPECT_FALSE(contains(after_end, "Context:"));

  // Absurd positions must not overflow the window arithmetic.
  constexpr std::size_t kMax = static_cast<std::size_t>(-1);
  const std::string absurd = format_json_error({"trailing characters", kMax, kMax}, "[1]");
  EXPECT_TRUE(contains(absurd, fmt::format("  Location: line {0}, column {0}\n", kMax)));
  EXPECT_FALSE(contains(absurd, "Context:"));
  EXPECT_EQ(snippet_block(absurd), "    ...\n" + std::string(7 + 50, ' ') + "^\n");

  // No position at all: the plain description, zeros, and no hint here.
  const std::string unknown = format_json_error({"EOF while parsing a value", 0, 0}, kTenLines);
  EXPECT_EQ(unknown,
            "JSON deserialization error: EOF while parsing a value\n"
            "  Location: line 0, column 0\n"
            "\n" +
                std::string(kTroubleshooting));
}

TEST(JsonErrorReportTest, EmptyDocumentHasNeitherContextNorSnippet) {
  const std::string report = format_json_error({"EOF while parsing a value", 1, 0}, "");
  EXPECT_TRUE(report.starts_with(
      "JSON deserialization error: EOF while parsing a value at line 1 column 0\n"
      "  Location: line 1, column 0\n\n"));
  EXPECT_FALSE(contains(report, "Context:"));
  EXPECT_FALSE(contains(report, "JSON snippet"));
}

TEST(JsonErrorReportTest, CrLfEndingsAreNotPartOfTheLines) {
  const std::string text = "{\r\n  \"id\": x\r\n}\r\n";
  const std::string report = format_json_error({"expected value", 2, 9}, text);
  EXPECT_EQ(context_block(report),
            "    1 | {\n"
            "  > 2 |   \"id\": x\n"
            "      |         ^\n"
            "    3 | }\n");
  EXPECT_FALSE(contains(report, "\r"));
}

// 300 distinct-looking bytes on one line, as a minified document would be.
std::string one_line_document(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i % 10);
  return text;
}

TEST(JsonErrorReportTest, OneLineDocumentShowsSnippetAroundTheColumn) {
  const std::string text = one_line_document(300);
  struct Case {
    std::size_t column;
    std::size_t start;
    std::size_t end;
    std::size_t caret_spaces;
  };
  const Case cases[] = {
      {120, 69, 169, 50},  // bytes 69..168, caret under byte 119
      {1, 0, 50, 0},
      {0, 0, 50, 0},
      {51, 0, 100, 50},
      {52, 1, 101, 50},
      {280, 229, 300, 50},  // window cut at the end of the text
      {500, 300, 300, 50},  // column past the end: empty window, caret still placed
  };
  for (const auto& c : cases) {
    const std::string report = format_json_error({"expected `,` or `}`", 1, c.column}, text);
    const std::string expected = "    ..." + text.substr(c.start, c.end - c.start) + "\n" +
                                 std::string(7 + c.caret_spaces, ' ') + "^\n";
    EXPECT_EQ(snippet_block(report), expected) << "column " << c.column;
    // The context of the single line is shown as well.
    EXPECT_TRUE(contains(report, "\n  Context:\n  > 1 | ")) << "column " << c.column;
  }
}

// A long line is quoted from 80 bytes before the column to 80 after it,
// the cuts marked, and the caret stays under the column's byte; neighbours
// are cut at the same bytes so that they stay aligned.
TEST(JsonErrorReportTest, LongContextLinesAreQuotedAroundTheColumn) {
  const std::string text = one_line_document(300);
  const std::string line_241 = one_line_document(241);
  const std::string utf8 = std::string(100, 'a') + "\xC3\xA9" + std::string(200, 'b');
  struct Case {
    std::string_view name;
    std::string document;
    std::size_t line;
    std::size_t column;
    std::string block;
  };
  const Case cases[] = {
      {"middle", text, 1, 120,
       "  > 1 | ..." + text.substr(39, 161) + "...\n      | " + std::string(3 + 80, ' ') + "^\n"},
      {"start", text, 1, 1, "  > 1 | " + text.substr(0, 81) + "...\n      | ^\n"},
      {"end", text, 1, 280, "  > 1 | ..." + text.substr(199) + "\n      | " + std::string(3 + 80, ' ') + "^\n"},
      // Past the end: the window ends with the line and the caret follows it.
      {"past the end", text, 1, 500,
       "  > 1 | ..." + text.substr(220) + "\n      | " + std::string(3 + 80, ' ') + "^\n"},
      {"240 bytes stay whole", text.substr(0, 240), 1, 200,
       "  > 1 | " + text.substr(0, 240) + "\n      | " + std::string(199, ' ') + "^\n"},
      {"241 bytes are cut", line_241, 1, 200,
       "  > 1 | ..." + line_241.substr(119) + "\n      | " + std::string(3 + 80, ' ') + "^\n"},
      // Byte 101 is the second byte of "é": the window starts at its first.
      {"utf-8", utf8, 1, 182,
       "  > 1 | ..." + utf8.substr(100, 162) + "...\n      | " + std::string(3 + 81, ' ') + "^\n"},
      {"neighbours", std::string(300, 'x') + "\n" + std::string(300, 'y') + "\nshort\n", 2, 150,
       "    1 | ..." + std::string(161, 'x') + "...\n  > 2 | ..." + std::string(161, 'y') + "...\n      | " +
           std::string(3 + 80, ' ') + "^\n    3 | short\n"},
  };
  for (const auto& c : cases) {
    const std::string report = format_json_error({"expected value", c.line, c.column}, c.document);
    EXPECT_EQ(context_block(report), c.block) << c.name;
    EXPECT_TRUE(contains(report, fmt::format("  Location: line {}, column {}\n", c.line, c.column))) << c.name;
  }
}

TEST(JsonErrorReportTest, SnippetWidensToWholeUtf8Characters) {
  // Byte 69 is the second byte of "é" (68..69); bytes 168..170 are "€".
  const std::string text = std::string(68, 'a') + "\xC3\xA9" + std::string(98, 'b') +
                           "\xE2\x82\xAC" + std::string(20, 'c');
  const std::string report = format_json_error({"expected value", 1, 120}, text);
  const std::string expected =
      "    ..." + text.substr(68, 171 - 68) + "\n" + std::string(7 + 51, ' ') + "^\n";
  EXPECT_EQ(snippet_block(report), expected);
}

TEST(JsonErrorReportTest, HintFollowsTheReaderText) {
  struct Case {
    std::string_view description;
    std::string_view hint;
  };
  const Case cases[] = {
      {"invalid type: integer `5`, expected struct Member", kMemberHint},
      {"invalid type: string \"a\", expected struct Node", kTypeMismatchHint},
      {"expected value", kTypeMismatchHint},
      {"expected `,` or `}`", kTypeMismatchHint},
      {"missing field `id`", ""},
      // A value or key the record does not know is no type mismatch.
      {"unknown variant `Plastic`, expected one of `Continuous`, `Stop`, `Yielding`, `Failure`", kVariantHint},
      {"unknown field `ends`, expected one of `points`, `symmetric`, `start`, `end`", kFieldHint},
      {"Member 3 is invalid", ""},  // "Member" alone is no type mismatch
  };
  for (const auto& c : cases) {
    const std::string report = format_json_error({std::string(c.description), 2, 3}, kTenLines);
    const std::string tail = std::string(c.hint) + std::string(kTroubleshooting);
    EXPECT_TRUE(report.ends_with("\n\n" + tail)) << c.description << "\n---\n" << report;
  }
}

// A minified document of megabytes: the report stays a few lines long, with
// the exact position and the text at the column in both windows.
TEST(JsonErrorReportTest, HugeOneLineDocumentIsReportedAroundTheColumn) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t column;
  };
  const std::string ones(2'000'000, '1');
  const Case cases[] = {
      {"at the end", "[" + ones + "x]", ones.size() + 2},                   // at the 'x'
      {"in the middle", "[" + ones + "x" + ones + "]", ones.size() + 2},  // at the 'x'
  };
  for (const auto& c : cases) {
    const std::string report = format_json_error({"expected `,` or `]`", 1, c.column}, c.text);
    EXPECT_LT(report.size(), 1200u) << c.name;
    EXPECT_TRUE(contains(report, fmt::format("at line 1 column {}\n  Location: line 1, column {}\n", c.column,
                                             c.column)))
        << c.name;
    const std::string after = c.text.substr(c.column - 1, 81);
    EXPECT_TRUE(contains(report, "\n  > 1 | ..." + std::string(80, '1') + after +
                                     (after.size() < 81 ? "" : "...") + "\n      | " + std::string(3 + 80, ' ') +
                                     "^\n"))
        << c.name;
    EXPECT_TRUE(contains(report, "\n    ..." + std::string(50, '1') + c.text.substr(c.column - 1, 50) + "\n" +
                                     std::string(7 + 50, ' ') + "^\n"))
        << c.name;
  }
}

}  // namespace json_error_report_test
}  // namespace keld::pipeline
