#pragma once
// The texts people read from the design checks: each entity's report
// template filled from its calculation trace (`rendered_report`), and the
// HTML page of all check results (`report_html`). Runs at the end of every
// evaluation of the checks and alone on an already solved document.

#include <span>
#include <string>
#include <string_view>

#include "models/keld/keld.h"

namespace keld::unity_checks {

// With `render`, fills the `rendered_report` of every entry (and of the
// governing copy) of each check result whose check id has a definition with
// a `report_template`; the last definition of an id wins, and results
// without a template keep what they had. With `page`, writes the page of
// the results as `report_html` after rendering, so that reports rendered now
// appear on it; an empty result list leaves the previous page. A document
// without results is left alone. Never fails.
void render_reports(KELD& doc, bool render, bool page);

// The template with {{label}} replaced by the `substituted` text of the
// trace step of that label and {{=formula}} by the formula's value over the
// steps' values; a later step replaces an earlier one of the same label.
// What cannot be filled stays as written.
[[nodiscard]] std::string render_from_trace(std::string_view template_text, std::span<const CalcStep> trace);

}  // namespace keld::unity_checks
