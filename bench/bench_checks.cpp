// The design checks against the calculation without them.
//
// For every frame size (frames.h) with the four load cases and 100
// combinations of frame_loads.h (the load cases not solved), three texts go
// through calculate_from_json_internal in the same run:
//   (0) no checks;
//   (1) five user checks over every member: axial, major-axis bending, shear,
//       combined axial and bending, and drift over the member length;
//   (2) the five and the steel member check over every member.
// Each keeps node displacements and reactions only (result_filter), which the
// filter applies after the checks. Before a row is printed the answer is
// checked: every combination solved, every check holding one entry per
// member. Printed: the seconds of each, the checks' share of the calculation,
// the HTML report's time against the time of the checks, and, on its own,
// the compiled evaluation of the combined check's demand on one core
// (evaluations per second), beside CHOLMOD's bare factorisation of the same
// frame's matrix.
//
//   bench_checks [--sizes LIST] [--repeat R] [--steel on|off]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pipeline/pipeline.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/expr/expression.h"
#include "functions/unity_report/unity_report.h"
#include "peak_memory.h"

namespace {

using namespace bench;


// Section moduli and depths of the frame's HEB 300 columns and IPE 400
// beams (SI), which the checks read; the frame itself needs none of them.
void add_design_values(KELD& doc) {
  for (keld::Section& s : doc.model.sections) {
    const bool column = s.name == "HEB 300";
    s.h = column ? 0.300 : 0.400;
    s.b = column ? 0.300 : 0.180;
    s.wel_y = column ? 1.678e-3 : 1.156e-3;
    s.wel_z = column ? 5.710e-4 : 1.460e-4;
    s.wpl_y = column ? 1.869e-3 : 1.307e-3;
    s.wpl_z = column ? 8.700e-4 : 2.290e-4;
    s.ec3 = keld::Ec3SectionParams{};
    s.ec3->section_class = 1;
  }
}

keld::VarBinding quantity(std::string name, keld::QuantitySource source) {
  return keld::VarBinding{std::move(name), keld::VarSource{std::move(source)}};
}

keld::UnityCheckDefinition user_check(std::string id, std::vector<keld::VarBinding> variables, std::string demand,
                                      std::string capacity) {
  keld::UnityCheckDefinition d;
  d.id = id;
  d.name = std::move(id);
  d.applies_to = keld::entity_selector::AllMembers{};
  d.spec = keld::GenericSpec{std::move(variables), std::move(demand), std::move(capacity)};
  return d;
}

std::vector<keld::UnityCheckDefinition> user_checks() {
  using keld::MemberForceComponent;
  using namespace keld::quantity;
  const auto force = [](MemberForceComponent c) { return MemberForce{c, keld::aggregation::MaxAbs{}, {}}; };
  const auto section = [](keld::SectionProperty p) { return Section{p, {}}; };
  const auto fy = [&] { return quantity("fy", Material{keld::MaterialProperty::Fy, {}}); };
  std::vector<keld::UnityCheckDefinition> checks;
  checks.push_back(user_check("axial",
                              {quantity("N", force(MemberForceComponent::N)),
                               quantity("A", section(keld::SectionProperty::Area)), fy()},
                              "abs(N)", "A*fy"));
  checks.push_back(user_check("bending",
                              {quantity("My", force(MemberForceComponent::My)),
                               quantity("W", section(keld::SectionProperty::WplY)), fy()},
                              "abs(My)", "W*fy"));
  checks.push_back(user_check("shear",
                              {quantity("Vz", force(MemberForceComponent::Vz)),
                               quantity("Av", section(keld::SectionProperty::Asz)), fy()},
                              "abs(Vz)", "Av*fy/sqrt(3)"));
  checks.push_back(user_check(
      "combined",
      {quantity("N", force(MemberForceComponent::N)), quantity("My", force(MemberForceComponent::My)),
       quantity("Mz", force(MemberForceComponent::Mz)), quantity("A", section(keld::SectionProperty::Area)),
       quantity("Wy", section(keld::SectionProperty::WplY)), quantity("Wz", section(keld::SectionProperty::WplZ)),
       fy()},
      "abs(N)/(A*fy) + abs(My)/(Wy*fy) + abs(Mz)/(Wz*fy)", "1"));
  checks.push_back(user_check("drift",
                              {quantity("d", Displacement{keld::DispComponent::Magnitude}),
                               quantity("L", Geometry{keld::GeometryProperty::Length, {}})},
                              "d", "L/300"));
  return checks;
}

keld::UnityCheckDefinition steel_check() {
  keld::UnityCheckDefinition d;
  d.id = "steel";
  d.name = "EN 1993-1-1 member check";
  d.applies_to = keld::entity_selector::AllMembers{};
  d.spec = keld::Ec3SteelSpec{};
  return d;
}

std::string document_text(const FrameSize& size, int checks, bool steel) {
  KELD doc = build_frame(size);
  add_design_values(doc);
  add_load_cases(doc, size, kFrameCases);
  add_combinations(doc);
  doc.analysis.options.solve_loadcases = false;
  doc.analysis.options.result_filter =
      std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  if (checks > 0) doc.analysis.unity_checks = user_checks();
  if (steel) doc.analysis.unity_checks.push_back(steel_check());
  std::string text;
  doc.to_writer(text);
  return text;
}

struct Row {
  double seconds = 0.0;
  double peak_mb = 0.0;
  double report_seconds = 0.0;
};

Row run(const std::string& text, std::size_t checks, std::size_t members) {
  Row row;
  const double baseline = start_peak();
  const auto start = Clock::now();
  auto answer = keld::pipeline::calculate_from_json_internal(text);
  row.seconds = seconds_since(start);
  row.peak_mb = peak_since(baseline);
  if (!answer) fail("calculation failed: " + answer.error());
  auto solved = KELD::deserialize(*answer);
  if (!solved) fail("the answer does not read back: " + solved.error().to_string());
  if (!solved->results || solved->results->loadcombinations.size() != kFrameCombinations)
    fail("combination results missing");
  const auto& results = solved->results->unity_check_results;
  if (results.size() != checks) fail("check results missing");
  for (const keld::UnityCheckResult& r : results)
    if (r.per_entity.size() != members) fail("check " + r.check_id + " misses members");
  if (checks > 0) {
    const auto report_start = Clock::now();
    const std::string page = keld::unity_report::render_unity_report(results, solved->settings);
    row.report_seconds = seconds_since(report_start);
    if (page.size() < members) fail("report too short");
  }
  return row;
}

// The compiled combined demand evaluated over changing values on this
// thread: evaluations per second.
double evaluations_per_second() {
  auto compiled = keld::expr::Expression::compile("abs(N)/(A*fy) + abs(My)/(Wy*fy) + abs(Mz)/(Wz*fy)");
  if (!compiled) fail("the benchmark expression does not compile: " + compiled.error());
  std::vector<double> values(compiled->variables().size(), 1.0);
  constexpr std::size_t n = 5'000'000;
  double sum = 0.0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    values[0] = static_cast<double>(i % 1000);
    auto v = compiled->evaluate(values);
    if (!v) fail("evaluation failed: " + v.error());
    sum += *v;
  }
  const double seconds = seconds_since(start);
  if (!std::isfinite(sum)) fail("evaluations gave a non-number");
  return static_cast<double>(n) / seconds;
}

Row median_row(const std::vector<Row>& rows) {
  std::vector<double> s, m, r;
  for (const Row& row : rows) s.push_back(row.seconds), m.push_back(row.peak_mb), r.push_back(row.report_seconds);
  return {median(s), median(m), median(r)};
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,10k";
  int repeat = 0;
  bool steel = true;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--steel", [&](const char* v) { steel = std::string_view(v) != "off"; }}});
  print_thread_settings();
  const double eps = evaluations_per_second();
  std::printf("compiled expression, one core: %.2f million evaluations per second (target >= 5)\n\n", eps / 1e6);
  std::printf("calculate_from_json with %zu combinations: (0) no checks, (1) 5 user checks, (2) 5 + steel check, "
              "over every member\nseconds, medians; report: the HTML page of (2) (or (1))\n\n",
              kFrameCombinations);
  std::printf("%-9s %6s %8s %8s %8s %8s %8s %8s %8s %8s %s\n", "frame", "members", "bare s", "(0) s", "(1) s",
              "(2) s", "(1)/(0)", "(2)/(0)", "report s", "rep/chk", "");
  bool all_met = eps >= 5e6;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    const KELD frame = build_frame(size);
    const std::size_t members = frame.model.members.size();
    const std::string none = document_text(size, 0, false);
    const std::string user = document_text(size, 5, false);
    const std::string both = steel ? document_text(size, 5, true) : std::string();
    std::vector<Row> bare, r0, r1, r2;
    for (int r = 0; r < runs; ++r) {
      KELD one = build_frame(size);
      add_load_cases(one, size, 1);
      bare.push_back(Row{bare_case_one(one).solve.seconds, 0.0, 0.0});
      r0.push_back(run(none, 0, members));
      r1.push_back(run(user, 5, members));
      if (steel) r2.push_back(run(both, 6, members));
    }
    const Row b = median_row(bare), z = median_row(r0), u = median_row(r1);
    const Row s = steel ? median_row(r2) : u;
    const double with_checks = steel ? s.seconds : u.seconds;
    const double check_seconds = std::max(with_checks - z.seconds, 1e-9);
    const double report = steel ? s.report_seconds : u.report_seconds;
    const double ratio = with_checks / z.seconds;
    const bool met = ratio <= 1.2 && report <= 0.1 * check_seconds;
    all_met = all_met && met;
    std::printf("%-9s %6zu %8.3f %8.3f %8.3f %8.3f %8.2f %8.2f %8.3f %8.2f %s\n", size.name().c_str(), members,
                b.seconds, z.seconds, u.seconds, steel ? s.seconds : NAN, u.seconds / z.seconds,
                steel ? s.seconds / z.seconds : NAN, report, report / check_seconds, met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntargets: checks add <= 20%%, report <= 10%% of the checks' time, >= 5 million evaluations/s: %s\n",
              all_met ? "all met" : "NOT all met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_checks: %s\n", error.what());
  return 1;
}
