// Solver events: their JSON lines byte for byte, and when they are logged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "functions/diagnostics/diagnostics.h"
#include "support/event_capture.h"

namespace keld::diagnostics {
namespace diagnostics_test {

// JSON has no literal for infinity or NaN, so these two drive the cases whose number fields must
// come out as null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Labels exist for indices 0 to 5 only. Index 6, the last of a node's seven DOFs, already falls to
// the fallback text instead of failing.
TEST(Diagnostics, DofLabels) {
  EXPECT_EQ(dof_label(0), "UX");
  EXPECT_EQ(dof_label(5), "RZ");
  EXPECT_EQ(dof_label(6), "UNKNOWN");
}

TEST(Diagnostics, JsonLinesOfEveryKind) {
  struct Case {
    SolverEvent event;
    std::string line;
  };
  // The lines are compared as plain text, so key order, spacing and number format all count: 1.4e7
  // must print as 14000000.0, and the arrow and ≤ stay unescaped UTF-8. A pivot index of 0 prints
  // as 0, since only an absent one is null. The largest 32- and 64-bit ids and counts must keep
  // every digit; passing 18446744073709551615 through a double would round it up by one.
  const std::vector<Case> cases = {
      {Constraint{3, "UY", false, ConstraintMethod::Penalty, 1.4e7, {}},
       R"({"type":"Constraint","node_id":3,"dof":"UY","retained_in_reduced":false,"method":"Penalty","penalty_alpha":14000000.0,"pivot_index":null})"},
      {Constraint{1, "UX", true, ConstraintMethod::ExactRetained, {}, 0},
       R"({"type":"Constraint","node_id":1,"dof":"UX","retained_in_reduced":true,"method":"ExactRetained","penalty_alpha":null,"pivot_index":0})"},
      // A non-finite penalty is null like an absent one.
      {Constraint{2, "UNKNOWN", false, ConstraintMethod::Penalty, kInf, {}},
       R"({"type":"Constraint","node_id":2,"dof":"UNKNOWN","retained_in_reduced":false,"method":"Penalty","penalty_alpha":null,"pivot_index":null})"},
      {ActiveDecision{7, "Tension", -0.25, true, false, "n < -tol → OFF", 0.0005, kInf},
       R"({"type":"ActiveDecision","member_id":7,"member_kind":"Tension","axial_force":-0.25,"was_active":true,"now_active":false,"reason":"n < -tol → OFF","tol":0.0005,"reactivation_buffer":null})"},
      {ActiveDecision{4294967295U, "Compression", kNaN, false, true, "n ≤ -reactivate_buffer → ON", 0.5, 5.0},
       R"({"type":"ActiveDecision","member_id":4294967295,"member_kind":"Compression","axial_force":null,"was_active":false,"now_active":true,"reason":"n ≤ -reactivate_buffer → ON","tol":0.5,"reactivation_buffer":5.0})"},
      {ActiveMapSummary{1, 0, 18446744073709551615ULL, 3},
       R"({"type":"ActiveMapSummary","ties_on":1,"ties_off":0,"struts_on":18446744073709551615,"struts_off":3})"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_json_line(c.event), c.line);
}

TEST(Diagnostics, LoggedOnlyWhenTheLoggerTakesDebugRecords) {
  const SolverEvent event = ActiveMapSummary{1, 2, 3, 4};
  // This call has to come before the first capture below, while there is still no logger to
  // receive the event.
  log_event(event);  // no logger registered: nothing, and no failure
  {
    // The inner scope ends this capture before the next one starts, so the two never overlap.
    const test::EventCapture info(spdlog::level::info);
    log_event(event);
    EXPECT_TRUE(info.lines().empty());
  }
  const test::EventCapture debug;
  log_event(event);
  // Comparing the whole vector also fails on a duplicate record or on text added around the JSON
  // line.
  EXPECT_EQ(debug.lines(), std::vector<std::string>{to_json_line(event)});
}

}  // namespace diagnostics_test
}  // namespace keld::diagnostics
