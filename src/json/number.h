#pragma once
// The written form of a 64-bit float: the shortest decimal that reads back to
// the same value, in fixed notation for decimal exponents -5 to 15 (integral
// values keep ".0") and in exponent notation outside it ("1e+16", "1.5e-7").
// Values that are not finite have no JSON form; the writer puts `null`.

#include <cstddef>
#include <string>

namespace keld::json {

// Room for the longest written form: sign, 17 digits, point, "e-324".
inline constexpr std::size_t kMaxF64Chars = 32;

// Writes the form of a finite `v` into `buf` and returns its length.
std::size_t format_f64(double v, char* buf);

// The form as a string; "inf", "-inf" or "NaN" for values that are not finite
// (the texts used where a message describes such a value).
std::string f64_to_string(double v);

}  // namespace keld::json
