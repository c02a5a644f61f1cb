#include "base/number_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace keld::base {

namespace {

// The spellings of the values that have no digits. NaN carries no sign in
// messages, whatever its bit pattern.
const char* non_finite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

}  // namespace

std::string shortest(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  if (v == 0.0) return std::signbit(v) ? "-0" : "0";

  // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07"; the
  // digits are then laid out positionally so no exponent ever shows.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN";  // cannot happen: 32 bytes fit any double
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));

  const bool negative = sci.front() == '-';
  const std::size_t e_pos = sci.find('e');
  const std::string_view mantissa = sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0));
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);  // from_chars takes no '+'
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string digits;
  digits.reserve(mantissa.size());
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  const long n = static_cast<long>(digits.size());
  const long point = exponent + 1L;  // digits before the decimal point

  std::string out;
  out.reserve(static_cast<std::size_t>(n + std::labs(point) + 3));
  if (negative) out.push_back('-');
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return non_finite(v);
  if (decimals < 0) decimals = 0;

  // Sign, up to 309 integer digits, the point and the decimals.
  std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
  auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), v,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "NaN";  // cannot happen: the buffer fits any double
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string debug(double v) {
  if (!std::isfinite(v)) return shortest(v);
  const double a = std::abs(v);
  if (v != 0.0 && (a < 1e-4 || a >= 1e16)) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) return shortest(v);
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e_pos = sci.find('e');
    std::string out(sci.substr(0, e_pos));
    out += 'e';
    std::string_view exp = sci.substr(e_pos + 1);
    if (exp.front() == '-') {
      out += '-';
      exp.remove_prefix(1);
    } else if (exp.front() == '+') {
      exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += exp;
    return out;
  }
  std::string out = shortest(v);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string debug(const std::array<double, 3>& v) {
  return "[" + debug(v[0]) + ", " + debug(v[1]) + ", " + debug(v[2]) + "]";
}


std::string exponent(double v, int decimals) {
  if (!std::isfinite(v)) return shortest(v);
  const std::string s = fmt::format("{:.{}e}", v, decimals < 0 ? 0 : decimals);
  const std::size_t e = s.find('e');
  const int power = std::stoi(s.substr(e + 1));
  return fmt::format("{}e{}", s.substr(0, e), power);
}

}  // namespace keld::base
