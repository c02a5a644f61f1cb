// Design checks in validation: steel-check parameters that leave its
// resistances without meaning, each named with the check and the value;
// and what validation leaves to the checks themselves (a name bound twice,
// a checked member whose material has no positive yield stress).
#include "analysis/validation/check_rules.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/validation/validation_fixture.h"

namespace keld::validation {
namespace check_rules_test {

using test::messages_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VarBinding expression(const char* name, const char* text) { return VarBinding{name, std::string(text)}; }

// The frame, its steel given a yield stress, with a moment check and a
// steel check of every member.
KELD checked_frame() {
  KELD doc = test::valid_frame();
  doc.model.materials[0].yield_stress = 355e6;
  UnityCheckDefinition moment;
  moment.id = "M";
  moment.name = "moment";
  moment.applies_to = entity_selector::AllMembers{};
  moment.spec = GenericSpec{{expression("M_Ed", "5e3"), expression("M_Rd", "1e3")}, "M_Ed", "M_Rd"};
  UnityCheckDefinition steel;
  steel.id = "S";
  steel.name = "steel";
  steel.applies_to = entity_selector::AllMembers{};
  steel.spec = Ec3SteelSpec{.gamma_m0 = 1.0, .gamma_m1 = 1.1, .c1 = 1.13};
  doc.analysis.unity_checks = {moment, steel};
  return doc;
}

Ec3SteelSpec& steel_of(KELD& d) { return std::get<Ec3SteelSpec>(d.analysis.unity_checks[1].spec); }

struct Case {
  const char* what;
  std::function<void(KELD&)> mutate;
  std::vector<std::string> expected;
};

TEST(CheckRules, VariablesAndSteelParameters) {
  const std::vector<Case> cases{
      {"checks that make sense pass", [](KELD&) {}, {}},
      {"a name bound again is rebound in order, over the bindings before it",
       [](KELD& d) {
         auto& variables = std::get<GenericSpec>(d.analysis.unity_checks[0].spec).variables;
         variables.push_back(expression("M_Rd", "M_Rd * 2"));
         variables.push_back(expression("M_Ed", "0"));
       },
       {}},
      {"partial factors and C1 zero, negative or not a number",
       [](KELD& d) {
         steel_of(d).gamma_m0 = 0.0;
         steel_of(d).gamma_m1 = -1.0;
         steel_of(d).c1 = kNaN;
       },
       {"unity check \"S\" has gamma_m0 = 0: must be a finite value greater than zero",
        "unity check \"S\" has gamma_m1 = -1: must be a finite value greater than zero",
        "unity check \"S\" has c1 = NaN: must be a finite value greater than zero"}},
      {"an absent C1 is derived and passes", [](KELD& d) { steel_of(d).c1.reset(); }, {}},
      {"a yield stress of zero (no strength) or below zero is judged in the checked member's entry",
       [](KELD& d) {
         d.model.materials[0].yield_stress = 0.0;
         d.model.materials.push_back(test::steel(2));
         d.model.materials[1].yield_stress = -235e6;
         d.model.sections[1].material = 2;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KELD doc = checked_frame();
    c.mutate(doc);
    EXPECT_EQ(messages_of(doc), c.expected);
  }
}

}  // namespace check_rules_test
}  // namespace keld::validation
