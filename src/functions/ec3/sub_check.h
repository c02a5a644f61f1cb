#pragma once
// One line of the steel member check: a demand against a resistance after
// one clause of EN 1993-1-1, as the calculation trace shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "functions/expr/rendering.h"

namespace keld::ec3 {

// A number of a substituted formula, trace note or message, in the trace's
// one number form.
[[nodiscard]] inline std::string fnum(double x) { return expr::fmt_num(x); }

// How much a stage of the check writes. The numbers are the same either way:
// `Numbers` leaves out the substituted formulas, units and notes, which cost
// far more than the arithmetic and are wanted only for the result that is
// kept (the governing combination's).
enum class Detail : std::uint8_t { Numbers, Trace };

struct Sub {
  // Demand and resistance in display units; both present or both absent.
  std::optional<std::pair<double, double>> demand_capacity;
  std::string_view label;    // static text, e.g. "Axial (6.2.3/4)"
  std::string_view formula;  // static text, symbolic, e.g. "N_Ed / (A·fy/γM0)"
  std::string substituted;   // the formula with the numbers filled in; empty for `Detail::Numbers`
  std::string unit;          // display unit of demand and resistance; empty when none (or `Detail::Numbers`)
  double utilization = 0.0;

  bool operator==(const Sub&) const = default;
};

}  // namespace keld::ec3
