/*
 * Fills report templates with the numbers of each check's calculation trace and, on request,
 * builds one HTML page from all check results. The two steps are switched separately, and both
 * write into the document's own results. Entities without a template for their check keep the
 * rendered report they had.
 */
#include "analysis/unity_checks/render_reports.h"

#include <unordered_map>

#include "functions/expr/rendering.h"
#include "functions/unity_report/unity_report.h"

namespace keld::unity_checks {

// Substituted text and value are both keyed by step label. If a label occurs twice, the later step
// wins in both maps.
std::string render_from_trace(std::string_view template_text, std::span<const CalcStep> trace) {
  expr::Texts texts;
  expr::Values values;
  for (const CalcStep& step : trace) {
    texts.insert_or_assign(step.label, step.substituted);
    values.insert_or_assign(step.label, step.value);
  }
  return expr::render_template(template_text, texts, values);
}

void render_reports(KELD& doc, bool render, bool page) {
  if ((!render && !page) || !doc.results) return;
  ResultsBundle& results = *doc.results;

  if (render && !results.unity_check_results.empty()) {
    // The definitions outlive this call and are not changed by it.
    std::unordered_map<std::string_view, std::string_view> templates;
    for (const UnityCheckDefinition& d : doc.analysis.unity_checks)
      if (d.report_template) templates.insert_or_assign(d.id, *d.report_template);
    if (!templates.empty()) {
      for (UnityCheckResult& check : results.unity_check_results) {
        const auto it = templates.find(check.check_id);
        if (it == templates.end()) continue;
        for (EntityUnityResult& e : check.per_entity) e.rendered_report = render_from_trace(it->second, e.trace);
        // The governing entry holds its own trace and report, so it is rendered separately.
        if (check.governing) check.governing->rendered_report = render_from_trace(it->second, check.governing->trace);
      }
    }
  }

  // Runs after the loop, so the page receives results whose reports are already filled in.
  if (page && !results.unity_check_results.empty())
    results.report_html = unity_report::render_unity_report(results.unity_check_results, doc.settings);
}

}  // namespace keld::unity_checks
