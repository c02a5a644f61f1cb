// Reads arbitrary text as a check expression and as a report template.
// Nothing may crash; an expression that compiles must evaluate the same by
// slots and by names, and the same as the one-call evaluation.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "functions/expr/expression.h"
#include "functions/expr/rendering.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool same(const std::expected<double, std::string>& a, const std::expected<double, std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  return (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  keld::expr::Values values;
  keld::expr::Texts texts;
  if (const auto e = keld::expr::Expression::compile(text)) {
    std::vector<double> slots;
    for (std::size_t i = 0; i < e->variables().size(); ++i) {
      const double v = 1.5 + static_cast<double>(i);
      slots.push_back(v);
      values.emplace(e->variables()[i], v);
      texts.emplace(e->variables()[i], keld::expr::fmt_num(v));
    }
    const auto by_slot = e->evaluate(slots);
    if (!same(by_slot, e->evaluate(values))) fail("slots and names evaluate differently:", text);
    if (!same(by_slot, keld::expr::evaluate(text, values))) fail("compiled and one-call evaluation differ:", text);
    if (by_slot) (void)keld::expr::fmt_num(*by_slot);
  }
  (void)keld::expr::substitute(text, texts);
  (void)keld::expr::render_template(text, texts, values);
  return 0;
}
