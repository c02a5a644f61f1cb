#pragma once
// Pull reader of JSON text.
//
// The reader walks the text once, front to back, and never builds a tree: the
// record codecs (json/record.h) ask it for the next token they expect. Every
// failure is kept as the first `Error` (description and position) and the
// call returns false; callers stop at the first false and pass it up.
//
// Positions: the column counts the bytes of the line up to and including the
// character at which the reader stood. Two conventions are used, as the
// failure asks: `fail_here` stands on the last consumed character (an error
// about something already read), `fail_peek` on the next, unconsumed one (an
// error about the character found).
//
// Nesting of arrays and objects is limited to 127 levels, counted over skipped
// values too; nothing here recurses on the input's nesting, so a deep document
// cannot overflow the stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/error.h"

namespace keld::json {

// A JSON number as read: a non-negative integer, a negative integer, or any
// other number (fraction, exponent, or an integer too large for 64 bits).
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  [[nodiscard]] double as_f64() const {
    switch (kind) {
      case Kind::U64: return static_cast<double>(u);
      case Kind::I64: return static_cast<double>(i);
      case Kind::F64: return f;
    }
    return f;
  }
  // "integer `5`", "integer `-1`" or "floating point `2.5`".
  [[nodiscard]] std::string describe() const;
};

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // ---- state -------------------------------------------------------------
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }
  [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  [[nodiscard]] bool at_end() const { return p_ == end_; }

  // ---- failures (all return false) ---------------------------------------
  bool fail_at(std::size_t index, std::string description);
  bool fail_here(std::string description) { return fail_at(offset(), std::move(description)); }
  bool fail_peek(std::string description) {
    return fail_at(p_ < end_ ? offset() + 1 : offset(), std::move(description));
  }
  // The invalid-type error for the value that stands next: scalars are
  // consumed to be described ("null", "integer `1`", "string \"a\"" …),
  // arrays and objects are named ("sequence", "map") without being read. A
  // character that starts no value gives "expected value".
  bool invalid_type(std::string_view expecting);
  bool invalid_value(std::string_view found, std::string_view expecting);
  bool invalid_length(std::size_t length, std::string_view expecting);

  // ---- tokens ------------------------------------------------------------
  // Skips whitespace and returns the next byte, or -1 at the end of the text.
  int peek_ws() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++p_;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    return -1;
  }
  void bump() { ++p_; }
  // Consumes the rest of a word after its first letter ("ull", "rue", "alse").
  bool expect_ident(std::string_view rest);

  // ---- scalars -----------------------------------------------------------
  bool read_bool(bool& out);
  // An unsigned integer no larger than `max`; `expecting` names the type
  // ("u8", "u32", "usize").
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
  // Any JSON number. With `null_is_nan`, the word null reads as NaN.
  bool read_f64(double& out, bool null_is_nan = false);
  bool read_string(std::string& out);
  // Reads `null` when it stands next (`is_null` true) and otherwise leaves
  // the value for the caller (`is_null` false).
  bool read_null(bool& is_null);

  // A number starting at the next character (a minus sign or a digit).
  bool parse_number(Number& out);

  // Skips one whole value of any kind, within the nesting limit.
  bool skip_value();

  // ---- arrays and objects ------------------------------------------------
  // Consumes an opening bracket or brace (the caller has peeked it), counting
  // one level of nesting.
  bool enter();
  void leave() { ++remaining_depth_; }

  // Between elements: true in `more` when an element follows (the reader then
  // stands before it), false at the closing bracket (not consumed).
  bool next_element(bool& more, bool& first);
  // At the closing bracket after the elements a reader took: consumes it, or
  // fails for an element too many ("trailing characters") or "trailing comma".
  bool end_array();

  // Between members: true in `more` when a key follows (the reader stands at
  // its opening quote), false at the closing brace (not consumed).
  bool next_key(bool& more, bool& first);
  // Reads the key string; the view is valid until the next read.
  bool parse_key(std::string_view& key);
  bool parse_colon();
  // At the closing brace: consumes it.
  bool end_object();

  // Opens an array where a list is expected; anything else is the
  // invalid-type error with `expecting` ("a sequence").
  bool open_array(std::string_view expecting);
  // Opens an object where a map is expected; anything else is the
  // invalid-type error with `expecting` ("a map").
  bool open_object(std::string_view expecting);

 private:
  bool parse_string_into(std::string& out);  // after the opening quote
  bool skip_string();                        // after the opening quote
  bool parse_escape(std::string& out);
  bool decode_hex4(std::uint16_t& out);
  bool scan_number(bool skipping, Number* out);

  const char* begin_;
  const char* p_;
  const char* end_;
  int remaining_depth_ = 128;
  bool failed_ = false;
  Error error_;
  std::string scratch_;
};

// The description of a found text in messages: the word "string" and the text
// quoted with its special characters escaped.
std::string describe_string(std::string_view s);

}  // namespace keld::json
