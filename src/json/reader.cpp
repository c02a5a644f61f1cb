/*
 * Reads JSON text front to back through one cursor, p_, which the methods share and advance as
 * they accept characters. Each reading method returns false on failure, and the first failure is
 * kept with its line and column, so callers can simply pass false upwards. Containers are read in
 * a fixed order: open_array or open_object, then next_element or next_key before each entry, then
 * end_array or end_object. The skipping methods walk the same text without building values.
 * Messages name both what was found and what was expected.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "json/number.h"

namespace keld::json {

namespace {

constexpr std::uint64_t kU64Max = ~std::uint64_t{0};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit, which decode_hex4 turns into an error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte carries the length mark and the top bits, and each following byte carries six more
// bits. U+20AC takes three bytes: 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, that is E2 82 AC. Surrogates
// are not looked for here; parse_escape rejects or combines them first.
void push_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence starting at s[i]; returns the code point and
// advances i. Invalid bytes are taken one at a time as themselves.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 110 means two bytes, 1110 three and 11110
  // four. Anything else counts as one byte.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text falls back to one byte, which keeps the loop below
  // within s.
  if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace

// Quotes the text for a message, escaping what would be invisible or ambiguous in it.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const std::uint32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", cp);
        } else {
          // The original bytes are copied rather than encoded again from cp, so the text keeps its
          // exact bytes.
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

// kind says which of u, i and f holds the value; only that one is read.
std::string Number::describe() const {
  switch (kind) {
    case Kind::U64: return fmt::format("integer `{}`", u);
    case Kind::I64: return fmt::format("integer `{}`", i);
    case Kind::F64: return fmt::format("floating point `{}`", f64_to_string(f));
  }
  return {};
}

// ---- failures -------------------------------------------------------------

bool Reader::fail_at(std::size_t index, std::string description) {
  // Only the first failure counts. Later ones, raised while callers unwind, must not replace the
  // message closest to the cause, and the scan for the line below runs at most once.
  if (failed_) return false;
  failed_ = true;
  // An index past the end is pulled back to the end, so the view below stays within the text.
  index = std::min(index, static_cast<std::size_t>(end_ - begin_));
  const std::string_view before(begin_, index);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (before[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  error_ = Error{std::move(description), line, index - line_start};
  return false;
}

// Scalars are consumed in full so that the message can name them; a malformed one reports its own
// syntax error instead. An array or object is named by its bracket alone and stays unread. The
// result is false on every path, so callers can return it directly.
bool Reader::invalid_type(std::string_view expecting) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      bump();
      if (!expect_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      bump();
      if (!expect_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      bump();
      if (!expect_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      bump();
      std::string s;
      if (!parse_string_into(s)) return false;
      found = describe_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        found = n.describe();
        break;
      }
      return fail_peek("expected value");
    }
  }
  return fail_here(fmt::format("invalid type: {}, expected {}", found, expecting));
}

bool Reader::invalid_value(std::string_view found, std::string_view expecting) {
  return fail_here(fmt::format("invalid value: {}, expected {}", found, expecting));
}

bool Reader::invalid_length(std::size_t length, std::string_view expecting) {
  return fail_here(fmt::format("invalid length {}, expected {}", length, expecting));
}

// ---- scalars --------------------------------------------------------------

bool Reader::expect_ident(std::string_view rest) {
  for (const char want : rest) {
    if (p_ == end_) return fail_here("EOF while parsing a value");
    const char got = *p_++;
    if (got != want) return fail_here("expected ident");
  }
  return true;
}

// The return value tells only whether reading succeeded; is_null carries the answer. Anything
// other than null stays unconsumed, ready for the reader of the actual value.
bool Reader::read_null(bool& is_null) {
  const int c = peek_ws();
  if (c == 'n') {
    bump();
    if (!expect_ident("ull")) return false;
    is_null = true;
  } else {
    is_null = false;
  }
  return true;
}

bool Reader::read_bool(bool& out) {
  const int c = peek_ws();
  if (c == 't') {
    bump();
    // Set before the rest of the word is checked, so out means something only when the call
    // returns true.
    out = true;
    return expect_ident("rue");
  }
  if (c == 'f') {
    bump();
    out = false;
    return expect_ident("alse");
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type("a boolean");
}

// Accepts integers from 0 to max. A number with a point or exponent is refused as the wrong type
// even when integral, such as 1.0, while a negative integer or one above max is refused as a bad
// value. -0 is kept as a float by scan_number and so fails by type.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expecting);
  Number n;
  if (!parse_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::U64:
      // With a max of 4294967295, the text 4294967296 parses as U64 and is refused here. The
      // number is already consumed by then. out is written only on success.
      if (n.u > max) return invalid_value(n.describe(), expecting);
      out = n.u;
      return true;
    case Number::Kind::I64: return invalid_value(n.describe(), expecting);
    case Number::Kind::F64:
      return fail_here(fmt::format("invalid type: {}, expected {}", n.describe(), expecting));
  }
  return false;
}

// Integers are accepted too and converted. null is read as NaN only if the caller asks for it;
// otherwise it is a type error like any other non-number.
bool Reader::read_f64(double& out, bool null_is_nan) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c == '-' || is_digit(c)) {
    Number n;
    if (!parse_number(n)) return false;
    out = n.as_f64();
    return true;
  }
  if (null_is_nan && c == 'n') {
    bump();
    out = std::nan("");
    return expect_ident("ull");
  }
  return invalid_type("f64");
}

bool Reader::read_string(std::string& out) {
  const int c = peek_ws();
  if (c == '"') {
    bump();
    // parse_string_into appends, so old content must be cleared first.
    out.clear();
    return parse_string_into(out);
  }
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type("a string");
}

bool Reader::parse_number(Number& out) { return scan_number(false, &out); }

// Numbers: the grammar of JSON, checked as the text is consumed, so that a
// malformed number is reported at the character that breaks it. Integers are
// kept exactly while they fit 64 bits; everything else is converted once from
// the whole lexeme with correct rounding. A skipped value is only checked,
// never converted (no range error for a number nobody reads).
bool Reader::scan_number(bool skipping, Number* out) {
  // Marks the start of the lexeme, sign included, for the conversion at the end. The callers here
  // have already seen a minus or a digit, so the first read of *p_ is within the text.
  const char* const start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  // First digit.
  if (p_ == end_) {
    return skipping ? fail_here("invalid number") : fail_here("EOF while parsing a value");
  }
  const char first = *p_++;
  if (!is_digit(first)) return fail_here("invalid number");

  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  bool overflow = false;
  if (first == '0') {
    // A leading zero must stand alone before the point or exponent, so "01" is malformed.
    if (p_ < end_ && is_digit(*p_)) return fail_peek("invalid number");
  } else {
    while (p_ < end_ && is_digit(*p_)) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      // Tests whether the next step would pass the 64-bit limit without computing it. After
      // 1844674407370955161, a digit 5 still fits, since (max - 5) / 10 equals the significand,
      // but a digit 6 does not. Once set, overflow stays set and the remaining digits are only
      // consumed.
      if (!overflow && significand > (kU64Max - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++p_;
    }
  }

  // An integer too long for 64 bits is handled as a float, converted from its text rather than
  // from the partial significand.
  bool is_float = overflow;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) {
      return skipping ? fail_peek("invalid number") : fail_peek("EOF while parsing a value");
    }
    if (!is_digit(*p_)) return fail_peek("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) {
      return skipping ? fail_here("invalid number") : fail_here("EOF while parsing a value");
    }
    if (!is_digit(*p_++)) return fail_here("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  // From here on out is written, and a skipping caller passes none.
  if (skipping) return true;

  if (!is_float) {
    if (!negative) {
      out->kind = Number::Kind::U64;
      out->u = significand;
      return true;
    }
    // -0 and magnitudes beyond the signed range become floats.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out->kind = Number::Kind::I64;
      // The magnitude 2^63 does not fit a signed 64-bit integer before negation, so its negative
      // is given directly.
      out->i = significand == (std::uint64_t{1} << 63)
                   ? INT64_MIN
                   : -static_cast<std::int64_t>(significand);
      return true;
    }
    // Reached by -0, whose sign only a float can keep, and by integers below -2^63.
    out->kind = Number::Kind::F64;
    out->f = -static_cast<double>(significand);
    return true;
  }

  double value = 0.0;
  // The grammar has been checked above, so the conversion can fail only by range. std::from_chars
  // ignores the locale and accepts the leading minus.
  const auto res = std::from_chars(start, p_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large overflows; too small underflows to zero. Tell them apart by
    // the decimal exponent of the first significant digit.
    const char* q = start + (negative ? 1 : 0);
    // Counts the zeros between the point and the first nonzero digit, as a negative number.
    // leading counts the integer digits after the first nonzero one, or is -1 if that digit stands
    // after the point.
    long exponent10 = 0;
    bool seen_nonzero = false;
    bool after_point = false;
    long leading = 0;
    for (; q < p_ && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        after_point = true;
        continue;
      }
      if (!seen_nonzero) {
        if (*q != '0') {
          seen_nonzero = true;
          leading = after_point ? -1 : 0;
        } else if (after_point) {
          --exponent10;
        }
      } else if (!after_point) {
        ++leading;
      }
    }
    long e = 0;
    if (q < p_) {
      ++q;
      bool eneg = false;
      if (*q == '+' || *q == '-') eneg = *q++ == '-';
      // The cap keeps a very long exponent from overflowing e.
      for (; q < p_; ++q) e = std::min<long>(e * 10 + (*q - '0'), 100000);
      if (eneg) e = -e;
    }
    // 123.4e400 gives 0 + 2 + 400 = 402 and is refused as too large. 0.001e-400 gives -2 - 1 - 400
    // = -403 and becomes zero.
    const long magnitude = exponent10 + leading + e;
    if (seen_nonzero && magnitude > 0) return fail_here("number out of range");
    // The sign survives underflow, so a tiny negative number becomes -0.0.
    value = negative ? -0.0 : 0.0;
  } else if (std::isinf(value)) {
    return fail_here("number out of range");
  }
  out->kind = Number::Kind::F64;
  out->f = value;
  return true;
}

// ---- strings --------------------------------------------------------------

bool Reader::decode_hex4(std::uint16_t& out) {
  // With fewer than four characters left, the cursor moves to the end so that the error is placed
  // there.
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail_here("EOF while parsing a string");
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(p_[k]);
    if (h < 0) ok = false;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  // All four characters are consumed even when one is bad, so the error stands after the whole
  // group. out is left untouched in that case.
  p_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Called with the cursor just after the backslash; appends the decoded character to out.
bool Reader::parse_escape(std::string& out) {
  if (p_ == end_) return fail_here("EOF while parsing a string");
  const char c = *p_++;
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint16_t n = 0;
  if (!decode_hex4(n)) return false;
  // A trailing surrogate may come only as the second half of a pair.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(n, out);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (p_ == end_) return fail_here("EOF while parsing a string");
  if (*p_++ != '\\') return fail_here("unexpected end of hex escape");
  if (p_ == end_) return fail_here("EOF while parsing a string");
  if (*p_++ != 'u') return fail_here("unexpected end of hex escape");
  std::uint16_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Each half carries ten bits, offset by 0x10000. D83D DE00 gives 0x3D << 10 = 0xF400, plus
  // 0x200, plus 0x10000, which is U+1F600.
  const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
  push_utf8(cp, out);
  return true;
}

// Called with the cursor after the opening quote; on success it stands after the closing one. Text
// is appended to out, which parse_key relies on to continue a key it has partly copied.
bool Reader::parse_string_into(std::string& out) {
  for (;;) {
    const char* run = p_;
    while (p_ < end_) {
      // The unsigned cast matters: where char is signed, the bytes of non-ASCII text would be
      // negative and count as control characters.
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p_;
    }
    // Plain stretches are copied in one go; only escapes are handled singly.
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const char c = *p_++;
    if (c == '"') return true;
    if (c == '\\') {
      if (!parse_escape(out)) return false;
      continue;
    }
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::skip_string() {
  for (;;) {
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p_;
    }
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a string");
    switch (*p_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint16_t ignored = 0;
        if (!decode_hex4(ignored)) return false;
        break;
      }
      default: return fail_here("invalid escape");
    }
  }
}

// A key without escapes is returned as a view into the input. Otherwise it points into scratch_,
// which a later key with escapes overwrites, so callers must use or copy it before reading on.
bool Reader::parse_key(std::string_view& key) {
  // The reader stands at the opening quote (next_key checked it).
  ++p_;
  const char* run = p_;
  while (p_ < end_) {
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      key = std::string_view(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      return true;
    }
    if (c == '\\' || c < 0x20) break;
    ++p_;
  }
  // Reached at an escape, a control character or the end. The part read so far is kept, and
  // parse_string_into decodes the rest or reports the error.
  scratch_.assign(run, static_cast<std::size_t>(p_ - run));
  if (!parse_string_into(scratch_)) return false;
  key = scratch_;
  return true;
}

// ---- containers -----------------------------------------------------------

bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  ++p_;
  return true;
}

bool Reader::open_array(std::string_view expecting) {
  const int c = peek_ws();
  if (c == '[') return enter();
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type(expecting);
}

bool Reader::open_object(std::string_view expecting) {
  const int c = peek_ws();
  if (c == '{') return enter();
  if (c < 0) return fail_peek("EOF while parsing a value");
  return invalid_type(expecting);
}

// first must start as true and is cleared here. The closing bracket is left in place for
// end_array. In "[1,2]" the first call stops at 1, the second consumes the comma and stops at 2,
// and the third sets more to false.
bool Reader::next_element(bool& more, bool& first) {
  int c = peek_ws();
  if (c == ']') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return fail_peek("expected `,` or `]`");
    first = false;
  } else {
    return fail_peek("EOF while parsing a list");
  }
  if (c == ']') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  more = true;
  return true;
}

bool Reader::end_array() {
  const int c = peek_ws();
  if (c == ']') {
    ++p_;
    leave();
    return true;
  }
  // Reached when a caller stops before the array is exhausted. After two elements, "[1,2,3]" has
  // trailing characters and "[1,2,]" a trailing comma.
  if (c == ',') {
    ++p_;
    return peek_ws() == ']' ? fail_peek("trailing comma") : fail_peek("trailing characters");
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

// Works like next_element, but stops at the opening quote of the key. The caller must then read
// the key, the colon and the value before calling again.
bool Reader::next_key(bool& more, bool& first) {
  int c = peek_ws();
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return fail_peek("expected `,` or `}`");
    first = false;
  } else {
    return fail_peek("EOF while parsing an object");
  }
  if (c == '"') {
    more = true;
    return true;
  }
  if (c == '}') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool Reader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool Reader::end_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++p_;
    leave();
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

// Skipping keeps its own stack of open brackets (at most 127 deep by the
// nesting limit) instead of recursing.
bool Reader::skip_value() {
  // Holds the opening bracket of each container still open, which decides the separators and the
  // closing bracket accepted after a value.
  char stack[128];
  int depth = 0;
  // Each pass takes one value or opens one container. In [1,{"a":[]}] the outer array, the object
  // and the inner array are opened in turn; the inner one closes at once, and the loop below
  // closes the other two.
  for (;;) {
    // A value.
    int c = peek_ws();
    switch (c) {
      case -1: return fail_peek("EOF while parsing a value");
      case 'n': bump(); if (!expect_ident("ull")) return false; break;
      case 't': bump(); if (!expect_ident("rue")) return false; break;
      case 'f': bump(); if (!expect_ident("alse")) return false; break;
      case '"': bump(); if (!skip_string()) return false; break;
      case '[':
      case '{': {
        if (!enter()) return false;
        // enter comes first, so its depth limit is applied before the index grows.
        stack[depth++] = static_cast<char>(c);
        const int next = peek_ws();
        if (c == '[') {
          if (next == ']') {
            bump();
            leave();
            --depth;
            // Leaves only the switch, so an empty container goes on as a finished value.
            break;
          }
          if (next < 0) return fail_peek("EOF while parsing a list");
          continue;  // first element
        }
        if (next == '}') {
          bump();
          leave();
          --depth;
          break;
        }
        if (next < 0) return fail_peek("EOF while parsing an object");
        if (next != '"') return fail_peek("key must be a string");
        bump();
        if (!skip_string() || !parse_colon()) return false;
        continue;  // first member's value
      }
      default:
        if (c == '-' || is_digit(c)) {
          if (!scan_number(true, nullptr)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // After a value: close finished containers, or move to the next one.
    for (;;) {
      // The outermost value is complete. Whitespace after it stays unread.
      if (depth == 0) return true;
      const char open = stack[depth - 1];
      c = peek_ws();
      if (c == ',') {
        bump();
        c = peek_ws();
        if (open == '[') {
          if (c == ']') return fail_peek("trailing comma");
          if (c < 0) return fail_peek("EOF while parsing a value");
          break;  // next element
        }
        if (c == '}') return fail_peek("trailing comma");
        if (c < 0) return fail_peek("EOF while parsing a value");
        if (c != '"') return fail_peek("key must be a string");
        bump();
        if (!skip_string() || !parse_colon()) return false;
        break;  // next member's value
      }
      if ((open == '[' && c == ']') || (open == '{' && c == '}')) {
        bump();
        leave();
        --depth;
        // A closed container is itself a finished value of its parent, so the same checks run
        // again one level up.
        continue;
      }
      if (c < 0) return fail_peek(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      return fail_peek(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
    }
  }
}

}  // namespace keld::json
