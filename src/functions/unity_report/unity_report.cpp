#include "functions/unity_report/unity_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "functions/expr/rendering.h"
#include "functions/parallel/thread_pool.h"

namespace keld::unity_report {
namespace {

constexpr std::array<std::string_view, 5> kColors{"#22c55e", "#eab308", "#f59e0b", "#ef4444", "#64748b"};
constexpr std::array<std::string_view, 5> kLabels{"OK", "Watch", "High", "FAIL", "NOT SOLVED"};

constexpr std::string_view kHead =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>KELD Unity Check Report</title><style>"
    "body{font-family:system-ui,Arial,sans-serif;margin:24px;color:#111;}"
    "h1{font-size:20px;}"
    "h2{font-size:16px;margin-top:28px;border-bottom:1px solid #ddd;padding-bottom:4px;}"
    "table{border-collapse:collapse;width:100%;margin:8px 0;font-size:13px;}"
    "th,td{border:1px solid #ddd;padding:4px 8px;text-align:left;}"
    "th{background:#f3f4f6;}"
    ".pill{display:inline-block;padding:1px 8px;border-radius:10px;color:#fff;font-size:12px;}"
    ".calc{font-family:ui-monospace,Consolas,monospace;font-size:12px;background:#f9fafb;"
    "border-left:3px solid #d1d5db;padding:6px 10px;margin:4px 0;}"
    ".report{border:1px solid #e5e7eb;border-left:3px solid #3b82f6;background:#f8fafc;padding:8px 12px;"
    "margin:8px 0;border-radius:4px;}"
    ".muted{color:#6b7280;}"
    "</style></head><body>";

constexpr std::string_view kTableHead =
    "<table><tr><th>Entity</th><th>Utilization</th><th>Status</th><th>Gov. combo</th><th>Location</th></tr>";

// Bytes of one table row without its texts, for sizing the buffer.
constexpr std::size_t kRowEstimate = 160;

// Why checks could not be fully evaluated, as the summary names it.
constexpr std::string_view kUnsolvedCombinations = "one or more load combinations did not solve";
constexpr std::string_view kUnevaluatedEntities = "one or more entities could not be evaluated";

// The checks that could not be fully evaluated, each counted once, and the
// causes met among them: selected combinations without results, or an
// evaluation that gave no verdict (an Indeterminate entity, or a check left
// Indeterminate with nothing evaluated).
struct Unevaluated {
  std::size_t checks = 0;
  bool combinations = false;
  bool entities = false;

  void add(const UnityCheckResult& check) {
    const bool unsolved = !check.unsolved_combination_ids.empty();
    const bool indeterminate_entity = std::ranges::any_of(
        check.per_entity, [](const EntityUnityResult& e) { return e.status == UnityStatus::Indeterminate; });
    const bool unevaluated = indeterminate_entity || (!unsolved && check.status == UnityStatus::Indeterminate);
    if (!unsolved && !unevaluated) return;
    ++checks;
    combinations = combinations || unsolved;
    entities = entities || unevaluated;
  }
};

// "<p ...>{n} check(s) could not be fully evaluated: {causes}. Utilizations
// shown are lower bounds, not verdicts.</p>", nothing when every check was
// evaluated.
void append_unevaluated(std::string& out, const Unevaluated& u) {
  if (u.checks == 0) return;
  fmt::format_to(std::back_inserter(out),
                 "<p class=\"pill\" style=\"background:{}\">{} check(s) could not be fully evaluated: ",
                 status_color(UnityStatus::Indeterminate), u.checks);
  if (u.combinations) out += kUnsolvedCombinations;
  if (u.combinations && u.entities) out += " and ";
  if (u.entities) out += kUnevaluatedEntities;
  out += ". Utilizations shown are lower bounds, not verdicts.</p>";
}

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

void append_entity_label(std::string& out, const EntityRef& entity) {
  auto it = std::back_inserter(out);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, entity_ref::Member>) fmt::format_to(it, "Member {}", e.member_id);
        if constexpr (std::is_same_v<T, entity_ref::MemberSet>) fmt::format_to(it, "Set {}", e.memberset_id);
        if constexpr (std::is_same_v<T, entity_ref::PlateElement>) fmt::format_to(it, "Plate {}", e.plate_element_id);
        if constexpr (std::is_same_v<T, entity_ref::PlateSurface>) fmt::format_to(it, "Surface {}", e.plate_surface_id);
      },
      entity);
}

// Row order: larger utilization first. A NaN is a value that could not be
// computed; it ranks above every number so that it heads its table, which
// keeps the comparison a strict weak order.
bool ranks_before(double a, double b) {
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a > b;
}

// The entries at the governing utilization, a NaN one included.
bool at_governing(double utilization, double governing) {
  return utilization == governing || (std::isnan(utilization) && std::isnan(governing));
}

void append_details(std::string& out, const EntityUnityResult& e) {
  if (e.rendered_report && !e.rendered_report->empty()) {
    out += "<div class=\"report\">";
    append_escaped(out, *e.rendered_report);
    out += "</div>";
  }
  if (e.trace.empty()) return;
  out += "<p class=\"muted\">";
  append_entity_label(out, e.entity);
  out += " \u2014 hand calculation:</p>";
  for (const CalcStep& step : e.trace) {
    out += "<div class=\"calc\"><b>";
    append_escaped(out, step.label);
    out += "</b>: ";
    append_escaped(out, step.formula);
    out += " = ";
    append_escaped(out, step.substituted);
    out += " = <b>";
    // A step of a failing entry that is not a number failed by more than
    // any number (a demand on no resistance, which the written document
    // can only hold as null): it shows as inf, as the entry's row does.
    const bool beyond = e.status == UnityStatus::Red && std::isnan(step.value);
    out += expr::fmt_num(beyond ? std::numeric_limits<double>::infinity() : step.value);
    // A step comparing a demand with a capacity has their ratio as its
    // value: a pure number, while its unit is the demand's and the
    // capacity's (shown in the substituted formula).
    const bool ratio = step.demand || step.capacity;
    if (!step.unit.empty() && !ratio) {
      out += ' ';
      append_escaped(out, step.unit);
    }
    out += "</b></div>";
  }
  if (e.message) {
    out += "<p class=\"muted\">Note: ";
    append_escaped(out, *e.message);
    out += "</p>";
  }
}

// Entries of a table rendered per task of the pool. A check over every
// member of a large model has tens of thousands of rows and, where many
// members fail, as many hand calculations: rendered in runs, each into its
// own text, and appended in order, they give the same bytes as rendering in
// one go.
constexpr std::size_t kEntriesPerRun = 1024;

// render(text, begin, end) appends what the entries [begin, end) give.
template <class Render>
void append_in_runs(std::string& out, std::size_t count, Render&& render) {
  if (count <= kEntriesPerRun) {
    render(out, 0, count);
    return;
  }
  std::vector<std::string> runs((count + kEntriesPerRun - 1) / kEntriesPerRun);
  parallel::parallel_for(runs.size(), [&](std::size_t r) {
    const std::size_t begin = r * kEntriesPerRun;
    render(runs[r], begin, std::min(count, begin + kEntriesPerRun));
  });
  std::size_t size = out.size();
  for (const std::string& run : runs) size += run.size();
  out.reserve(size);
  for (const std::string& run : runs) out += run;
}

// The utilization an entry is shown with. A failing entry whose
// utilization is not a number failed by more than any number: it was
// infinite (a force on a capacity of zero, which the written document can
// only hold as null) or could not be computed. It shows as inf, so that
// neither its row nor the worst utilization reads as less than a failure.
double shown_utilization(const EntityUnityResult& e) {
  return e.status == UnityStatus::Red && std::isnan(e.utilization) ? std::numeric_limits<double>::infinity()
                                                                   : e.utilization;
}

void append_row(std::string& out, const EntityUnityResult& e) {
  out += "<tr><td>";
  append_entity_label(out, e.entity);
  out += "</td><td>";
  out += expr::fmt_num(shown_utilization(e));
  out += "</td><td><span class=\"pill\" style=\"background:";
  out += status_color(e.status);
  out += "\">";
  out += status_label(e.status);
  out += "</span></td><td>";
  if (e.governing_combination_id)
    fmt::format_to(std::back_inserter(out), "CO {}", *e.governing_combination_id);
  else
    out += "\u2014";
  out += "</td><td>";
  if (e.location_x_frac) {
    out += "x/L=";
    out += expr::fmt_num(*e.location_x_frac);
  } else {
    out += "\u2014";
  }
  out += "</td></tr>";
}

// `order` is scratch space reused from check to check.
void append_check(std::string& out, const UnityCheckResult& check, std::vector<std::uint32_t>& order) {
  out += "<h2>";
  append_escaped(out, check.name);
  out += " <span class=\"muted\">(";
  append_escaped(out, check.check_id);
  out += ")</span></h2>";
  out += kTableHead;

  const auto& entries = check.per_entity;
  order.resize(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
    return ranks_before(entries[a].utilization, entries[b].utilization);
  });

  append_in_runs(out, order.size(), [&](std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) append_row(text, entries[order[k]]);
  });
  out += "</table>";

  append_in_runs(out, order.size(), [&](std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const EntityUnityResult& e = entries[order[k]];
      const bool high = e.status == UnityStatus::Orange || e.status == UnityStatus::Red;
      if (high || (check.governing && at_governing(e.utilization, check.governing->utilization)))
        append_details(text, e);
    }
  });
}

void append_pill(std::string& out, UnityStatus status, std::size_t count) {
  fmt::format_to(std::back_inserter(out), "<span class=\"pill\" style=\"background:{}\">{} {}</span>",
                 status_color(status), count, status_label(status));
}

}  // namespace

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string_view status_color(UnityStatus status) { return kColors.at(std::to_underlying(status)); }

std::string_view status_label(UnityStatus status) { return kLabels.at(std::to_underlying(status)); }

std::string entity_label(const EntityRef& entity) {
  std::string out;
  append_entity_label(out, entity);
  return out;
}

std::string render_unity_report(std::span<const UnityCheckResult> results, const Settings& settings) {
  double worst = 0.0;
  std::array<std::size_t, 5> counts{};
  Unevaluated unevaluated;
  std::size_t estimate = kHead.size() + 1024;
  for (const UnityCheckResult& check : results) {
    for (const EntityUnityResult& e : check.per_entity) {
      const double u = shown_utilization(e);
      if (u > worst) worst = u;  // false for a NaN
      ++counts.at(std::to_underlying(e.status));
    }
    unevaluated.add(check);
    estimate += kTableHead.size() + 64 + check.name.size() + check.check_id.size() +
                kRowEstimate * check.per_entity.size();
  }

  std::string out;
  out.reserve(estimate);
  out += kHead;

  const GeneralInfo& info = settings.general_info;
  out += "<h1>Unity Check Report \u2014 ";
  append_escaped(out, info.project_name);
  out += "</h1><p class=\"muted\">";
  append_escaped(out, info.project_name);
  out += " \u00b7 ";
  append_escaped(out, info.author);
  out += " \u00b7 v";
  append_escaped(out, info.version);
  out += "</p><h2>Summary</h2><p>Worst utilization: <b>";
  out += expr::fmt_num(worst);
  out += "</b>. Results: ";
  const std::array<UnityStatus, 4> bands{UnityStatus::Green, UnityStatus::Yellow, UnityStatus::Orange,
                                         UnityStatus::Red};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (i > 0) out += ' ';
    append_pill(out, bands[i], counts[std::to_underlying(bands[i])]);
  }
  out += "</p>";
  append_unevaluated(out, unevaluated);

  std::vector<std::uint32_t> order;
  for (const UnityCheckResult& check : results) append_check(out, check, order);
  out += "</body></html>";
  return out;
}

}  // namespace keld::unity_report
