// Buildings whose floors are held by rigid links, with joint zones as end
// offsets, under both rigid strategies, beside the same building without
// links or offsets: the whole calculation of each analysis.
//
// For every frame size (frames.h) five models: `plain` (the frame as the
// other benchmarks build it), and `star` and `chain` (every floor one rigid
// body through `Rigid` links from a centre node to each floor node, or
// through a chain of them; every beam shortened by 0.15 m joint zones at
// both ends as end offsets: FrameLinks), each of those under `LinearMpc` and
// `RigidMember`. Each model with the four load cases of frame_loads.h goes
// through run_pipeline_to_model (parse, validate, the SI working copy, the
// solve, results; the answer is not written) four times, each on its own
// text, node displacements and reactions kept:
//   fo     the four load cases and the first four combinations (N) of
//          frame_loads.h, first order;
//   pd     the same, P-delta (order Nonlinear), with the sum of their Newton
//          iterations `it`;
//   buck   the first 6 buckling factors of load case G, the load cases not
//          solved (`solve_loadcases` false);
//   modal  the first 12 modes, consistent mass, the load cases not solved.
//
// Before a row is printed: every load case converged without errors; the
// vertical reactions of G balance its load (1e-6 of it); the P-delta sway of
// combination 1 amplified over the first-order sway (`amp`), by less than 2; 6 buckling factors
// and 12 frequencies, positive and ascending, without "eigen_not_converged".
// Star and chain make the same rigid floors: under `LinearMpc` their
// first-order and P-delta displacements of every grid node agree within 1e-6
// of the largest (else the run fails). `dev` is the largest difference of a
// grid node's first-order displacement (G and WX) from the `LinearMpc` model
// with the same floors, over the largest displacement: how far from rigid the
// stand-ins of `RigidMember` are (printed, not checked). `T1` is the first
// period (s), `alpha1` the first buckling factor.
//
// With `--cases 1`, below each row of a first-order or P-delta run: `eq`,
// the largest out-of-balance of the whole structure over the results (the
// applied forces plus the reactions, over the applied forces), and, for
// first order, each result's own by name; for P-delta, each result's Newton
// iterations and reported residual.
//
//   bench_links [--sizes LIST] [--repeat R] [--only LIST] [--joint-zone M] [--cases 1]
//               [--combinations N]
//
// LIST as for bench_assembly (default 1k,4k); R the runs of each figure, the
// median printed (default 3 below 5k nodes, 1 from there on); --only a
// comma-separated choice of the models (plain, star-mpc, star-rm, chain-mpc,
// chain-rm; default all) and analyses (fo, pd, buck, modal), e.g.
// `--only chain-mpc,pd`: a model or an analysis not named is skipped when the
// list names any of that kind. M the joint zones' length in m (default
// 0.15; 0: floors of links without offsets). N the combinations of fo and
// pd, the first ones of frame_loads.h (default 4, at most 100).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/pipeline/pipeline.h"
#include "frame_loads.h"
#include "frames.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::uint32_t kModes = 12;
constexpr std::uint32_t kBucklingModes = 6;
std::size_t combinations = 4;  // --combinations: the first ones of frame_loads.h
constexpr double kJointZone = 0.15;  // m: half the depth of an HEB 300 column (the default)

bool print_cases = false;  // --cases 1

enum class Analysis : std::uint8_t { FirstOrder, PDelta, Buckling, Modal };
constexpr const char* kAnalysisNames[] = {"fo", "pd", "buck", "modal"};

struct Model {
  std::string name;
  FrameLinks links;
  keld::RigidStrategy strategy = keld::RigidStrategy::LinearMpc;
};

std::vector<Model> all_models(double joint_zone) {
  const FrameLinks star{LinkFloor::Star, joint_zone}, chain{LinkFloor::Chain, joint_zone};
  return {{"plain", {}, keld::RigidStrategy::LinearMpc},
          {"star-mpc", star, keld::RigidStrategy::LinearMpc},
          {"star-rm", star, keld::RigidStrategy::RigidMember},
          {"chain-mpc", chain, keld::RigidStrategy::LinearMpc},
          {"chain-rm", chain, keld::RigidStrategy::RigidMember}};
}

std::string document_text(const FrameSize& size, const Model& model, Analysis analysis) {
  KELD doc = build_frame(size, model.links);
  add_load_cases(doc, size);
  if (analysis == Analysis::FirstOrder || analysis == Analysis::PDelta) {
    add_combinations(doc);
    doc.analysis.load_combinations.resize(combinations);
  }
  keld::AnalysisOptions& options = doc.analysis.options;
  options.rigid_strategy = model.strategy;
  options.result_filter =
      std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  if (analysis == Analysis::PDelta) {
    options.order = keld::AnalysisOrder::Nonlinear;
    options.nonlinear_method = keld::NonlinearMethod::PDelta;
  }
  if (analysis == Analysis::Buckling) {
    options.solve_loadcases = false;
    keld::BucklingAnalysisSettings settings;
    settings.num_modes = kBucklingModes;
    settings.reference = keld::LoadCaseRef{1};
    doc.analysis.buckling = settings;
  }
  if (analysis == Analysis::Modal) {
    options.solve_loadcases = false;
    keld::ModalAnalysisSettings settings;
    settings.num_modes = kModes;
    settings.mass_formulation = keld::MassFormulation::Consistent;
    doc.analysis.modal = settings;
  }
  std::string text;
  doc.to_writer(text);
  return text;
}

bool has_warning(const std::vector<keld::SolverMessage>& warnings, std::string_view code) {
  return std::ranges::any_of(warnings, [&](const keld::SolverMessage& m) { return m.code == code; });
}

// The displacements (dx, dy, dz) of the grid nodes, case by case in the
// order of the load cases, as one list.
using Field = std::vector<double>;

Field grid_field(const KELD& solved, const FrameSize& size) {
  Field field;
  for (const keld::LoadCase& c : solved.analysis.load_cases) {
    const keld::Results& r = solved.results->loadcases.at(c.name);
    for (std::uint32_t id = 1; id <= size.nodes(); ++id) {
      const auto& d = r.displacement_nodes.at(id);
      field.insert(field.end(), {d.dx, d.dy, d.dz});
    }
  }
  return field;
}

double largest(const Field& f) {
  double m = 0.0;
  for (const double v : f) m = std::max(m, std::abs(v));
  return m;
}

// The largest difference of two fields over the largest entry of `reference`.
double deviation(const Field& f, const Field& reference) {
  if (f.size() != reference.size()) fail("fields of different sizes");
  double d = 0.0;
  for (std::size_t i = 0; i < f.size(); ++i) d = std::max(d, std::abs(f[i] - reference[i]));
  return d / largest(reference);
}

// The largest horizontal displacement of a grid node under combination 1.
double sway_co1(const KELD& solved, const FrameSize& size) {
  const keld::Results& r = solved.results->loadcombinations.at("CO1");
  double sway = 0.0;
  for (std::uint32_t id = 1; id <= size.nodes(); ++id) {
    const auto& d = r.displacement_nodes.at(id);
    sway = std::max(sway, std::hypot(d.dx, d.dz));
  }
  return sway;
}

void check_cases(const KELD& solved, bool second_order) {
  if (solved.results->loadcases.size() != kFrameCases || !solved.results->load_case_failures.empty() ||
      solved.results->loadcombinations.size() != combinations || !solved.results->solve_failures.empty())
    fail("load cases or combinations missing or failed");
  std::vector<const keld::Results*> all;
  for (const auto& [name, r] : solved.results->loadcases) all.push_back(&r);
  for (const auto& [name, r] : solved.results->loadcombinations) all.push_back(&r);
  for (const keld::Results* result : all) {
    const keld::Results& r = *result;
    const std::string& name = r.name;
    if (!r.solver_diagnostics.converged || !r.errors_and_warnings.errors.empty())
      fail(name + " not converged: " +
           (r.errors_and_warnings.errors.empty() ? std::string("no error") : r.errors_and_warnings.errors[0].message));
    if (second_order && r.solver_diagnostics.analysis_method != "P_DELTA") fail(name + " not solved by P-delta");
  }
  double applied = 0.0, reaction = 0.0;
  for (const keld::NodalLoad& load : solved.analysis.load_cases.front().nodal_loads) {
    applied += load.magnitude * load.direction[1];
  }
  for (const auto& [id, node] : solved.results->loadcases.at("G").reaction_nodes) reaction += node.nodal_forces.fy;
  if (!(std::abs(applied + reaction) <= 1e-6 * std::abs(applied))) fail("reactions of G do not balance its load");
}

void check_ascending(const std::vector<double>& values, std::size_t count, const std::string& what) {
  if (values.size() != count) fail(what + ": " + std::to_string(values.size()) + " values");
  for (std::size_t j = 0; j < values.size(); ++j) {
    if (!(values[j] > 0.0) || !std::isfinite(values[j])) fail(what + " " + std::to_string(j + 1) + " not positive");
    if (j > 0 && !(values[j] >= values[j - 1])) fail(what + " not ascending");
  }
}

// The applied force of each result (load cases and combinations of nodal
// forces) plus its reactions, over the applied force: the largest; each
// result's own, by name, appended to `each` when given.
double out_of_balance(const KELD& solved, std::string* each = nullptr) {
  std::map<std::uint32_t, Eigen::Vector3d> by_case;
  for (const keld::LoadCase& c : solved.analysis.load_cases) {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const keld::NodalLoad& load : c.nodal_loads) {
      sum += load.magnitude * Eigen::Vector3d(load.direction[0], load.direction[1], load.direction[2]);
    }
    by_case[c.id] = sum;
  }
  const auto reactions = [](const keld::Results& r) {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const auto& [id, node] : r.reaction_nodes) {
      sum += Eigen::Vector3d(node.nodal_forces.fx, node.nodal_forces.fy, node.nodal_forces.fz);
    }
    return sum;
  };
  double worst = 0.0;
  const auto add = [&](const keld::Results& r, const Eigen::Vector3d& applied) {
    const double eq = (applied + reactions(r)).norm() / applied.norm();
    worst = std::max(worst, eq);
    if (each != nullptr) {
      char part[96];
      std::snprintf(part, sizeof part, " %s %.1e", r.name.c_str(), eq);
      *each += part;
    }
  };
  for (const keld::LoadCase& c : solved.analysis.load_cases) {
    add(solved.results->loadcases.at(c.name), by_case.at(c.id));
  }
  for (const keld::LoadCombination& c : solved.analysis.load_combinations) {
    Eigen::Vector3d applied = Eigen::Vector3d::Zero();
    for (const keld::LoadCaseFactor& f : c.load_case_factors) applied += f.factor * by_case.at(f.load_case_id);
    add(solved.results->loadcombinations.at(c.name), applied);
  }
  return worst;
}

// Each P-delta result's iterations and reported residual, in the order of
// the load cases and combinations.
std::string newton_runs(const KELD& solved) {
  std::string text;
  const auto add = [&](const keld::Results& r) {
    char part[96];
    std::snprintf(part, sizeof part, " %s %u/%.2e%s", r.name.c_str(), r.solver_diagnostics.iterations.value_or(0),
                  r.solver_diagnostics.residual_norm.value_or(NAN), r.solver_diagnostics.converged ? "" : "(not converged)");
    text += part;
  };
  for (const keld::LoadCase& c : solved.analysis.load_cases) add(solved.results->loadcases.at(c.name));
  for (const keld::LoadCombination& c : solved.analysis.load_combinations) add(solved.results->loadcombinations.at(c.name));
  return text;
}

struct Row {
  double eq_fo = NAN, eq_pd = NAN;  // out_of_balance
  std::string eq_each_fo;           // each first-order result's
  std::string runs;                 // newton_runs of P-delta
  std::map<Analysis, double> seconds;
  std::uint64_t iterations = 0;
  double dev = NAN, amplification = NAN, t1 = NAN, alpha1 = NAN;
  Field fo, pd;  // grid displacements, first order and P-delta
};

KELD calculate(const std::string& text, double& seconds) {
  const auto start = Clock::now();
  auto solved = keld::pipeline::run_pipeline_to_model(text);
  seconds = seconds_since(start);
  if (!solved) fail("calculation failed: " + solved.error());
  if (!solved->results) fail("no results section");
  return std::move(*solved);
}

Row run(const FrameSize& size, const Model& model, const std::vector<Analysis>& analyses) {
  Row row;
  const auto wanted = [&](Analysis a) { return std::ranges::find(analyses, a) != analyses.end(); };
  double first_sway = NAN;
  if (wanted(Analysis::FirstOrder) || wanted(Analysis::PDelta)) {
    const KELD solved = calculate(document_text(size, model, Analysis::FirstOrder), row.seconds[Analysis::FirstOrder]);
    check_cases(solved, false);
    row.eq_fo = out_of_balance(solved, &row.eq_each_fo);
    row.fo = grid_field(solved, size);
    first_sway = sway_co1(solved, size);
  }
  if (wanted(Analysis::PDelta)) {
    const KELD solved = calculate(document_text(size, model, Analysis::PDelta), row.seconds[Analysis::PDelta]);
    row.eq_pd = out_of_balance(solved);
    row.runs = newton_runs(solved);
    // Printed before the checks, so that a result that did not converge
    // shows how far it got.
    if (print_cases) std::printf("  pd eq %.1e;%s\n", row.eq_pd, row.runs.c_str());
    check_cases(solved, true);
    for (const auto& [name, r] : solved.results->loadcases) row.iterations += r.solver_diagnostics.iterations.value_or(0);
    for (const auto& [name, r] : solved.results->loadcombinations)
      row.iterations += r.solver_diagnostics.iterations.value_or(0);
    row.pd = grid_field(solved, size);
    row.amplification = sway_co1(solved, size) / first_sway;
    if (!(row.amplification > 1.0 && row.amplification < 2.0))
      fail("sway amplification " + std::to_string(row.amplification) + " outside (1, 2)");
  }
  if (wanted(Analysis::Buckling)) {
    const KELD solved = calculate(document_text(size, model, Analysis::Buckling), row.seconds[Analysis::Buckling]);
    if (!solved.results->buckling) fail("no buckling results");
    const keld::BucklingResults& b = *solved.results->buckling;
    if (has_warning(b.warnings, "eigen_not_converged")) fail("buckling analysis did not converge");
    std::vector<double> factors;
    for (const auto& m : b.modes) factors.push_back(m.critical_load_factor);
    check_ascending(factors, kBucklingModes, "buckling factor");
    row.alpha1 = factors.front();
  }
  if (wanted(Analysis::Modal)) {
    const KELD solved = calculate(document_text(size, model, Analysis::Modal), row.seconds[Analysis::Modal]);
    if (!solved.results->modal) fail("no modal results");
    const keld::ModalResults& m = *solved.results->modal;
    if (has_warning(m.warnings, "eigen_not_converged")) fail("modal analysis did not converge");
    std::vector<double> frequencies;
    for (const auto& mode : m.modes) frequencies.push_back(mode.natural_frequency);
    check_ascending(frequencies, kModes, "frequency");
    row.t1 = 1.0 / frequencies.front();
  }
  if (!wanted(Analysis::FirstOrder)) row.seconds.erase(Analysis::FirstOrder);
  return row;
}

// "-" for a figure not measured.
std::string figure(double value, const char* format) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,4k";
  std::string only;
  int repeat = 0;
  double joint_zone = kJointZone;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--cases", [&](const char* v) { print_cases = std::string_view(v) == "1"; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--only", [&](const char* v) { only = v; }},
                {"--joint-zone", [&](const char* v) { joint_zone = std::max(0.0, std::atof(v)); }},
                {"--combinations", [&](const char* v) { combinations = static_cast<std::size_t>(positive(v)); }}});
  if (combinations > kFrameCombinations) fail("--combinations: at most " + std::to_string(kFrameCombinations));
  std::vector<Model> models;
  std::vector<Analysis> analyses;
  {
    std::vector<std::string> names;
    for (std::size_t start = 0; !only.empty() && start <= only.size();) {
      const std::size_t comma = std::min(only.find(',', start), only.size());
      names.push_back(only.substr(start, comma - start));
      start = comma + 1;
    }
    const auto named = [&](std::string_view n) { return std::ranges::find(names, n) != names.end(); };
    for (const Model& m : all_models(joint_zone)) {
      if (named(m.name)) models.push_back(m);
    }
    for (int a = 0; a < 4; ++a) {
      if (named(kAnalysisNames[a])) analyses.push_back(static_cast<Analysis>(a));
    }
    std::size_t known = models.size() + analyses.size();
    if (known != names.size()) fail("--only names an unknown model or analysis");
    if (models.empty()) models = all_models(joint_zone);
    if (analyses.empty()) analyses = {Analysis::FirstOrder, Analysis::PDelta, Analysis::Buckling, Analysis::Modal};
  }
  print_thread_settings();
  std::printf("whole calculations of buildings with floors of rigid links and %.2f m joint zones as end offsets\n"
              "fo, pd: %zu load cases and %zu combinations first order and P-delta; buck: %u factors of G; modal: %u modes\n"
              "seconds, medians; dev: first-order grid displacements against LinearMpc with the same floors\n\n",
              joint_zone, kFrameCases, combinations, kBucklingModes, kModes);
  std::printf("%-9s %6s %6s %-10s %7s %7s %4s %7s %7s %6s %7s %7s %9s\n", "frame", "nodes", "links", "model",
              "fo s", "pd s", "it", "buck s", "modal s", "amp", "alpha1", "T1 s", "dev");
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::map<std::string, Row> by_model;
    for (const Model& model : models) {
      std::vector<Row> rows;
      for (int r = 0; r < runs; ++r) rows.push_back(run(size, model, analyses));
      Row row = rows.front();
      for (auto& [analysis, s] : row.seconds) {
        const Analysis a = analysis;
        s = median_of(rows, [a](const Row& r) { return r.seconds.at(a); });
      }
      // Against LinearMpc with the same floors, where that ran first.
      if (model.strategy == keld::RigidStrategy::RigidMember) {
        const std::string mpc = model.name.substr(0, model.name.find('-')) + "-mpc";
        if (by_model.contains(mpc) && !row.fo.empty()) row.dev = deviation(row.fo, by_model.at(mpc).fo);
      }
      // Star and chain under LinearMpc: the same rigid floors.
      if (model.name == "chain-mpc" && by_model.contains("star-mpc")) {
        const Row& star = by_model.at("star-mpc");
        if (!row.fo.empty() && !(deviation(row.fo, star.fo) <= 1e-6)) fail("star and chain differ in first order");
        if (!row.pd.empty() && !(deviation(row.pd, star.pd) <= 1e-6)) fail("star and chain differ in P-delta");
      }
      const KELD doc = build_frame(size, model.links);
      const std::size_t links = static_cast<std::size_t>(std::ranges::count_if(
          doc.model.members, [](const keld::Member& m) { return m.member_type == keld::MemberType::Rigid; }));
      const auto seconds = [&](Analysis a) { return row.seconds.contains(a) ? row.seconds.at(a) : NAN; };
      std::printf("%-9s %6zu %6zu %-10s %7s %7s %4s %7s %7s %6s %7s %7s %9s\n", size.name().c_str(),
                  doc.model.nodes.size(), links, model.name.c_str(),
                  figure(seconds(Analysis::FirstOrder), "%.3f").c_str(), figure(seconds(Analysis::PDelta), "%.3f").c_str(),
                  figure(row.seconds.contains(Analysis::PDelta) ? static_cast<double>(row.iterations) : NAN, "%.0f").c_str(),
                  figure(seconds(Analysis::Buckling), "%.3f").c_str(), figure(seconds(Analysis::Modal), "%.3f").c_str(),
                  figure(row.amplification, "%.4f").c_str(), figure(row.alpha1, "%.3f").c_str(),
                  figure(row.t1, "%.4f").c_str(), figure(row.dev, "%.2e").c_str());
      if (print_cases && !std::isnan(row.eq_fo)) std::printf("  fo eq %.1e;%s\n", row.eq_fo, row.eq_each_fo.c_str());
      std::fflush(stdout);
      by_model.emplace(model.name, std::move(row));
    }
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_links: %s\n", error.what());
  return 1;
}
