// The root document: its two text forms, the whole-text rules, the writers
// and the copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "models/keld/keld.h"

namespace keld {
namespace keld_test {

// The error columns below count the characters of this text and the next two: 83, 91 and 122.
// Changing the length of one shifts the expected columns that lie after it. They also contain no
// spaces, which the check for compact output relies on.
constexpr const char* kSettings =
    R"({"general_info":{"project_name":"P","author":"A","version":"1"},"unit_settings":{}})";
constexpr const char* kModel =
    R"({"nodes":[],"members":[],"member_sets":[],"materials":[],"sections":[],"nodal_supports":[]})";
constexpr const char* kAnalysis =
    R"({"options":{"solve_loadcases":true,"tolerance":0.001,"dimensionality":"3D","order":"LINEAR","rigid_strategy":"LinearMpc"}})";

// extra_front goes right after the opening brace and must end with a comma; extra_back goes before
// the closing brace and must begin with one. With both empty the document is 330 characters long.
std::string object_doc(const std::string& extra_front = "", const std::string& extra_back = "") {
  return "{" + extra_front + R"("settings":)" + kSettings + R"(,"model":)" + kModel + R"(,"analysis":)" +
         kAnalysis + extra_back + "}";
}

// Gives the written text on success and the error message on failure, so one string comparison
// serves both kinds of test.
std::string read_and_write(const std::string& text) {
  auto doc = KELD::deserialize(text);
  if (!doc) return doc.error().to_string();
  std::string out;
  doc->to_writer(out);
  return out;
}

TEST(KELD, ObjectWithoutVersionAndResultsIsWrittenWithBoth) {
  const std::string out = read_and_write(object_doc());
  // rfind with position 0 can match only at the start, which makes this a prefix test; the text is
  // printed on failure and may then be an error message.
  ASSERT_EQ(out.rfind(R"({"schema_version":3,"settings":{"general_info":)", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with(R"(,"results":null})")) << out;
  EXPECT_EQ(out.find(' '), std::string::npos);
  // Written text reads back to the same bytes.
  EXPECT_EQ(read_and_write(out), out);
}

TEST(KELD, ArrayFormReadsLikeTheObject) {
  // The elements stand for version, settings, model, analysis and results. The version is given as
  // 3 because that is what the object form without one is written with.
  const std::string array = std::string("[3,") + kSettings + "," + kModel + "," + kAnalysis + ",null]";
  EXPECT_EQ(read_and_write(array), read_and_write(object_doc()));
}

struct ErrorCase {
  std::string input;
  std::string expected;
};

class KELDErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(KELDErrors, FailWithTheReadersMessage) { EXPECT_EQ(read_and_write(GetParam().input), GetParam().expected); }

// A missing version is filled in and counted, so `[]` and `[3]` both report length 1. Results may
// be left out of an object but not out of an array, hence the failure at length 4. For
// `"results":nul}` the brace stands at column 344, where the last letter was expected. The stray x
// follows 330 characters and a space, so it is found at column 332.
INSTANTIATE_TEST_SUITE_P(
    Root, KELDErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        ErrorCase{"null", "invalid type: null, expected struct KELD at line 1 column 4"},
        ErrorCase{"7", "invalid type: integer `7`, expected struct KELD at line 1 column 1"},
        ErrorCase{"x", "expected value at line 1 column 1"},
        ErrorCase{"[]", "invalid length 1, expected struct KELD with 5 elements at line 1 column 2"},
        ErrorCase{"[3]", "invalid length 1, expected struct KELD with 5 elements at line 1 column 3"},
        ErrorCase{std::string("[3,") + kSettings + "," + kModel + "," + kAnalysis + "]",
                  "invalid length 4, expected struct KELD with 5 elements at line 1 column 302"},
        ErrorCase{"{}", "missing field `settings` at line 1 column 2"},
        ErrorCase{object_doc(R"("schema_version":3.0,)"),
                  "invalid type: floating point `3.0`, expected u32 at line 1 column 21"},
        ErrorCase{object_doc(R"("schema_version":-1,)"),
                  "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        ErrorCase{object_doc("", R"(,"results":null,"results":null)"),
                  "duplicate field `results` at line 1 column 354"},
        ErrorCase{object_doc("", R"(,"results":nul)"), "expected ident at line 1 column 344"},
        ErrorCase{object_doc() + " x", "trailing characters at line 1 column 332"}));

// The version is not compared with 3: a 7 passes through to the output. Whitespace after the
// document is accepted, in contrast to the trailing x above.
TEST(KELD, VersionIsReadAsGivenAndUnknownKeysAreDropped) {
  const std::string out =
      read_and_write(object_doc(R"("schema_version":7,"extra":{"a":[1,{"b":[]}]},)") + "\n\t\r\n");
  EXPECT_EQ(out.rfind(R"({"schema_version":7,)", 0), 0u) << out;
  EXPECT_EQ(out.find("extra"), std::string::npos);
}

// Every example document reads, and its written form is a fixed point of
// reading and writing (the canonical form reads back to the same bytes).
TEST(KELD, ExamplesReadAndTheirWrittenFormIsAFixedPoint) {
  namespace fs = std::filesystem;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KELD_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string once = read_and_write(text);
    // This has to come before the second pass: if reading failed, `once` holds the error message,
    // which is then shown, cut to 300 characters. It ends the test at the first such document,
    // whereas the comparison below lets the loop go on.
    ASSERT_EQ(once.rfind("{\"schema_version\":", 0), 0u) << entry.path() << ": " << once.substr(0, 300);
    EXPECT_EQ(read_and_write(once), once) << entry.path();
    ++count;
  }
  // Without a lower bound, a directory with no JSON documents would pass with nothing checked.
  EXPECT_GE(count, 2);
}

TEST(KELD, FileWriterGivesTheBufferBytes) {
  auto doc = KELD::deserialize(object_doc());
  ASSERT_TRUE(doc.has_value());
  std::string buffer;
  doc->to_writer(buffer);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(doc->serialize(f).has_value());
  // The stream was just written to, and C requires a repositioning call before the same stream is
  // read; this one also returns to the first byte.
  std::rewind(f);
  std::string file_bytes;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file_bytes.append(chunk, n);
  // A file from tmpfile is removed when it is closed, so nothing is left to clean up.
  std::fclose(f);
  EXPECT_EQ(file_bytes, buffer);
}

TEST(KELD, CopyCarriesRuntimeStateAndIsIndependent) {
  auto doc = KELD::deserialize(object_doc());
  ASSERT_TRUE(doc.has_value());
  doc->runtime.generated_plate_node_ids.insert(9);
  doc->runtime.keep_unemitted_member_blocks = false;
  KELD copy = doc->clone();
  EXPECT_EQ(copy.runtime.generated_plate_node_ids, doc->runtime.generated_plate_node_ids);
  EXPECT_FALSE(copy.runtime.keep_unemitted_member_blocks);
  // The copy is changed only after its runtime state has been compared. A node is added and the id
  // set emptied, and the source must still have no nodes and one id, so neither container may be
  // shared.
  copy.model.nodes.push_back(Node{1, 0.0, 0.0, 0.0, std::nullopt});
  copy.runtime.generated_plate_node_ids.clear();
  EXPECT_TRUE(doc->model.nodes.empty());
  EXPECT_EQ(doc->runtime.generated_plate_node_ids.size(), 1u);
}

}  // namespace keld_test
}  // namespace keld
