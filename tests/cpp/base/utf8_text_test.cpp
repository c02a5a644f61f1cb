// Decoding UTF-8 into fixed-width code units: counts, the largest code
// point, malformed text refused, and the units of every width.
#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keld::base {
namespace utf8_text_test {

// Each text holds a run of ASCII longer than a word, so that both the word
// and the byte paths meet the sequence around it.
const std::string kRun = "0123456789abcdef";

struct Case {
  std::string text;
  std::vector<std::uint32_t> code_points;  // empty with `malformed`
  bool malformed = false;
};

std::vector<std::uint32_t> units_of(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

std::vector<std::uint32_t> join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"", {}},
      {kRun + "xyz", units_of(kRun + "xyz")},
      // The first and last code point of each sequence length.
      {kRun + "\xC2\x80\xDF\xBF" + kRun, join(join(units_of(kRun), {0x80, 0x7FF}), units_of(kRun))},
      {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},
      {"a\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {'a', 0x10000, 0x10FFFF}},
      {"\xC3\xA9t\xC3\xA9" + kRun, join({0xE9, 't', 0xE9}, units_of(kRun))},
      // Overlong forms, surrogates, beyond U+10FFFF, stray and missing
      // continuation bytes, a sequence cut by the end.
      {"\xC0\xAF", {}, true},
      {"\xC1\xBF", {}, true},
      {"\xE0\x9F\xBF", {}, true},
      {"\xF0\x8F\xBF\xBF", {}, true},
      {"\xED\xA0\x80", {}, true},
      {"\xF4\x90\x80\x80", {}, true},
      {"\xF5\x80\x80\x80", {}, true},
      {kRun + "\x80", {}, true},
      {"\xC3" + kRun, {}, true},
      {"\xE2\x82", {}, true},
      {kRun + "\xF0\x9F\x98", {}, true},
  };
  return list;
}

template <class Unit>
std::vector<std::uint32_t> decoded(const std::string& text, std::size_t count) {
  std::vector<Unit> units(count + 1, Unit{0x5A});  // one guard unit past the end
  decode_utf8(text, units.data());
  EXPECT_EQ(units.back(), Unit{0x5A}) << "wrote past the counted units";
  return {units.begin(), units.end() - 1};
}

TEST(Utf8Text, CountsAndDecodesInEveryWidthOrRefuses) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::optional<Utf8Extent> extent = utf8_extent(c.text);
    if (c.malformed) {
      EXPECT_FALSE(extent.has_value());
      continue;
    }
    ASSERT_TRUE(extent.has_value());
    ASSERT_EQ(extent->code_points, c.code_points.size());
    std::uint32_t max = 0x7F;
    for (std::uint32_t cp : c.code_points) max = std::max(max, cp);
    EXPECT_EQ(extent->max_code_point, max);

    EXPECT_EQ(decoded<std::uint32_t>(c.text, extent->code_points), c.code_points);
    if (max <= 0xFFFF) {
      EXPECT_EQ(decoded<std::uint16_t>(c.text, extent->code_points), c.code_points);
    }
    if (max <= 0xFF) {
      EXPECT_EQ(decoded<std::uint8_t>(c.text, extent->code_points), c.code_points);
    }
  }
}

}  // namespace utf8_text_test
}  // namespace keld::base
