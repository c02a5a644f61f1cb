// Second-order (P-delta) solves of the benchmark frames beside the
// first-order solves of the same model, in the same run.
//
// For every frame size (frames.h) one document with the four load cases and
// the 100 combinations of frame_loads.h (gravity G and Q, lateral WX and
// WZ), node displacements and reactions kept (result_filter), order
// Nonlinear with the P-delta method. Steps, each on its own copy of the
// document, in the order the pipeline takes them:
//   bare   CHOLMOD by itself on the operator and the load of combination 1
//          (analyse, factorise, solve; held DOFs left out as the engine
//          leaves them out);
//   fo1    first-order solve of combination 1 (its load vector, the solve,
//          reactions and the stored record);
//   fo100  the 100 combinations first order, batched on one factorisation;
//   cases  the four load cases to second order: the shared symbolic
//          analysis, then parallel chunks (their displacements are the
//          combinations' start states, as in the pipeline);
//   so1    combination 1 to second order (the entry with its contact
//          iteration, predictor and stored record), after a symbolic
//          analysis of its own;
//   so100  the 100 combinations to second order on the cases' shared
//          analysis, in parallel chunks of KELD_MAX_PARALLEL_SOLVES (8)
//          copies, merged into the document.
// `it1` is the Newton iteration count of so1, `it100` the sum over so100.
// Peak MB is the rise of the process's resident high-water mark over the
// resident size just before the step (reset through /proc/self/clear_refs).
//
// Before a row is printed: every second-order result converged, without
// errors, method "P_DELTA"; so1 and the so100 entry of combination 1 agree;
// the sway of combination 1 is amplified over the first-order one (`amp`,
// the largest horizontal top displacement), but by less than 2.
//
// Targets: so1 within 5x fo1; so100 within 40x so1.
//
//   bench_second_order [--sizes LIST] [--repeat R] [--tolerance T]
//
// LIST as for bench_assembly (default 1k,5k,10k; 25k on request); R the runs
// of each figure, the median printed (default 3 below 5k nodes, 1 from there
// on); T the analysis tolerance (default 1e-4).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include <malloc.h>

#include "analysis/second_order/combo_symbolic.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/batched_solves.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/pipeline/parallel_solves.h"
#include "analysis/second_order/second_order_entries.h"
#include "frame_loads.h"
#include "frames.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::uint32_t kIterationLimit = 20;

KELD frame_document(const FrameSize& size, double tolerance) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size);
  add_combinations(doc);
  keld::AnalysisOptions& options = doc.analysis.options;
  options.order = keld::AnalysisOrder::Nonlinear;
  options.nonlinear_method = keld::NonlinearMethod::PDelta;
  options.tolerance = tolerance;
  options.result_filter =
      std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  doc.runtime.keep_unemitted_member_blocks = false;
  return doc;
}

void check_second_order(const keld::Results& r) {
  if (!r.solver_diagnostics.converged || !r.errors_and_warnings.errors.empty())
    fail(r.name + " not converged: " +
         (r.errors_and_warnings.errors.empty() ? std::string("no error") : r.errors_and_warnings.errors[0].message));
  if (r.solver_diagnostics.analysis_method != "P_DELTA") fail(r.name + " not solved by P-delta");
}

// The largest horizontal displacement of any node.
double largest_sway(const keld::Results& r) {
  double sway = 0.0;
  for (const auto& [id, d] : r.displacement_nodes) sway = std::max(sway, std::hypot(d.dx, d.dz));
  return sway;
}

struct Row {
  Step bare, fo1, fo100, cases, so1, so100;
  std::uint32_t it1 = 0;
  std::uint64_t it100 = 0;
  double amplification = 0.0;
};

Row run(const FrameSize& size, double tolerance) {
  const KELD base = frame_document(size, tolerance);
  std::vector<std::uint32_t> case_ids, combo_ids;
  for (const keld::LoadCase& c : base.analysis.load_cases) case_ids.push_back(c.id);
  for (const keld::LoadCombination& c : base.analysis.load_combinations) combo_ids.push_back(c.id);
  const keld::ResultType co1 = keld::ResultType::load_combination(1);
  Row row;

  // CHOLMOD by itself on the same operator and load: analyse, factorise,
  // solve, without the held DOFs the engine's system leaves out.
  {
    const SparseMatrix k = operator_of(base);
    auto f = keld::loads::assemble_load_vector_for_combination_with_hinges(base, 1, {});
    if (!f) fail("combination load: " + f.error());
    auto held = keld::constraints::collect_constrained_dofs_full(base, {});
    if (!held) fail("constrained DOFs: " + held.error());
    auto system =
        keld::constraints::SupportedSystem::prepare(base, k, nullptr, std::span<const std::uint64_t>(*held));
    if (!system) fail("engine system: " + system.error());
    const std::vector<bool> removed = outside(system->factorised_block());
    const Eigen::MatrixXd rhs = *f;
    row.bare = timed([&] { (void)bare_cholmod(k, removed, rhs); });
  }

  keld::Results first_order;
  {
    KELD doc = base.clone();
    doc.analysis.options.order = keld::AnalysisOrder::Linear;
    row.fo1 = timed([&] {
      auto f = keld::loads::assemble_load_vector_for_combination_with_hinges(doc, 1, {});
      if (!f) fail("combination load: " + f.error());
      auto solved = keld::first_order::solve_first_order_common(doc, {}, *f, "CO1", co1);
      if (!solved) fail("first-order solve: " + solved.error());
      first_order = std::move(*solved);
    });
  }
  {
    KELD doc = base.clone();
    doc.analysis.options.order = keld::AnalysisOrder::Linear;
    row.fo100 = timed([&] {
      if (auto solved = keld::first_order::solve_load_combinations_batched_first_order(doc, {}, combo_ids); !solved)
        fail("batched first-order combinations: " + solved.error());
    });
  }

  // The load cases' second-order displacements: the combinations start
  // from their factored sum.
  KELD work = base.clone();
  keld::solver_state::SolverState cases;
  row.cases = timed([&] {
    keld::second_order::precompute_shared_symbolic_cholesky(work, {});
    auto outcomes = keld::pipeline::solve_load_cases_chunked(work, cases, case_ids, kIterationLimit);
    for (const auto& o : outcomes) {
      if (!o.result) fail(o.result.error());
      check_second_order(*o.result);
    }
    keld::pipeline::merge_load_case_outcomes(work, cases, std::move(outcomes), {});
  });

  keld::Results single;
  {
    KELD doc = work.clone();
    doc.runtime.combo_symbolic = {};
    keld::solver_state::SolverState state = cases;
    row.so1 = timed([&] {
      keld::second_order::precompute_shared_symbolic_cholesky(doc, {});
      auto solved = keld::second_order::solve_for_load_combination_second_order(doc, state, 1, kIterationLimit);
      if (!solved) fail("second-order combination: " + solved.error());
      single = std::move(*solved);
    });
    check_second_order(single);
    row.it1 = single.solver_diagnostics.iterations.value_or(0);
  }

  row.so100 = timed([&] {
    auto outcomes = keld::pipeline::solve_combinations_chunked(work, cases, combo_ids, true, kIterationLimit);
    keld::pipeline::merge_combination_outcomes(work, std::move(outcomes), {});
  });
  const auto& combos = work.results->loadcombinations;
  if (combos.size() != combo_ids.size() || !work.results->solve_failures.empty()) fail("combinations failed");
  for (const auto& [name, r] : combos) {
    check_second_order(r);
    row.it100 += r.solver_diagnostics.iterations.value_or(0);
  }

  // The same state by either road, and an amplification a P-delta solve of
  // a stiff frame can have.
  const keld::Results& again = combos.at(single.name);
  const double sway = largest_sway(single);
  if (!(std::abs(largest_sway(again) - sway) <= 1e-6 * sway)) fail("combination 1 differs between the two roads");
  row.amplification = sway / largest_sway(first_order);
  if (!(row.amplification > 1.0 && row.amplification < 2.0))
    fail("sway amplification " + std::to_string(row.amplification) + " outside (1, 2)");
  return row;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k";
  int repeat = 0;
  double tolerance = 1e-4;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--tolerance", [&](const char* v) { tolerance = std::atof(v); }}});
  print_thread_settings();
  std::printf("second order (P-delta) beside first order and CHOLMOD alone; %zu cases, %zu combinations; tolerance %g\n"
              "seconds and peak MB (rise over the resident size before the step), medians\n\n",
              kFrameCases, kFrameCombinations, tolerance);
  std::printf("%-9s %6s %7s %7s %7s %7s %7s %8s %4s %6s %7s %7s %7s %7s %6s %6s %5s\n", "frame", "nodes", "bare s", "fo1 s",
              "fo100 s", "cases s", "so1 s", "so100 s", "it1", "it100", "fo1 MB", "so1 MB", "so100MB", "amp",
              "so/fo", "100/1", "");
  bool all_met = true;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::vector<Row> rows;
    for (int r = 0; r < runs; ++r) rows.push_back(run(size, tolerance));
    const double fo1 = median_of(rows, [](const Row& r) { return r.fo1.seconds; });
    const double so1 = median_of(rows, [](const Row& r) { return r.so1.seconds; });
    const double so100 = median_of(rows, [](const Row& r) { return r.so100.seconds; });
    const double r1 = so1 / fo1, r100 = so100 / so1;
    const bool met = r1 <= 5.0 && r100 <= 40.0;
    all_met = all_met && met;
    std::printf("%-9s %6zu %7.3f %7.3f %7.3f %7.3f %7.3f %8.3f %4.0f %6.0f %7.0f %7.0f %7.0f %7.4f %6.2f %6.2f %s\n",
                size.name().c_str(), size.nodes(), median_of(rows, [](const Row& r) { return r.bare.seconds; }), fo1, median_of(rows, [](const Row& r) { return r.fo100.seconds; }),
                median_of(rows, [](const Row& r) { return r.cases.seconds; }), so1, so100,
                median_of(rows, [](const Row& r) { return static_cast<double>(r.it1); }),
                median_of(rows, [](const Row& r) { return static_cast<double>(r.it100); }),
                median_of(rows, [](const Row& r) { return r.fo1.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.so1.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.so100.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.amplification; }), r1, r100, met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntargets: so1 <= 5x fo1, so100 <= 40x so1: %s\n", all_met ? "all met" : "NOT all met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_second_order: %s\n", error.what());
  return 1;
}
