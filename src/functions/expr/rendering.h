#pragma once
// Numbers and expressions as text for calculation traces and reports:
// the one number format (`fmt_num`), an expression re-printed with the
// values of its variables (`substitute`) and report templates with
// {{name}} and {{=formula}} placeholders (`render_template`). None of them
// fails: what cannot be filled stays as the user wrote it.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "functions/expr/expression.h"

namespace keld::expr {

// Display texts by variable name (a value with its unit, for example).
using Texts = std::map<std::string, std::string, std::less<>>;

// "0" for ±0; for 0.001 <= |x| < 1e6 four decimals, correctly rounded, with
// trailing zeros and point removed (1.5, 100, -0.0013); otherwise three
// decimals and a plain exponent (1.235e6, 9.990e-4, -2.500e-7); "NaN",
// "inf" and "-inf".
[[nodiscard]] std::string fmt_num(double x);

// The expression re-printed token by token, each variable replaced by its
// display text (its own name when it has none) and each number in
// `fmt_num` form: N/(A*fy) -> "12.5 /(0.0023 * 355)". A text that does not
// tokenize is returned unchanged.
[[nodiscard]] std::string substitute(std::string_view text, const Texts& texts);

// The template with each {{name}} replaced by its display text and each
// {{=formula}} by the formula's value (evaluated with `values`, written by
// `fmt_num`). A placeholder with an unknown name or a formula that fails is
// kept as written, and so is the rest of a template from an unclosed {{ on.
[[nodiscard]] std::string render_template(std::string_view tmpl, const Texts& texts, const Values& values);

}  // namespace keld::expr
