#pragma once
// One line of the steel member check: a demand against a resistance after
// one clause of EN 1993-1-1, as the calculation trace shows it.

#include <optional>
#include <string>
#include <utility>

namespace keld::ec3 {

struct Sub {
  // Demand and resistance in display units; both present or both absent.
  std::optional<std::pair<double, double>> demand_capacity;
  std::string label;        // e.g. "Axial (6.2.3/4)"
  std::string formula;      // symbolic, e.g. "N_Ed / (A·fy/γM0)"
  std::string substituted;  // the formula with the numbers filled in
  std::string unit;         // display unit of demand and resistance; empty when none
  double utilization = 0.0;

  bool operator==(const Sub&) const = default;
};

}  // namespace keld::ec3
