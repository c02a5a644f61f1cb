#pragma once
// The lexical units of the check expression language: numbers, variable
// names (bare identifiers or {{placeholders}}), function names, the five
// operators, parentheses and commas.
//
// The text is UTF-8. White space is any character with the Unicode
// White_Space property and separates tokens; any character the language does
// not know is an error, reported with the character itself (a byte that is
// not valid UTF-8 is reported as U+FFFD).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace keld::expr {

enum class TokenKind { Number, Ident, Func, Op, LParen, RParen, Comma };

struct Token {
  TokenKind kind = TokenKind::Number;
  double number = 0.0;  // Number
  std::string text;     // Ident: the name as written; Func: the name lower-cased
  char op = 0;          // Op: one of + - * / ^

  bool operator==(const Token&) const = default;
};

// The tokens of `text`, or the first error: "bad number '…'",
// "unterminated '{{' in expression" or "unexpected character '…' in
// expression". `pi` (any case, not followed by '(') is the number π.
[[nodiscard]] std::expected<std::vector<Token>, std::string> tokenize(std::string_view text);

// Whether the code point has the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// `text` without the white space at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace keld::expr
