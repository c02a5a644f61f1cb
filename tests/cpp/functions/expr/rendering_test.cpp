/*
 * Checks the three ways values become display text: fmt_num() formats one double, substitute()
 * rewrites an expression with the texts of its variables, and render_template() fills {{ }}
 * placeholders. The latter two return no error: what they cannot process stays in the output as
 * written.
 */
#include "functions/expr/rendering.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace keld::expr {
namespace rendering_test {

// Magnitudes from 0.001 up to but excluding 1e6 print with at most four decimals, trailing zeros
// dropped; other finite nonzero values use three decimals and a bare exponent. The choice precedes
// rounding, so 999999.99996 stays fixed and prints 1000000. The double nearest 0.00125 lies just
// above the tie, hence 0.0013.
TEST(Rendering, NumberFormat) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {42.0, "42"},
      {1.5, "1.5"},
      {100.0, "100"},
      {123.456789, "123.4568"},
      {0.001, "0.001"},
      {-0.00125, "-0.0013"},
      // Exact ties go to the even digit.
      {0.03125, "0.0312"},
      {0.09375, "0.0938"},
      {999999.99996, "1000000"},
      {0.000999, "9.990e-4"},
      {1000000.0, "1.000e6"},
      {1234567.0, "1.235e6"},
      {0.0001234, "1.234e-4"},
      {-2.5e-7, "-2.500e-7"},
      {1e100, "1.000e100"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_num(c.value), c.text) << c.value;
}

// The output is rebuilt from tokens, so spacing is normalized, function names become lower case
// and literals pass through number formatting: 1e7 becomes 1.000e7 and pi 3.1416. Names without a
// text, such as b, stay as they are.
TEST(Rendering, Substitution) {
  const Texts texts{{"N", "12.5"}, {"A", "0.0023"}, {"fy", "355"}, {"a", "2 kN"}, {"N Ed", " 3 kN "}};
  const struct {
    const char* text;
    const char* substituted;
  } cases[] = {
      {"N/(A*fy)", "12.5 /(0.0023 * 355)"},
      {"MIN(a,b)", "min(2 kN, b)"},
      {"0.5000*x", "0.5 * x"},
      {"a+b", "2 kN + b"},
      {"-pi^2", "- 3.1416 ^ 2"},
      {"{{ N Ed }}", "3 kN"},
      {"max( N , 1e7 )", "max(12.5, 1.000e7)"},
      {"5 % 2", "5 % 2"},  // does not tokenize: unchanged
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute(c.text, texts), c.substituted) << c.text;
}

// A plain placeholder looks up texts; one starting with = is computed from values and formatted,
// so 1234567*x with x = 3 is 3703701 and prints 3.704e6. A placeholder that fails is copied
// verbatim while its neighbours are still filled in.
TEST(Rendering, Templates) {
  const Texts texts{{"name", "IPE 300"}, {"N Ed", "12 kN"}};
  const Values values{{"u", 0.5}, {"x", 3.0}};
  const struct {
    const char* tmpl;
    const char* rendered;
  } cases[] = {
      {"U = {{=u*100}} %", "U = 50 %"},
      {"{{ name }} is {{name}}", "IPE 300 is IPE 300"},
      {"N = {{N Ed}}", "N = 12 kN"},
      {"{{ = 2^-3 }}", "0.125"},
      {"{{=x/0}}", "inf"},
      {"{{=1234567*x}}", "3.704e6"},
      {"{{=1/}} and {{=y}}", "{{=1/}} and {{=y}}"},
      {"{{missing}}, {{ }}", "{{missing}}, {{ }}"},
      {"a {{name}} b {{x", "a IPE 300 b {{x"},
      {"{{={{name}}*2}}", "{{={{name}}*2}}"},
      {"}} {name} {", "}} {name} {"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_template(c.tmpl, texts, values), c.rendered) << c.tmpl;
}

}  // namespace rendering_test
}  // namespace keld::expr
