// Report templates filled from calculation traces, and which of the two
// report texts a document gets under each switch.
#include "analysis/unity_checks/render_reports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keld::unity_checks {
namespace render_reports_test {

// The label fills the first two fields. In a template, {{label}} prints the substituted text,
// while {{=...}} calculates with the value, so the tests give the two different contents.
CalcStep step(std::string label, std::string substituted, double value) {
  return CalcStep{label, label, std::move(substituted), value, "", std::nullopt, std::nullopt};
}

// Braces around a name are matched after trimming, though a space inside a label counts. A
// placeholder whose name is not in the trace, or that is never closed, stays in the text as
// written.
TEST(RenderFromTrace, PlaceholdersTakeTheStepsOfTheTrace) {
  const std::vector<CalcStep> trace{step("N_Ed", "12500 N", 12500.0), step("A", "old", 1.0),
                                    step("A", "0.002 m²", 0.002), step("x y", "7 m", 7.0)};
  const struct {
    const char* tmpl;
    const char* rendered;
  } cases[] = {
      {"{{N_Ed}} / {{=N_Ed/1000}}", "12500 N / 12.5"},
      {"{{ A }} = {{=A*1000}}", "0.002 m² = 2"},  // a later step of the same label wins
      {"{{x y}}", "7 m"},
      {"{{M_Ed}} and {{=M_Ed*2}}", "{{M_Ed}} and {{=M_Ed*2}}"},
      {"N = {{N_Ed}}, tail {{N_Ed", "N = 12500 N, tail {{N_Ed"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_from_trace(c.tmpl, trace), c.rendered) << c.tmpl;
  // A formula without names needs no trace, so it is still calculated when the trace is empty.
  EXPECT_EQ(render_from_trace("{{=2*3}} {{N_Ed}}", {}), "6 {{N_Ed}}");
}

UnityCheckDefinition definition(std::string id, std::optional<std::string> report_template) {
  UnityCheckDefinition d;
  d.id = std::move(id);
  d.name = d.id;
  d.report_template = std::move(report_template);
  return d;
}

// Makes one entry per utilization, for members 1, 2 and so on, each with a single step "u" from
// which the template is filled.
UnityCheckResult result(std::string id, std::vector<double> utilizations) {
  UnityCheckResult r;
  r.check_id = std::move(id);
  r.name = "Check " + r.check_id;
  for (std::size_t i = 0; i < utilizations.size(); ++i) {
    EntityUnityResult e;
    e.entity = entity_ref::Member{static_cast<std::uint32_t>(i + 1)};
    e.utilization = utilizations[i];
    e.status = UnityStatus::Red;
    e.trace = {step("u", "u of " + std::to_string(i + 1), utilizations[i])};
    r.per_entity.push_back(e);
  }
  // The governing entry is a copy of the first one, not of the largest utilization: {1.5, 2.0}
  // gives 1.5. Being a copy, it needs its own rendered report.
  if (!r.per_entity.empty()) r.governing = r.per_entity.front();
  return r;
}

// Check "a" has a template (the later of its two definitions), "b" has a
// definition without one and keeps the report it had, "c" has none.
KELD document() {
  KELD doc;
  doc.settings.general_info = GeneralInfo{"P", "A", "1"};
  doc.analysis.unity_checks = {definition("a", "first"), definition("b", std::nullopt),
                               definition("a", "<u>{{u}} = {{=u*100}} %</u>")};
  doc.results.emplace();
  UnityCheckResult b = result("b", {0.5});
  // Set after result() has copied the governing entry, so that copy has no report. This is why
  // "kept" is followed by an empty value in the expected lists.
  b.per_entity[0].rendered_report = "kept";
  doc.results->unity_check_results = {result("a", {1.5, 2.0}), b, result("c", {0.7})};
  // A marker that shows whether a call replaced the page or left it alone.
  doc.results->report_html = "previous";
  return doc;
}

// Lists the reports check by check, the entities first and then the governing entry: three values
// for "a" and two each for "b" and "c".
std::vector<std::optional<std::string>> reports(const KELD& doc) {
  std::vector<std::optional<std::string>> out;
  for (const UnityCheckResult& r : doc.results->unity_check_results) {
    for (const EntityUnityResult& e : r.per_entity) out.push_back(e.rendered_report);
    out.push_back(r.governing ? r.governing->rendered_report : std::nullopt);
  }
  return out;
}

TEST(RenderReports, TheSwitchesChooseReportsAndPage) {
  const std::vector<std::optional<std::string>> rendered{
      "<u>u of 1 = 150 %</u>", "<u>u of 2 = 200 %</u>", "<u>u of 1 = 150 %</u>", "kept", std::nullopt,
      std::nullopt,           std::nullopt};
  const std::vector<std::optional<std::string>> untouched{std::nullopt, std::nullopt, std::nullopt, "kept",
                                                          std::nullopt, std::nullopt, std::nullopt};

  KELD neither = document();
  render_reports(neither, false, false);
  EXPECT_EQ(neither.results, document().results);

  KELD render_only = document();
  render_reports(render_only, true, false);
  EXPECT_EQ(reports(render_only), rendered);
  EXPECT_EQ(render_only.results->report_html, "previous");

  // The page shows only reports already present, escaped like every other
  // text filled from what a user wrote.
  KELD page_only = document();
  render_reports(page_only, false, true);
  EXPECT_EQ(reports(page_only), untouched);
  const std::string page = page_only.results->report_html.value();
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_NE(page.find("<div class=\"report\">kept</div>"), std::string::npos);
  // With rendering switched off, the template of "a" must not be filled just for the page.
  EXPECT_EQ(page.find("u of 1 = 150"), std::string::npos);

  KELD both = document();
  render_reports(both, true, true);
  EXPECT_EQ(reports(both), rendered);
  EXPECT_NE(both.results->report_html->find("<div class=\"report\">&lt;u&gt;u of 2 = 200 %&lt;/u&gt;</div>"),
            std::string::npos);
  // Rendering again gives the same document.
  KELD again = both;
  // Reports are built again from template and trace, so a second run neither escapes the text
  // twice nor adds to it.
  render_reports(again, true, true);
  EXPECT_EQ(again.results, both.results);
}

// Without check results the old page stays even though both switches are on, and a document
// without results does not gain an empty set of them.
TEST(RenderReports, NothingToShowLeavesTheDocument) {
  KELD empty = document();
  empty.results->unity_check_results.clear();
  render_reports(empty, true, true);
  EXPECT_EQ(empty.results->report_html, "previous");

  KELD unsolved = document();
  unsolved.results.reset();
  render_reports(unsolved, true, true);
  EXPECT_FALSE(unsolved.results.has_value());
}

}  // namespace render_reports_test
}  // namespace keld::unity_checks
