/*
 * Splits expression text into tokens for the parser and for re-printing. `tokenize` looks at the
 * current character, takes the longest piece that can belong to one token and stops with an error
 * text at the first piece it cannot use. White space is recognised by code point, which needs the
 * UTF-8 decoder, while operators, digits and plain names are matched as single ASCII bytes. Number
 * literals are gathered loosely first and then checked and converted by `parse_number`.
 */
#include "functions/expr/tokenizer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <numbers>
#include <system_error>

#include <fmt/format.h>

namespace keld::expr {

namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the text, at least 1
};

constexpr char32_t replacement_character = 0xFFFD;

// The code point that starts at `pos`; a byte sequence that is not UTF-8
// gives U+FFFD over one byte, so that scanning always moves on.
CodePoint decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  // The high bits of the lead byte give the length, and its low bits start the value. For C2 A0
  // that is 2, then 2 * 64 + 32 = 0xA0, the no-break space.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {replacement_character, 1};
  }
  // Keeps the loop below from reading past the end when the text stops inside a sequence.
  if (pos + length > text.size()) return {replacement_character, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    // Just the lead byte is consumed, so the byte that broke the sequence is decoded afresh on the
    // next step.
    if ((next & 0xC0) != 0x80) return {replacement_character, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

// Plain ASCII ranges keep the result independent of the C locale and accept bytes above 0x7F,
// which may be negative as `char`.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool starts_identifier(char c) { return is_letter(c) || c == '_'; }
bool continues_identifier(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The position of the first character at or after `pos` that is not white space.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const CodePoint c = decode(text, pos);
    if (!is_white_space(c.value)) break;
    pos += c.length;
  }
  return pos;
}

// Whether a literal that overflows or underflows is at least 1 in magnitude:
// the power of ten of its first significant digit plus its exponent (kept
// within ±10^9, far beyond any double) is not negative.
bool magnitude_at_least_one(std::string_view literal) {
  const std::size_t e = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      // Digits beyond the limit are skipped, so a very long exponent cannot overflow the integer.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Without a point, `find` gives npos and the minimum puts the point at the end of the mantissa.
  // For 1e999 the power is 0 and the sum 999, so the literal is large; for 0.001e-400 it is -3 and
  // the sum -403, so it is small.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const long long power = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  return power + exponent >= 0;
}

// The value of a decimal literal (digits with an optional point and
// fraction, an optional exponent with optional sign), or nothing when the
// whole text is not one. A literal beyond the range of doubles rounds to
// infinity or zero, as IEEE conversion does.
std::expected<double, std::string> parse_number(std::string_view literal) {
  const auto bad = [&] { return std::unexpected(fmt::format("bad number '{}'", literal)); };
  std::size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass but a lone point does not.
  std::size_t digits = 0;
  while (i < literal.size() && is_digit(literal[i])) ++i, ++digits;
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    while (i < literal.size() && is_digit(literal[i])) ++i, ++digits;
  }
  if (digits == 0) return bad();
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < literal.size() && is_digit(literal[i])) ++i;
    if (i == exponent_start) return bad();
  }
  // Catches leftovers that `tokenize` gathered into the same piece, such as the second point of
  // 1.2.3.
  if (i != literal.size()) return bad();

  double value = 0.0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // `from_chars` leaves `value` untouched here and does not say whether the literal was too large
  // or too small, so the text itself has to decide.
  if (ec == std::errc::result_out_of_range) {
    return magnitude_at_least_one(literal) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc{} || end != literal.data() + literal.size()) return bad();
  return value;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Scans forward because code points are decoded from their lead byte; `end` remembers where the
// last visible one stopped. Blank text gives an empty view. The result points into `text` and must
// not outlive it.
std::string_view trim_white_space(std::string_view text) {
  const std::size_t begin = skip_white_space(text, 0);
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const CodePoint c = decode(text, pos);
    pos += c.length;
    if (!is_white_space(c.value)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    const CodePoint point = decode(text, pos);
    if (is_white_space(point.value)) {
      pos += point.length;
    } else if (is_digit(c) || (c == '.' && pos + 1 < text.size() && is_digit(text[pos + 1]))) {
      const std::size_t start = pos;
      // A sign belongs to the number only right after an e, so 2e-3 is one token and 2-3 stops
      // before the minus. Malformed pieces such as "2e" are taken whole and rejected below.
      while (pos < text.size()) {
        const char d = text[pos];
        const bool exponent_sign =
            (d == '+' || d == '-') && pos > start && (text[pos - 1] == 'e' || text[pos - 1] == 'E');
        if (!(is_digit(d) || d == '.' || d == 'e' || d == 'E' || exponent_sign)) break;
        ++pos;
      }
      const auto value = parse_number(text.substr(start, pos - start));
      if (!value) return std::unexpected(value.error());
      tokens.push_back({.kind = TokenKind::Number, .number = *value});
    } else if (c == '{' && pos + 1 < text.size() && text[pos + 1] == '{') {
      const std::size_t close = text.find("}}", pos + 2);
      if (close == std::string_view::npos) return std::unexpected(std::string("unterminated '{{' in expression"));
      // Braces admit names that the plain form cannot spell, with spaces for example. They also
      // bypass the tests for calls and pi, so {{pi}} is a variable.
      tokens.push_back({.kind = TokenKind::Ident, .text = std::string(trim_white_space(text.substr(pos + 2, close - pos - 2)))});
      pos = close + 2;
    } else if (starts_identifier(c)) {
      const std::size_t start = pos;
      while (pos < text.size() && continues_identifier(text[pos])) ++pos;
      const std::string_view name = text.substr(start, pos - start);
      // Looks past white space without moving `pos`, so "sqrt (4)" is a call as well. Any plain
      // name before a parenthesis becomes a function; whether it exists is decided later.
      const std::size_t next = skip_white_space(text, pos);
      if (next < text.size() && text[next] == '(') {
        // Function names are lower-cased to match the function table, so SQRT(4) works, while
        // variables keep their case.
        std::string lower(name);
        for (char& ch : lower) ch = to_lower(ch);
        tokens.push_back({.kind = TokenKind::Func, .text = std::move(lower)});
      } else if (name.size() == 2 && to_lower(name[0]) == 'p' && to_lower(name[1]) == 'i') {
        // Accepts pi in any case, but only after the call test, so "pi(" is taken as a function.
        tokens.push_back({.kind = TokenKind::Number, .number = std::numbers::pi});
      } else {
        tokens.push_back({.kind = TokenKind::Ident, .text = std::string(name)});
      }
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
      tokens.push_back({.kind = TokenKind::Op, .op = c});
      ++pos;
    } else if (c == '(') {
      tokens.push_back({.kind = TokenKind::LParen});
      ++pos;
    } else if (c == ')') {
      tokens.push_back({.kind = TokenKind::RParen});
      ++pos;
    } else if (c == ',') {
      tokens.push_back({.kind = TokenKind::Comma});
      ++pos;
    } else {
      // A genuine U+FFFD in the text takes three bytes, so a length of 1 marks a broken sequence.
      // Showing the replacement character instead of the raw byte keeps the message valid UTF-8.
      const bool invalid_utf8 = point.value == replacement_character && point.length == 1;
      const std::string_view shown = invalid_utf8 ? std::string_view("\xEF\xBF\xBD") : text.substr(pos, point.length);
      return std::unexpected(fmt::format("unexpected character '{}' in expression", shown));
    }
  }
  // Blank text gives an empty list, not an error; `compile` turns that into a fault.
  return tokens;
}

}  // namespace keld::expr
