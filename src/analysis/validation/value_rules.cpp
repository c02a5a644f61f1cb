/*
 * Tests a double for being finite and above zero, or finite and not below zero, and words the
 * message when the test fails. Each check function returns early on a passing value, so a call
 * adds one message at most.
 */
#include "analysis/validation/value_rules.h"

#include <cmath>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld::validation {

using base::Shortest;

// Both written so that NaN fails as well.
bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

bool non_negative_finite(double value) { return std::isfinite(value) && value >= 0.0; }

void check_positive(std::string_view who, std::string_view field, double value, std::vector<std::string>& messages) {
  if (positive_finite(value)) return;
  messages.push_back(
      fmt::format("{} has {} = {}: must be a finite value greater than zero", who, field, Shortest{value}));
}

void check_non_negative(std::string_view who, std::string_view field, double value,
                        std::vector<std::string>& messages) {
  if (non_negative_finite(value)) return;
  messages.push_back(
      fmt::format("{} has {} = {}: must be a finite value of zero or more", who, field, Shortest{value}));
}

}  // namespace keld::validation
