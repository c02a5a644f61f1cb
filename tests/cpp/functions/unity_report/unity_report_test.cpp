// The HTML page of the check results: its exact markup on a small fixture,
// escaping of everything a user wrote, row order, which entries get their
// hand calculation, and the summary figures.
#include "functions/unity_report/unity_report.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace keld::unity_report {
namespace unity_report_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The status is set independently of the utilization, so tests can pair values that bands would
// not give, such as a Green NaN or a Red 0.5. No trace is set here; a test that expects a hand
// calculation must add one.
EntityUnityResult entry(std::uint32_t member, double u, UnityStatus status) {
  EntityUnityResult e;
  e.entity = entity_ref::Member{member};
  e.utilization = u;
  e.demand = u;
  e.status = status;
  return e;
}

// One label fills the first two texts and, with a prefix, the third. The two trailing optional
// numbers stay empty.
CalcStep step(std::string label, double value, std::string unit = "") {
  return CalcStep{label, label, "sub " + label, value, std::move(unit), std::nullopt, std::nullopt};
}

Settings project(std::string name = "P", std::string author = "A", std::string version = "1") {
  Settings s;
  s.general_info = GeneralInfo{std::move(name), std::move(author), std::move(version)};
  return s;
}

// `governing` is an index into the entries, and the entry is copied. It is read from
// `c.per_entity` because `entries` has already been moved from; `at` throws on an index out of
// range. Later changes to an entry do not reach the copy, so entries must be complete before this
// call. The check's own status is not set here.
UnityCheckResult check_of(std::vector<EntityUnityResult> entries, std::optional<std::size_t> governing) {
  UnityCheckResult c;
  c.check_id = "c";
  c.name = "Check";
  c.per_entity = std::move(entries);
  if (governing) c.governing = c.per_entity.at(*governing);
  return c;
}

// The entity labels in the order `marker` is found after them, e.g. the
// table rows ("<tr><td>" before the label) or the hand calculations
// (" — hand calculation" after it).
std::vector<std::string> rows(const std::string& page) {
  // The marker is 8 characters long, so the label starts at `at + 8` and runs to the next closing
  // cell. The head row uses `th` cells and is therefore not picked up. An empty table gives an
  // empty list.
  std::vector<std::string> labels;
  for (std::size_t at = page.find("<tr><td>"); at != std::string::npos; at = page.find("<tr><td>", at + 1)) {
    const std::size_t start = at + 8;
    labels.push_back(page.substr(start, page.find("</td>", start) - start));
  }
  return labels;
}
std::vector<std::string> detailed(const std::string& page) {
  std::vector<std::string> labels;
  const std::string_view open = "<p class=\"muted\">";
  // The search goes forward to the marker and then backward to the nearest opening tag, because
  // the same tag also opens the project line and the notes. For "Member 2 — hand calculation:" the
  // text between the two positions is "Member 2".
  for (std::size_t at = page.find(" \u2014 hand calculation:"); at != std::string::npos;
       at = page.find(" \u2014 hand calculation:", at + 1)) {
    const std::size_t start = page.rfind(open, at) + open.size();
    labels.push_back(page.substr(start, at - start));
  }
  return labels;
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // Advancing by one character rather than by the length of `part` also counts overlapping
  // matches; `part` must not be empty.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(UnityReport, ThePageOfOneCheckIsExact) {
  // The lower entry is put first on purpose, so the expected page also shows that rows are sorted
  // and do not simply follow the input.
  EntityUnityResult low = entry(1, 0.5, UnityStatus::Green);
  low.trace = {step("x", 1.0)};  // not shown: neither high nor governing
  EntityUnityResult high = entry(2, 0.9, UnityStatus::Yellow);
  high.governing_combination_id = 3;
  high.location_x_frac = 0.25;
  // The first step has a unit, printed after its value, and the second has none, so its value must
  // end without a trailing space. The value 0.9 is printed as given; 12.5 / 13.9 is about 0.899
  // and is not recalculated for the page.
  high.trace = {CalcStep{"N", "N", "12.5 kN", 12.5, "kN", std::nullopt, std::nullopt},
                CalcStep{"u", "N/R", "12.5 kN / 13.9 kN", 0.9, "", 12.5, 13.9}};
  high.rendered_report = "N = 12.5 kN";
  high.message = "estimated";
  // Index 1 makes `high` the governing entry. That alone earns its details, since Yellow does not.
  UnityCheckResult check = check_of({low, high}, 1);
  check.check_id = "c1";
  check.name = "Axial";

  // Kept as pairs for readability and joined below without any whitespace. The order matters,
  // because the whole page is compared as one string.
  const struct {
    const char* selector;
    const char* declarations;
  } rules[] = {
      {"body", "font-family:system-ui,Arial,sans-serif;margin:24px;color:#111;"},
      {"h1", "font-size:20px;"},
      {"h2", "font-size:16px;margin-top:28px;border-bottom:1px solid #ddd;padding-bottom:4px;"},
      {"table", "border-collapse:collapse;width:100%;margin:8px 0;font-size:13px;"},
      {"th,td", "border:1px solid #ddd;padding:4px 8px;text-align:left;"},
      {"th", "background:#f3f4f6;"},
      {".pill", "display:inline-block;padding:1px 8px;border-radius:10px;color:#fff;font-size:12px;"},
      {".calc",
       "font-family:ui-monospace,Consolas,monospace;font-size:12px;background:#f9fafb;border-left:3px solid "
       "#d1d5db;padding:6px 10px;margin:4px 0;"},
      {".report",
       "border:1px solid #e5e7eb;border-left:3px solid #3b82f6;background:#f8fafc;padding:8px 12px;margin:8px "
       "0;border-radius:4px;"},
      {".muted", "color:#6b7280;"},
  };
  std::string expected =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>KELD Unity Check Report</title><style>";
  for (const auto& r : rules) expected += std::string(r.selector) + "{" + r.declarations + "}";
  // Fixed here are the order of the blocks (table, rendered report, hand calculation, note), the
  // dash for an absent combination or location, and the zero counts, which are printed rather than
  // left out. Member 1 has a trace but appears only in the table.
  expected +=
      "</style></head><body>"
      "<h1>Unity Check Report — Hall</h1><p class=\"muted\">Hall · Ann · v2</p>"
      "<h2>Summary</h2>"
      "<p>Worst utilization: <b>0.9</b>. Results: "
      "<span class=\"pill\" style=\"background:#22c55e\">1 OK</span> "
      "<span class=\"pill\" style=\"background:#eab308\">1 Watch</span> "
      "<span class=\"pill\" style=\"background:#f59e0b\">0 High</span> "
      "<span class=\"pill\" style=\"background:#ef4444\">0 FAIL</span></p>"
      "<h2>Axial <span class=\"muted\">(c1)</span></h2>"
      "<table><tr><th>Entity</th><th>Utilization</th><th>Status</th><th>Gov. combo</th><th>Location</th></tr>"
      "<tr><td>Member 2</td><td>0.9</td><td><span class=\"pill\" style=\"background:#eab308\">Watch</span></td>"
      "<td>CO 3</td><td>x/L=0.25</td></tr>"
      "<tr><td>Member 1</td><td>0.5</td><td><span class=\"pill\" style=\"background:#22c55e\">OK</span></td>"
      "<td>—</td><td>—</td></tr>"
      "</table>"
      "<div class=\"report\">N = 12.5 kN</div>"
      "<p class=\"muted\">Member 2 — hand calculation:</p>"
      "<div class=\"calc\"><b>N</b>: N = 12.5 kN = <b>12.5 kN</b></div>"
      "<div class=\"calc\"><b>u</b>: N/R = 12.5 kN / 13.9 kN = <b>0.9</b></div>"
      "<p class=\"muted\">Note: estimated</p>"
      "</body></html>";
  const UnityCheckResult results[] = {check};
  EXPECT_EQ(render_unity_report(results, project("Hall", "Ann", "2")), expected);
}

// Every user-written text, and a rendered report filled from a user's
// template, enters the page escaped; quotes are left alone.
TEST(UnityReport, EverythingAUserWroteIsEscaped) {
  // An ampersand is escaped even where it already begins an entity, so "&amp;" becomes
  // "&amp;amp;". If "<" were replaced before "&" in separate passes, the new "&lt;" would be
  // damaged.
  EXPECT_EQ(esc("a<b>&\"c\" 'd' &amp;"), "a&lt;b&gt;&amp;\"c\" 'd' &amp;amp;");

  // Red and governing with a trace, so the hand calculation, note and report all reach the page;
  // otherwise the check for raw text would pass without testing them.
  EntityUnityResult e = entry(1, 1.2, UnityStatus::Red);
  e.trace = {CalcStep{"<l>", "<f>&", "<s>", 1.0, "<u>", std::nullopt, std::nullopt}};
  e.message = "<m>";
  e.rendered_report = "<script>alert(\"r\")</script> & more";
  UnityCheckResult check = check_of({e}, 0);
  check.name = "<script>alert(\"n\")</script>";
  check.check_id = "id&<x>";
  const UnityCheckResult results[] = {check};
  const std::string page = render_unity_report(results, project("P&<p>", "\"A\"", "<v>"));

  // The page has no script element of its own, so a match could only come from the check's name or
  // the report.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The probes are chosen so that the page's own markup cannot match them: "<s>" does not match a
  // span, nor "<m>" the meta tag. The project name is searched as "P&<" because a bare "<p>" does
  // occur in the summary.
  EXPECT_EQ(count(page, "<l>") + count(page, "<f>") + count(page, "<s>") + count(page, "<u>") + count(page, "<m>") +
                count(page, "P&<") + count(page, "<v>"),
            0u);
  for (const std::string_view shown : {
           "<h1>Unity Check Report — P&amp;&lt;p&gt;</h1>",
           "<p class=\"muted\">P&amp;&lt;p&gt; · \"A\" · v&lt;v&gt;</p>",
           "<h2>&lt;script&gt;alert(\"n\")&lt;/script&gt; <span class=\"muted\">(id&amp;&lt;x&gt;)</span></h2>",
           "<div class=\"report\">&lt;script&gt;alert(\"r\")&lt;/script&gt; &amp; more</div>",
           "<div class=\"calc\"><b>&lt;l&gt;</b>: &lt;f&gt;&amp; = &lt;s&gt; = <b>1 &lt;u&gt;</b></div>",
           "<p class=\"muted\">Note: &lt;m&gt;</p>",
       })
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
}

// Rows go by utilization, largest first, ties in entry order and a NaN (not
// computable) at the head. Details go to Orange and Red entries and to every
// entry at the governing utilization, in row order.
TEST(UnityReport, RowOrderAndDetails) {
  // The expected rows and details are separate lists because ranking uses the utilization alone,
  // while details also depend on status. In the third case the governing value is NaN, which never
  // equals itself, yet Member 5 is Green and must get details as the second NaN; the infinite
  // Yellow entry gets none. In the second case Member 2 gets details at 0.5 because it is Red.
  const struct {
    const char* what;
    std::vector<EntityUnityResult> entries;
    std::optional<std::size_t> governing;
    std::vector<std::string> rows;
    std::vector<std::string> details;
  } cases[] = {
      {"ties keep their order; both at the governing value get details",
       {entry(1, 0.5, UnityStatus::Green), entry(2, 0.9, UnityStatus::Yellow), entry(3, 0.9, UnityStatus::Yellow)},
       1,
       {"Member 2", "Member 3", "Member 1"},
       {"Member 2", "Member 3"}},
      {"an Orange or Red entry gets details below the governing value",
       {entry(1, 0.97, UnityStatus::Orange), entry(2, 0.5, UnityStatus::Red), entry(3, 1.2, UnityStatus::Red),
        entry(4, 0.1, UnityStatus::Green)},
       2,
       {"Member 3", "Member 1", "Member 2", "Member 4"},
       {"Member 3", "Member 1", "Member 2"}},
      {"NaN heads the table, before inf; negatives last",
       {entry(1, -1.0, UnityStatus::Green), entry(2, kNaN, UnityStatus::Indeterminate),
        entry(3, kInf, UnityStatus::Yellow), entry(4, 0.2, UnityStatus::Green), entry(5, kNaN, UnityStatus::Green)},
       1,
       {"Member 2", "Member 5", "Member 3", "Member 4", "Member 1"},
       {"Member 2", "Member 5"}},
      {"no governing copy: only Orange and Red",
       {entry(1, 0.9, UnityStatus::Yellow), entry(2, 0.99, UnityStatus::Orange)},
       std::nullopt,
       {"Member 2", "Member 1"},
       {"Member 2"}},
  };
  for (const auto& c : cases) {
    std::vector<EntityUnityResult> entries = c.entries;
    // Each entry gets a trace, so a missing hand calculation can only be due to the choice of
    // entries and not to a lack of steps.
    for (EntityUnityResult& e : entries) e.trace = {step("u", e.utilization)};
    const UnityCheckResult results[] = {check_of(entries, c.governing)};
    const std::string page = render_unity_report(results, project());
    EXPECT_EQ(rows(page), c.rows) << c.what;
    EXPECT_EQ(detailed(page), c.details) << c.what;
  }
}

// Tables long enough to be rendered in several runs: every row once, in
// ranking order across the runs' seams (ties in entry order), details for
// exactly the failing entries in that order, and the page of two checks the
// two pages of one check each joined.
TEST(UnityReport, LongTablesAreRenderedWholeAndInOrder) {
  // The sizes lie just below, at and just above 1024, where an error by one at a seam would lose
  // or repeat a row, plus one several times longer.
  for (const std::size_t n : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
    std::vector<EntityUnityResult> entries;
    // As 7 and 97 share no factor, any 97 consecutive entries take each value once: i = 13 gives
    // 91 and 0.91, i = 14 wraps to 1 and 0.01. Equal values thus lie 97 entries apart in the input
    // and meet only after sorting. Entries above 0.9 are Red; 0.90 itself stays Green.
    for (std::uint32_t i = 0; i < n; ++i) {
      // Utilizations 0.00 .. 0.96 repeating, so that ties span the seams.
      const double u = static_cast<double>((i * 7) % 97) / 100.0;
      entries.push_back(entry(i + 1, u, u > 0.9 ? UnityStatus::Red : UnityStatus::Green));
      entries.back().trace = {step("u", u)};
    }
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    // The reference ranking sorts indices with a strict comparison and a stable sort, so equal
    // utilizations keep their entry order. An ordinary sort could swap them and make the
    // expectation arbitrary.
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
      return entries[a].utilization > entries[b].utilization;
    });
    std::vector<std::string> expected_rows;
    std::vector<std::string> expected_details;
    for (const std::uint32_t i : order) {
      expected_rows.push_back("Member " + std::to_string(i + 1));
      // Without a governing copy, status alone decides on details, so the Red rows are the
      // complete list.
      if (entries[i].status == UnityStatus::Red) expected_details.push_back(expected_rows.back());
    }
    const UnityCheckResult one[] = {check_of(entries, std::nullopt)};
    const std::string page = render_unity_report(one, project());
    EXPECT_EQ(rows(page), expected_rows) << n;
    EXPECT_EQ(detailed(page), expected_details) << n;

    // Same entries under another id, so the two sections may differ only in the heading.
    UnityCheckResult other = check_of(entries, std::nullopt);
    other.check_id = "d";
    const UnityCheckResult two[] = {one[0], other};
    const std::string both = render_unity_report(two, project());
    const std::string tail = "</body></html>";
    // Searching for the heading with the check's name skips the summary heading. The section then
    // runs up to the closing tags, whose length is subtracted so that they are not repeated
    // between the two sections.
    const std::size_t body = page.find("<h2>Check");
    ASSERT_NE(body, std::string::npos);
    const std::string first = page.substr(body, page.size() - body - tail.size());
    std::string second = first;
    // Only the first "(c)" is replaced, which is the one in the heading at the start of the
    // section.
    second.replace(second.find("(c)"), 3, "(d)");
    // Only the end of the page is compared, because the summary above it counts the entries of
    // both checks and so differs from the single page.
    EXPECT_TRUE(both.ends_with(first + second + tail)) << n;
  }
}

// An entry without trace shows no hand calculation and no note; an empty
// rendered report is not shown; other entity kinds, the governing
// combination and the location read as in the rows.
TEST(UnityReport, CellsAndEmptyDetails) {
  // Red and governing, so the entry qualifies for details on both grounds; the missing trace is
  // what suppresses the hand calculation and the message with it. The report is set but empty,
  // which must count the same as not set.
  EntityUnityResult bare = entry(1, 2.0, UnityStatus::Red);
  bare.entity = entity_ref::PlateElement{40};
  bare.message = "not shown";
  bare.rendered_report = "";
  EntityUnityResult set = entry(2, 1.5, UnityStatus::Red);
  set.entity = entity_ref::MemberSet{3};
  set.governing_combination_id = 12;
  // A location of 0 is a value and must print as "x/L=0"; a test for truth instead of presence
  // would show the dash.
  set.location_x_frac = 0.0;
  const UnityCheckResult results[] = {check_of({bare, set}, 0), check_of({}, std::nullopt)};
  const std::string page = render_unity_report(results, project());
  EXPECT_NE(page.find("<tr><td>Plate 40</td><td>2</td><td><span class=\"pill\" style=\"background:#ef4444\">FAIL"
                      "</span></td><td>—</td><td>—</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>Set 3</td><td>1.5</td><td><span class=\"pill\" style=\"background:#ef4444\">FAIL"
                      "</span></td><td>CO 12</td><td>x/L=0</td></tr>"),
            std::string::npos);
  EXPECT_EQ(page.find("not shown"), std::string::npos);
  EXPECT_EQ(page.find("class=\"report\""), std::string::npos);
  EXPECT_TRUE(detailed(page).empty());
  // The check without entries: heading, table head, end.
  EXPECT_NE(page.find("</tr></table><h2>Check <span class=\"muted\">(c)</span></h2><table><tr><th>Entity</th><th>"
                      "Utilization</th><th>Status</th><th>Gov. combo</th><th>Location</th></tr></table></body>"),
            std::string::npos);
}

TEST(UnityReport, StatusAndEntityTables) {
  const struct {
    UnityStatus status;
    const char* color;
    const char* label;
  } statuses[] = {
      {UnityStatus::Green, "#22c55e", "OK"},
      {UnityStatus::Yellow, "#eab308", "Watch"},
      {UnityStatus::Orange, "#f59e0b", "High"},
      {UnityStatus::Red, "#ef4444", "FAIL"},
      {UnityStatus::Indeterminate, "#64748b", "NOT SOLVED"},
  };
  for (const auto& s : statuses) {
    EXPECT_EQ(status_color(s.status), s.color);
    EXPECT_EQ(status_label(s.status), s.label);
  }
  EXPECT_EQ(entity_label(entity_ref::Member{12}), "Member 12");
  // The largest 32-bit unsigned id must not turn negative on its way to text, and the id 0 below
  // is printed like any other.
  EXPECT_EQ(entity_label(entity_ref::MemberSet{4294967295u}), "Set 4294967295");
  EXPECT_EQ(entity_label(entity_ref::PlateElement{0}), "Plate 0");
  EXPECT_EQ(entity_label(entity_ref::PlateSurface{2}), "Surface 2");
}

// The worst utilization starts from 0 and passes over NaN, except the NaN
// of a failing entry (an infinite utilization as the written document
// reads back), which is inf there and in its row; the counts take the
// entries, not the governing copies; the grey paragraph counts the checks
// that could not be fully evaluated, each once, and names the causes met.
TEST(UnityReport, Summary) {
  // Cuts out the part from the summary heading to the next heading, so matches in the tables
  // cannot satisfy the checks. The page needs at least one check for that second heading to exist.
  const auto summary = [](const std::string& page) {
    const std::size_t start = page.find("<h2>Summary</h2>");
    return page.substr(start, page.find("<h2>", start + 1) - start);
  };
  // The row pill of an Indeterminate entry has the same colour but is a span, so starting the
  // search text with the paragraph tag keeps the two apart.
  const std::string grey = "<p class=\"pill\" style=\"background:#64748b\">";
  const std::string tail =
      " check(s) could not be fully evaluated: one or more load combinations did not solve. Utilizations shown "
      "are lower bounds, not verdicts.</p>";

  // The governing value is -0.5, yet the worst shown is 0. The Yellow NaN is counted under Watch
  // and does not bring up the grey paragraph, so NaN alone does not mean not evaluated.
  const UnityCheckResult negative[] = {
      check_of({entry(1, -0.5, UnityStatus::Green), entry(2, kNaN, UnityStatus::Yellow)}, 0)};
  const std::string s1 = summary(render_unity_report(negative, project()));
  EXPECT_NE(s1.find("Worst utilization: <b>0</b>."), std::string::npos);
  EXPECT_NE(s1.find(">1 OK<"), std::string::npos);
  EXPECT_NE(s1.find(">1 Watch<"), std::string::npos);
  EXPECT_EQ(s1.find(grey), std::string::npos);

  // The same NaN in a Red entry must raise the worst value above the 0.5 beside it; leaving it out
  // would make a failing report look acceptable.
  const UnityCheckResult failed_without_number[] = {
      check_of({entry(1, 0.5, UnityStatus::Green), entry(2, kNaN, UnityStatus::Red)}, 1)};
  const std::string page = render_unity_report(failed_without_number, project());
  EXPECT_NE(summary(page).find("Worst utilization: <b>inf</b>."), std::string::npos);
  EXPECT_NE(summary(page).find(">1 FAIL<"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>Member 2</td><td>inf</td><td><span class=\"pill\" style=\"background:#ef4444\">"
                      "FAIL</span>"),
            std::string::npos);

  // This check has both causes, an Indeterminate entry and two unsolved combinations, but adds
  // only one to the count.
  UnityCheckResult unsolved = check_of({entry(1, 0.3, UnityStatus::Indeterminate)}, 0);
  unsolved.unsolved_combination_ids = {4, 5};
  UnityCheckResult infinite = check_of({entry(2, kInf, UnityStatus::Red), entry(3, 0.96, UnityStatus::Orange)}, 0);
  infinite.unsolved_combination_ids = {7};
  // The last check has no unsolved combinations and is counted for its entry alone, which makes
  // three. None of these checks has its own status set, so entries and combination ids must
  // suffice.
  const UnityCheckResult mixed[] = {unsolved, infinite, check_of({entry(4, 0.1, UnityStatus::Indeterminate)}, 0)};
  const std::string s2 = summary(render_unity_report(mixed, project()));
  EXPECT_NE(s2.find("Worst utilization: <b>inf</b>."), std::string::npos);
  EXPECT_NE(s2.find(">0 OK<"), std::string::npos);
  EXPECT_NE(s2.find(">1 High<"), std::string::npos);
  EXPECT_NE(s2.find(">1 FAIL<"), std::string::npos);
  EXPECT_NE(s2.find(grey + "3 check(s) could not be fully evaluated: one or more load combinations did not solve "
                             "and one or more entities could not be evaluated. Utilizations shown are lower bounds, "
                             "not verdicts.</p>"),
            std::string::npos);
  // An Indeterminate entry shows the grey pill in its row.
  EXPECT_NE(render_unity_report(mixed, project()).find("<span class=\"pill\" style=\"background:#64748b\">NOT SOLVED"),
            std::string::npos);
}

// The grey paragraph by cause: one check whose four entities did not
// evaluate is one check, named for its entities; combinations that did not
// solve keep their sentence; a check left Indeterminate with nothing
// evaluated counts as not evaluated.
TEST(UnityReport, SummaryCountsChecksAndNamesTheCause) {
  const std::string grey = "<p class=\"pill\" style=\"background:#64748b\">";
  const std::string tail = ". Utilizations shown are lower bounds, not verdicts.</p>";
  UnityCheckResult four_entities = check_of({entry(1, kNaN, UnityStatus::Indeterminate),
                                             entry(2, kNaN, UnityStatus::Indeterminate),
                                             entry(3, kNaN, UnityStatus::Indeterminate),
                                             entry(4, kNaN, UnityStatus::Indeterminate)},
                                            0);
  // Set by hand, since the helper leaves the check's status at its default.
  four_entities.status = UnityStatus::Indeterminate;
  // Both entries are evaluated, so although the check is Indeterminate the sentence may name only
  // the combinations.
  UnityCheckResult unsolved = check_of({entry(1, 0.3, UnityStatus::Green), entry(2, 0.4, UnityStatus::Green)}, 1);
  unsolved.unsolved_combination_ids = {4, 5};
  unsolved.status = UnityStatus::Indeterminate;
  UnityCheckResult nothing_evaluated = check_of({}, std::nullopt);
  nothing_evaluated.status = UnityStatus::Indeterminate;
  // There are no entries to inspect, so the cause has to come from the check itself; the governing
  // copy is a stand-alone entry that is not in the table.
  nothing_evaluated.governing = entry(0, kNaN, UnityStatus::Indeterminate);
  const UnityCheckResult green = check_of({entry(1, 0.3, UnityStatus::Green)}, 0);

  // In the last case the check with unevaluated entities comes first, but the sentence still names
  // the combinations first: its order is fixed and does not follow the checks.
  const struct {
    const char* what;
    std::vector<UnityCheckResult> checks;
    std::string line;
  } cases[] = {
      {"four entities of one check", {four_entities, green},
       "1 check(s) could not be fully evaluated: one or more entities could not be evaluated"},
      {"combinations that did not solve", {green, unsolved},
       "1 check(s) could not be fully evaluated: one or more load combinations did not solve"},
      {"a check with nothing evaluated", {nothing_evaluated},
       "1 check(s) could not be fully evaluated: one or more entities could not be evaluated"},
      {"both causes", {four_entities, unsolved, green},
       "2 check(s) could not be fully evaluated: one or more load combinations did not solve and one or more "
       "entities could not be evaluated"},
  };
  for (const auto& c : cases) {
    const std::string page = render_unity_report(c.checks, project());
    EXPECT_NE(page.find(grey + c.line + tail), std::string::npos) << c.what;
    EXPECT_EQ(page.find(grey), page.rfind(grey)) << c.what;  // one paragraph
  }
  // The counterpart to the cases above: with no cause present the paragraph is left out
  // altogether, not shown with a count of 0.
  const UnityCheckResult all_green[] = {green};
  EXPECT_EQ(render_unity_report(all_green, project()).find(grey), std::string::npos);
}

}  // namespace unity_report_test
}  // namespace keld::unity_report
