/*
 * Builds the text form of a float from the output of std::to_chars. The scientific form is split
 * into sign, bare digits and decimal exponent, which are then laid out again in fixed or exponent
 * notation. No terminator is written, so callers go by the returned length.
 */
#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace keld::json {

std::size_t format_f64(double v, char* buf) {
  // Shortest round-trip digits, in scientific form: "-d.ddde±xx".
  char sci[kMaxF64Chars];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* s = sci;
  const char* const send = res.ptr;

  char* out = buf;
  if (*s == '-') *out++ = *s++;

  char digits[20];
  int n = 0;
  while (s < send && *s != 'e') {
    if (*s != '.') digits[n++] = *s;
    ++s;
  }
  int exp = 0;
  if (s < send) {
    ++s;  // 'e'
    const bool neg = *s == '-';
    ++s;  // sign, then two or three digits
    for (; s < send; ++s) exp = 10 * exp + (*s - '0');
    if (neg) exp = -exp;
  }

  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const int int_digits = exp + 1;
      // 1200.0 has digits 12 and exponent 3: two zeros pad it to four integer digits, then ".0"
      // follows.
      if (n <= int_digits) {
        std::memcpy(out, digits, static_cast<std::size_t>(n));
        out += n;
        for (int k = n; k < int_digits; ++k) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
      } else {
        // 1234.5 has five digits and exponent 3, so the point goes after the fourth.
        std::memcpy(out, digits, static_cast<std::size_t>(int_digits));
        out += int_digits;
        *out++ = '.';
        std::memcpy(out, digits + int_digits, static_cast<std::size_t>(n - int_digits));
        out += n - int_digits;
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      // 0.00012 has exponent -4 and takes three zeros after the point.
      for (int k = 0; k < -exp - 1; ++k) *out++ = '0';
      std::memcpy(out, digits, static_cast<std::size_t>(n));
      out += n;
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    out = std::to_chars(out, buf + kMaxF64Chars, exp < 0 ? -exp : exp).ptr;
  }
  return static_cast<std::size_t>(out - buf);
}

std::string f64_to_string(double v) {
  // Non-finite values are answered here because format_f64 can only take digits apart.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[kMaxF64Chars];
  return std::string(buf, format_f64(v, buf));
}

}  // namespace keld::json
