/*
 * Requires the partial factors, and C1 where one is given, of every steel unity check to be
 * positive, and adds a text naming the check for each value that fails; definitions of another
 * kind are passed over.
 */
#include "analysis/validation/check_rules.h"

#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "analysis/validation/value_rules.h"

namespace keld::validation {

namespace {

using Messages = std::vector<std::string>;

void check_steel(std::string_view label, const Ec3SteelSpec& spec, Messages& messages) {
  check_positive(label, "gamma_m0", spec.gamma_m0, messages);
  check_positive(label, "gamma_m1", spec.gamma_m1, messages);
  // An absent c1 raises no message.
  if (spec.c1) check_positive(label, "c1", *spec.c1, messages);
}

}  // namespace

void validate_unity_checks(const KELD& doc, Messages& messages) {
  for (const UnityCheckDefinition& d : doc.analysis.unity_checks) {
    if (const auto* steel = std::get_if<Ec3SteelSpec>(&d.spec)) {
      check_steel(fmt::format("unity check \"{}\"", d.id), *steel, messages);
    }
  }
}

}  // namespace keld::validation
