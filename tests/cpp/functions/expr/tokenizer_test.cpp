/*
 * Checks how expression text is split into a flat list of tokens, and the white space helpers.
 * Tokens are compared with lists built by the small factories below, and failures by their exact
 * message. Splitting judges only the characters and literals: unbalanced parentheses or two
 * operands in a row still give tokens.
 */
#include "functions/expr/tokenizer.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keld::expr {
namespace tokenizer_test {

// These factories set only the fields that belong to the kind; the rest keep the defaults of
// Token.
Token number(double v) { return {.kind = TokenKind::Number, .number = v}; }
Token ident(std::string name) { return {.kind = TokenKind::Ident, .text = std::move(name)}; }
Token func(std::string name) { return {.kind = TokenKind::Func, .text = std::move(name)}; }
Token op(char c) { return {.kind = TokenKind::Op, .op = c}; }
Token lparen() { return {.kind = TokenKind::LParen}; }
Token rparen() { return {.kind = TokenKind::RParen}; }
Token comma() { return {.kind = TokenKind::Comma}; }

// An identifier followed by '(' becomes a function, even with a space between as in "SQRT (x)",
// and this is decided before pi is turned into a number. Names in {{ }} are trimmed at the ends,
// keep inner spaces and never become pi or a function.
TEST(Tokenizer, TokensOfEachKind) {
  const struct {
    const char* text;
    std::vector<Token> tokens;
  } cases[] = {
      {"SQRT (x)+ {{ N Ed }}*2.5e-3, Pi",
       {func("sqrt"), lparen(), ident("x"), rparen(), op('+'), ident("N Ed"), op('*'), number(2.5e-3), comma(),
        number(std::numbers::pi)}},
      // Function names are lower-cased, variable names kept as written.
      {"Max(fy_2, A1)", {func("max"), lparen(), ident("fy_2"), comma(), ident("A1"), rparen()}},
      {"a-b/c^d", {ident("a"), op('-'), ident("b"), op('/'), ident("c"), op('^'), ident("d")}},
      // pi only as a whole two-letter identifier, and not before '('.
      {"pi2 pI pi(", {ident("pi2"), number(std::numbers::pi), func("pi"), lparen()}},
      // A placeholder names anything, pi and operators included; an empty one names "".
      {"{{pi}} {{a+b}}{{}}", {ident("pi"), ident("a+b"), ident("")}},
      // No implicit multiplication: two tokens.
      {"2x", {number(2.0), ident("x")}},
      {"1. .5 2e3 1.5E-3 1e+2 007", {number(1.0), number(0.5), number(2000.0), number(1.5e-3), number(100.0), number(7.0)}},
      // Unicode white space separates tokens: tab, no-break space, en quad, ideographic space, NEL.
      {"1\t2\u00A03\u20004\u30005\u00856", {number(1), number(2), number(3), number(4), number(5), number(6)}},
      {"", {}},
      {" \u2028 ", {}},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenize(c.text);
    ASSERT_TRUE(tokens.has_value()) << c.text << ": " << tokens.error();
    EXPECT_EQ(*tokens, c.tokens) << c.text;
  }
}

// Overflow gives infinity and underflow gives zero; neither is an error.
TEST(Tokenizer, LiteralsBeyondTheRangeOfDoubles) {
  const auto big = tokenize("1e999");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ((*big)[0].number, INFINITY);
  // About 1e395 after the exponent is applied, still far above the largest double, near 1.8e308.
  const auto big_mantissa = tokenize(std::string(400, '9') + "e-5");
  ASSERT_TRUE(big_mantissa.has_value());
  EXPECT_EQ((*big_mantissa)[0].number, INFINITY);
  // The value is 1e-401 * 1e10 = 1e-391, below the smallest subnormal double, so it becomes zero.
  const auto tiny = tokenize("0." + std::string(400, '0') + "1e10");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ((*tiny)[0].number, 0.0);
}

// A number takes its digits, dots, an e and an optional sign before it is judged, so the message
// quotes all of that: 3exp is reported as 3e. A placeholder ends at the first }}, which leaves the
// third brace of {{a}}} as a stray character.
TEST(Tokenizer, Errors) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"1.2.3", "bad number '1.2.3'"},
      {"1e", "bad number '1e'"},
      {"3exp", "bad number '3e'"},
      {"2*1e+", "bad number '1e+'"},
      {"1E-x", "bad number '1E-'"},
      {"{{x", "unterminated '{{' in expression"},
      {"a + {{x}", "unterminated '{{' in expression"},
      {"x}", "unexpected character '}' in expression"},
      {"{{a}}}", "unexpected character '}' in expression"},
      {"{x}", "unexpected character '{' in expression"},
      {"a. b", "unexpected character '.' in expression"},
      {"5 % 2", "unexpected character '%' in expression"},
      {"a = 1", "unexpected character '=' in expression"},
      {"\"a\"", "unexpected character '\"' in expression"},
      {"a[1]", "unexpected character '[' in expression"},
      {"\u03c3 + 1", "unexpected character '\u03c3' in expression"},
      // A byte that is not UTF-8 is shown as the replacement character.
      {"1 + \xff", "unexpected character '\uFFFD' in expression"},
      {"\xe2\x82", "unexpected character '\uFFFD' in expression"},
      // The first error wins.
      {"1.2.3 %", "bad number '1.2.3'"},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenize(c.text);
    ASSERT_FALSE(tokens.has_value()) << c.text;
    EXPECT_EQ(tokens.error(), c.message) << c.text;
  }
}

// Only the ends are trimmed; the space inside "a b" stays. White space is recognized by code
// point, so a multi-byte letter must come through whole.
TEST(Tokenizer, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("\u03c3"), "\u03c3");
  EXPECT_TRUE(is_white_space(U'\u205F'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero width space is not White_Space
}

}  // namespace tokenizer_test
}  // namespace keld::expr
