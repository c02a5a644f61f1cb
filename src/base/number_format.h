#pragma once
// The forms in which messages print 64-bit floats. Every message goes through
// these helpers so that a number reads the same wherever it appears.
//
//   shortest(v)   the shortest decimal that reads back to v, never with an
//                 exponent: 1.0 -> "1", 1e-7 -> "0.0000001", -0.0 -> "-0"
//   fixed(v, n)   exactly n digits after the point, correctly rounded:
//                 fixed(2.0, 4) -> "2.0000"
//
// Non-finite values print as "NaN", "inf" and "-inf" in every form.
//
// From fmt: fmt::format("{}", Shortest{v}) and fmt::format("{}", Fixed{v, 4}).
// Width, fill and alignment specs apply to the resulting text.

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace keld::base {

[[nodiscard]] std::string shortest(double v);

// A negative count of decimals is taken as 0.
[[nodiscard]] std::string fixed(double v, int decimals);

// The debug form of a value: always with a decimal digit (0.0, 100.0,
// 0.001), in exponent form below 1e-4 and from 1e16 in magnitude (1e-5,
// 1.5e-7, 2.5e20); used where a message shows raw data such as curve points.
[[nodiscard]] std::string debug(double v);

// "[1.0, 0.0, 1e-5]": a 3-vector with every number in the debug form.
[[nodiscard]] std::string debug(const std::array<double, 3>& v);

// The exponent form with `decimals` digits after the point: mantissa, 'e',
// the exponent as a plain integer (exponent(123456.0, 4) -> "1.2346e5",
// -3e-7 -> "-3.0000e-7", 0 -> "0.0000e0").
[[nodiscard]] std::string exponent(double v, int decimals);

[[nodiscard]] inline std::string fixed4(double v) { return fixed(v, 4); }
[[nodiscard]] inline std::string fixed6(double v) { return fixed(v, 6); }

// Wrappers that select the form when a number is passed to fmt.
struct Shortest {
  double value;
};

struct Fixed {
  double value;
  int decimals;
};

}  // namespace keld::base

template <>
struct fmt::formatter<keld::base::Shortest> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const keld::base::Shortest& n, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<std::string_view>::format(keld::base::shortest(n.value), ctx);
  }
};

template <>
struct fmt::formatter<keld::base::Fixed> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const keld::base::Fixed& n, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<std::string_view>::format(keld::base::fixed(n.value, n.decimals), ctx);
  }
};
