#pragma once
// The two rules on plain numbers that validation applies to many fields of
// many records, with one wording for all of them. `who` names the record
// (its kind and id, or the JSON path of a setting) and `field` the value.
// Code that decides on a value without reporting it asks the same rule
// through `positive_finite` and `non_negative_finite`.

#include <string>
#include <string_view>
#include <vector>

namespace keld::validation {

// Finite and greater than zero. Zero, negative numbers, NaN and both
// infinities fail; positive subnormals pass.
[[nodiscard]] bool positive_finite(double value);

// Finite and zero or more (negative zero counts as zero).
[[nodiscard]] bool non_negative_finite(double value);

// Appends "{who} has {field} = {value}: must be a finite value greater than
// zero" unless `positive_finite(value)`.
void check_positive(std::string_view who, std::string_view field, double value, std::vector<std::string>& messages);

// Appends "{who} has {field} = {value}: must be a finite value of zero or
// more" unless `non_negative_finite(value)`.
void check_non_negative(std::string_view who, std::string_view field, double value,
                        std::vector<std::string>& messages);

}  // namespace keld::validation
