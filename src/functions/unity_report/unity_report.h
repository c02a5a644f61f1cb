#pragma once
// The HTML page of the design checks: one self-contained document (inline
// style sheet, no scripts, no external resource) with a summary of all
// checks and, per check, a table of its entities sorted by utilization and
// the hand calculations of the entities that matter (Orange or Red, and
// those at the check's governing utilization).
//
// Every text that a user wrote or that was filled from what a user wrote
// (project texts, check names and ids, trace labels, formulas, substituted
// texts, units, messages and rendered report templates) passes through `esc`
// where it enters the page. Numbers are written by expr::fmt_num.

#include <span>
#include <string>
#include <string_view>

#include "models/settings/settings.h"
#include "models/unitychecks/unity_check_result.h"

namespace keld::unity_report {

// `text` with & as "&amp;", < as "&lt;" and > as "&gt;"; nothing else (quotes
// stay: no escaped text is ever placed inside an attribute).
[[nodiscard]] std::string esc(std::string_view text);

// The pill colour and label of a status: "#22c55e" OK, "#eab308" Watch,
// "#f59e0b" High, "#ef4444" FAIL, "#64748b" NOT SOLVED.
[[nodiscard]] std::string_view status_color(UnityStatus status);
[[nodiscard]] std::string_view status_label(UnityStatus status);

// "Member 3", "Set 3", "Plate 3" or "Surface 3".
[[nodiscard]] std::string entity_label(const EntityRef& entity);

// The page for `results` in list order, headed by the project texts of
// `settings`. Written in one pass into one buffer; never fails. Rows are
// sorted by utilization, largest first and stable; a NaN utilization (a
// value that could not be computed) stands before every number. A Red
// entry whose utilization is NaN (how an infinite utilization reads back
// from the written document) is shown, and counts for the worst
// utilization, as inf; any other NaN is passed over by the worst.
[[nodiscard]] std::string render_unity_report(std::span<const UnityCheckResult> results, const Settings& settings);

}  // namespace keld::unity_report
