// The written form of floats: shortest digits, fixed notation for decimal
// exponents -5 to 15, exponent notation (one to three digits) outside it.
#include "json/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

namespace keld::json::number_test {
namespace {

// The cases pin both edges of fixed notation: 1e-5 is written 0.00001 but 1e-6 keeps its exponent,
// and 1e15 is written out in full while 1e16 is not.
TEST(FormatF64, WrittenFormsAndTheirRoundTrip) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {-1.25e-5, "-0.0000125"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {-1.5e-7, "-1.5e-7"},
      {1e-100, "1e-100"},
      {1.2345e-300, "1.2345e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e+308"},
      {123456.789, "123456.789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[kMaxF64Chars];
    // The text is bounded by what format_f64 returns, so the unused rest of the buffer is never
    // looked at.
    const std::string text(buf, format_f64(c.value, buf));
    EXPECT_EQ(text, c.text);
    double back = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Exact equality is meant. Since 0.0 and -0.0 compare equal, only the text check above tells
    // them apart.
    EXPECT_EQ(back, c.value);
  }
}

}  // namespace
}  // namespace keld::json::number_test
