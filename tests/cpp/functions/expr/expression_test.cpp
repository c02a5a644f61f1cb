/*
 * Checks that expression text becomes a double, or an error message, along three routes. One-shot
 * evaluate() goes from text to value; tokenize() followed by to_rpn() exposes the postfix items in
 * between; Expression::compile() keeps a form that is evaluated repeatedly, with values given by
 * slot or by name. The tables compare messages word for word, so rewording an error breaks them.
 * Faults in the text come back as error values, whereas a slot array of the wrong length throws.
 */
#include "functions/expr/expression.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace keld::expr {
namespace expression_test {

// NaN compares unequal to itself, so rows expecting it must be checked with same() and not
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;

// Equal as doubles, NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Results are compared exactly, so a wrong grouping shows as a different number. 2^3^2 groups from
// the right as 2^9 = 512, while 10-4-3 groups from the left as 6-3 = 3. In 4^-0.5*2 the minus
// inside the exponent takes 0.5 but not the product: 0.5*2 = 1, where 4^-(0.5*2) would give 0.25.
TEST(Expression, PrecedenceAndAssociativity) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"1+2*3", 7.0},
      {"(1+2)*3", 9.0},
      {"10-4-3", 3.0},
      {"64/4/2", 8.0},
      {"2*3/4", 1.5},
      {"2^3^2", 512.0},
      {"(2^3)^2", 64.0},
      {"2*3^2", 18.0},
      // A unary minus takes the whole power after it and may stand in an exponent.
      {"-2^2", -4.0},
      {"(-2)^2", 4.0},
      {"2^-3", 0.125},
      {"2^(-3)", 0.125},
      {"2^-3^2", 1.0 / 512.0},
      {"-2^-2", -0.25},
      {"4^-0.5*2", 1.0},
      {"2^-1+1", 1.5},
      {"2*-3", -6.0},
      {"-2*3", -6.0},
      {"1 - -2", 3.0},
      {"--2", 2.0},
      {"-(1+2)*2", -6.0},
      {"+3", 3.0},
      {"2*+3", 6.0},
      {"2^+3", 8.0},
      {"-sqrt(4)+1", -1.0},
      {"1.5E-3*2e3", 3.0},
      {".5+1.", 1.5},
  };
  for (const auto& c : cases) {
    const auto value = evaluate(c.text, {});
    // The assertion leaves the test at the first failing row, before *value is read. The streamed
    // error() runs only on failure, when there is an error to read.
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

// Function names and pi match in any case, but variables match only as written. min and max skip a
// NaN operand and give NaN only when both are NaN. Division by zero and domain errors such as
// sqrt(-1) are ordinary IEEE results, not errors. In pow(-8, 1/3) the exponent is a rounded
// fraction, so the result is NaN and not -2.
TEST(Expression, FunctionsConstantsAndVariables) {
  // Binding the name nan lets a row feed NaN into min and max as a variable. "N Ed" contains a
  // space, so it is reached through the {{ }} form.
  const Values vars{{"x", 2.0}, {"A", 0.5}, {"N Ed", 12.0}, {"nan", kNaN}};
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"sqrt(16)", 4.0},
      {"SQRT (16)", 4.0},
      {"sqrt(-1)", kNaN},
      {"abs(-3.5)", 3.5},
      {"sin(pi/6)", std::sin(pi / 6.0)},
      {"cos(1)", std::cos(1.0)},
      {"tan(0.5)", std::tan(0.5)},
      {"ln(10)", std::log(10.0)},
      {"ln(0)", -kInf},
      {"exp(1.5)", std::exp(1.5)},
      {"min(3, -1)", -1.0},
      {"max(3, -1)", 3.0},
      {"Min(nan, 2)", 2.0},
      {"max(2, nan)", 2.0},
      {"max(nan, nan)", kNaN},
      {"pow(2, 10)", 1024.0},
      {"pow(-8, 1/3)", kNaN},
      {"PI", pi},
      {"pi", pi},
      {"2*Pi", 2.0 * pi},
      {"-x", -2.0},
      {"x^A", std::pow(2.0, 0.5)},
      {"{{ N Ed }}/x", 6.0},
      {"max(x, min(A, 1)) * 2", 4.0},
      {"1/0", kInf},
      {"-1/0", -kInf},
      {"0/0", kNaN},
  };
  for (const auto& c : cases) {
    const auto value = evaluate(c.text, vars);
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
    EXPECT_TRUE(same(*value, c.expected)) << c.text << " gave " << *value << ", expected " << c.expected;
  }
}

// Operands left over at the end make an expression malformed: sqrt(1, 4) takes one argument and
// strands the other. That check comes after the lookups, so "2 3 x" reports the unbound x, while
// "y 2" gets past the bound y and is malformed.
TEST(Expression, Errors) {
  // Only upper-case A is bound, which makes the row "a" fail; y is bound so that rows using it get
  // beyond the variable lookup.
  const Values vars{{"A", 1.0}, {"y", 1.0}};
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "malformed expression"},
      {" \t ", "malformed expression"},
      {"2 3", "malformed expression"},
      {"2y", "malformed expression"},
      {"1,2", "malformed expression"},
      {"sqrt(1, 4)", "malformed expression"},
      {"1 +", "malformed expression"},
      {"-", "malformed expression"},
      {"*2", "malformed expression"},
      {"()", "malformed expression"},
      {"(1+2", "mismatched parentheses"},
      {"1+2)", "mismatched parentheses"},
      {"sqrt(4", "mismatched parentheses"},
      {"min(1)", "`min` missing arguments"},
      {"sqrt()", "`sqrt` missing arguments"},
      {"foo(1)", "unknown function `foo`"},
      {"FOO(1)", "unknown function `foo`"},
      {"pi(1)", "unknown function `pi`"},
      {"a", "unknown variable `a`"},  // bound as A
      {"A * {{ N Ed }}", "unknown variable `N Ed`"},
      // Errors come in the order an evaluation meets them: the tokenizer's
      // and the parser's first, then in postfix order.
      {"foo(1) % 2", "unexpected character '%' in expression"},
      {"(x", "mismatched parentheses"},
      {"x 2", "unknown variable `x`"},
      {"y 2", "malformed expression"},
      {"2 3 x", "unknown variable `x`"},
      {"foo(1) + x", "unknown function `foo`"},
      {"x + foo(1)", "unknown variable `x`"},
      {"min(y) + x", "`min` missing arguments"},
  };
  for (const auto& c : cases) {
    const auto value = evaluate(c.text, vars);
    // error() may be read only when no value is held, so a row that unexpectedly succeeds stops
    // the test here.
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error(), c.message) << c.text;
  }
}

TEST(Expression, PostfixOrder) {
  // Flattens the postfix items into one string with a space after each item, hence the trailing
  // space in the expected texts. ASSERT macros need a function returning void, so the checks in
  // this lambda are EXPECT.
  const auto rpn_of = [](const char* text) {
    const auto tokens = tokenize(text);
    EXPECT_TRUE(tokens.has_value());
    const auto rpn = to_rpn(*tokens);
    EXPECT_TRUE(rpn.has_value());
    std::string out;
    for (const RpnItem& item : *rpn) {
      switch (item.kind) {
        case RpnKind::Number: out += fmt::format("{} ", item.number); break;
        case RpnKind::Variable: out += item.name + " "; break;
        case RpnKind::Negate: out += "neg "; break;
        case RpnKind::Binary: out += fmt::format("{} ", item.op); break;
        case RpnKind::Function: out += item.name + " "; break;
      }
    }
    return out;
  };
  // The position of neg tells the grouping. Here it comes before ^ and negates only the exponent;
  // in -2^2 it follows ^ and negates the finished power.
  EXPECT_EQ(rpn_of("2^-3"), "2 3 neg ^ ");
  EXPECT_EQ(rpn_of("-2^2"), "2 2 ^ neg ");
  EXPECT_EQ(rpn_of("-a*b"), "a neg b * ");
  EXPECT_EQ(rpn_of("a-b+c"), "a b - c + ");
  // Parentheses and commas leave no item behind; a function simply follows its arguments, so max
  // takes a and the result of b 1 +.
  EXPECT_EQ(rpn_of("max(a, b+1)*2"), "a b 1 + max 2 * ");
}

// Slots follow the first appearance of the variables in the text, and a repeated name shares its
// slot: A occurs twice but is listed once. The term 0*A provides that repeat without changing the
// result.
TEST(Expression, CompiledFormEvaluatesManyTimes) {
  const auto e = Expression::compile("abs(N)/(A*fy) + 0*A");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->variables(), (std::vector<std::string>{"N", "A", "fy"}));
  for (const double n : {-1.0e5, 0.0, 2.5e5}) {
    // The order must match variables(), that is N, A, fy. The by-name call below lists the same
    // values in another order to show that order does not matter there.
    const double slots[] = {n, 2.0e-3, 355.0e6};
    const auto by_slot = e->evaluate(slots);
    const auto by_name = e->evaluate(Values{{"fy", 355.0e6}, {"A", 2.0e-3}, {"N", n}});
    ASSERT_TRUE(by_slot.has_value() && by_name.has_value());
    EXPECT_EQ(*by_slot, std::abs(n) / (2.0e-3 * 355.0e6));
    EXPECT_EQ(*by_name, *by_slot);
  }
  // A fault found while compiling is reported by every evaluation.
  const auto faulty = Expression::compile("x + foo(1)");
  // Compiling succeeds although foo is unknown, because that fault is kept for evaluation;
  // unbalanced parentheses, as in "(1" below, make compile() itself fail.
  ASSERT_TRUE(faulty.has_value());
  const double one[] = {1.0};
  // x has a value here, so evaluation gets as far as foo. Without one, as in the next check, x
  // fails first because it precedes foo in postfix order.
  EXPECT_EQ(faulty->evaluate(one).error(), "unknown function `foo`");
  EXPECT_EQ(faulty->evaluate(Values{}).error(), "unknown variable `x`");
  // This expression has three slots and receives one value, which is a caller's mistake and
  // therefore throws.
  EXPECT_THROW((void)e->evaluate(one), std::logic_error);
  EXPECT_EQ(Expression::compile("(1").error(), "mismatched parentheses");
}

// A parser or evaluator that used a call frame per level could exhaust the call stack at these
// depths, so pending work has to live in growable storage.
TEST(Expression, DeepNestingNeedsNoRecursion) {
  constexpr int depth = 200000;
  const std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  EXPECT_EQ(evaluate(parens, {}).value(), 1.0);
  // The count of minus signs is even, so they cancel and leave +2.
  const std::string negations = std::string(depth, '-') + "2";
  EXPECT_EQ(evaluate(negations, {}).value(), 2.0);
  // A right-leaning sum keeps every operand on the value stack at once.
  std::string sum;
  // No addition can run before the innermost group closes, so all 5001 ones are waiting at once:
  // 5000 from the loop and one in the middle.
  for (int i = 0; i < 5000; ++i) sum += "1+(";
  sum += "1" + std::string(5000, ')');
  EXPECT_EQ(evaluate(sum, {}).value(), 5001.0);
  EXPECT_EQ(evaluate(std::string(depth, '('), {}).error(), "mismatched parentheses");
  std::string powers = "1";
  // ^ groups from the right, so the 10000 operators stay pending until the last operand is read.
  for (int i = 0; i < 10000; ++i) powers += "^1";
  EXPECT_EQ(evaluate(powers, {}).value(), 1.0);
}

// Called directly, apply_func checks the exact argument count and says "expects"; the same
// shortage inside an expression is reported as "missing arguments".
TEST(Expression, ApplyFuncChecksItsArguments) {
  const double one[] = {4.0};
  const double two[] = {2.0, 3.0};
  EXPECT_EQ(apply_func("sqrt", one).value(), 2.0);
  EXPECT_EQ(apply_func("pow", two).value(), 8.0);
  EXPECT_EQ(apply_func("sqrt", two).error(), "`sqrt` expects 1 argument");
  EXPECT_EQ(apply_func("exp", {}).error(), "`exp` expects 1 argument");
  EXPECT_EQ(apply_func("min", one).error(), "`min` expects 2 arguments");
  EXPECT_EQ(apply_func("max", one).error(), "`max` expects 2 arguments");
  EXPECT_EQ(apply_func("pow", one).error(), "`pow` expects 2 arguments");
  EXPECT_EQ(apply_func("foo", one).error(), "unknown function `foo`");
}

}  // namespace expression_test
}  // namespace keld::expr
