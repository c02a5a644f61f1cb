/*
 * Pins the exact text of doubles in four forms: the shortest digits that read back, a fixed number
 * of decimals, a debug form and an exponent form. Tables of value and expected text cover signs,
 * ties and the ends of the range, and random bit patterns check that the shortest form reads back.
 * The fmt wrappers must give the same text as the plain functions, with padding added around it.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace keld::base {
namespace number_format_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ShortestCase {
  double value;
  std::string expected;
};

// Negative zero keeps its sign, while a negated NaN prints without one. The extremes show the full
// layout: 5e-324 needs 323 zeros after the point before its 5, and the largest double is 17 digits
// followed by 292 zeros, 309 in all.
TEST(NumberFormatTest, ShortestLaysOutDigitsWithoutExponent) {
  const ShortestCase cases[] = {
      {1.0, "1"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-0.1, "-0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {-1.5e-7, "-0.00000015"},
      {123456789.0, "123456789"},
      {123.456, "123.456"},
      {1e21, "1000000000000000000000"},
      {1e15, "1000000000000000"},
      {-12500.0, "-12500"},
      {0.0, "0"},
      {-0.0, "-0"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest(c.value), c.expected) << "value " << c.value;
  }
}

// Whatever the magnitude, the text has no exponent and reads back exactly.
TEST(NumberFormatTest, ShortestRoundTripsAcrossMagnitudes) {
  // The fixed seed makes every run draw the same values, so a failure can be repeated.
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    // Random bits spread the draws over all exponents, subnormals included; a uniform draw over
    // values would hardly ever reach the small magnitudes.
    double v = std::bit_cast<double>(bits(rng));
    // NaN compares unequal even to itself, so the read-back check below could not hold for it.
    if (!std::isfinite(v)) continue;
    const std::string text = shortest(v);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

struct FixedCase {
  double value;
  // Digits after the point; a negative count acts as zero, so 7.0 with -3 gives "7".
  int decimals;
  std::string expected;
};

TEST(NumberFormatTest, FixedRoundsCorrectlyToTheGivenDecimals) {
  const FixedCase cases[] = {
      {2.0, 4, "2.0000"},
      {-0.0, 4, "-0.0000"},
      {0.0, 6, "0.000000"},
      {-1e-9, 4, "-0.0000"},
      {1.23456789, 4, "1.2346"},
      {1.23456789, 6, "1.234568"},
      {0.125, 2, "0.12"},  // exact tie: to even
      {0.375, 2, "0.38"},  // exact tie: to even
      {2.675, 2, "2.67"},  // stored just below the tie
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {9.99995, 4, "10.0000"},
      {0.1, 30, "0.100000000000000005551115123126"},  // beyond 17 digits: exact value
      {1e21, 4, "1000000000000000000000.0000"},
      {5e-324, 6, "0.000000"},
      {7.0, -3, "7"},
      {kNaN, 4, "NaN"},
      {kInf, 6, "inf"},
      {-kInf, 4, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed(c.value, c.decimals), c.expected) << "value " << c.value << " decimals " << c.decimals;
  }
  EXPECT_EQ(fixed4(2.0), "2.0000");
  EXPECT_EQ(fixed6(-1.5), "-1.500000");
}

TEST(NumberFormatTest, FixedWritesTheLargestDoubleInFull) {
  EXPECT_EQ(fixed4(std::numeric_limits<double>::max()),
            "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
            "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
            "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
            "168738177180919299881250404026184124858368.0000");
  // With no decimals there is no point either: 309 digits and the minus sign make 310 characters.
  EXPECT_EQ(fixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

TEST(NumberFormatTest, FmtWrappersUseTheSameFormsAndHonourWidth) {
  EXPECT_EQ(fmt::format("{} m", Shortest{1e-7}), "0.0000001 m");
  EXPECT_EQ(fmt::format("{} kN", Fixed{2.0, 4}), "2.0000 kN");
  // The width counts the finished text, sign included: "2.5" gets three spaces before it to reach
  // 6, and "-0.00" below gets three after it to reach 8.
  EXPECT_EQ(fmt::format("[{:>6}]", Shortest{2.5}), "[   2.5]");
  EXPECT_EQ(fmt::format("[{:<8}]", Fixed{-0.0, 2}), "[-0.00   ]");
  EXPECT_EQ(fmt::format("{}", Shortest{kNaN}), "NaN");
}

}  // namespace number_format_test
}  // namespace keld::base

namespace keld::base {
namespace number_format_test {

// Plain notation holds at 1e-4 and 9999999999999998.0, while 1e-5 and 3e16 already take an
// exponent. Whole numbers gain ".0" only in plain notation, hence "100.0" but "3e16".
TEST(NumberFormatTest, DebugKeepsADecimalDigitAndSwitchesToExponentsAtTheEnds) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},     {100.0, "100.0"},   {0.001, "0.001"},    {1e-4, "0.0001"},
      {1e-5, "1e-5"},   {1.5e-7, "1.5e-7"}, {3e16, "3e16"},      {9999999999999998.0, "9999999999999998.0"},
      {-2.5e20, "-2.5e20"}, {NAN, "NaN"},   {-INFINITY, "-inf"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(debug(v), text) << v;
}

}  // namespace number_format_test
}  // namespace keld::base

namespace keld::base {
namespace number_format_test {

TEST(NumberFormatTest, ExponentFormWritesThePowerAsAPlainInteger) {
  // The mantissa 1.23456 rounds to 1.2346 at four decimals, and the power has neither a plus sign
  // nor padding, unlike the "e+05" of printf.
  EXPECT_EQ(exponent(123456.0, 4), "1.2346e5");
  EXPECT_EQ(exponent(-3e-7, 4), "-3.0000e-7");
  EXPECT_EQ(exponent(0.0, 4), "0.0000e0");
  EXPECT_EQ(exponent(2.5e-3, 2), "2.50e-3");
  EXPECT_EQ(exponent(NAN, 4), "NaN");
}

}  // namespace number_format_test
}  // namespace keld::base
