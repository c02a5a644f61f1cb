// The whole calculation, text in and text out, against CHOLMOD's own
// factorisation and solve of the same matrix.
//
// For every frame size (frames.h) three documents are written as JSON text:
//   (1) one load case (G), keeping node displacements and reactions only
//       (result_filter);
//   (F) the same load case with the default output: no result filter, every
//       result block of every node and member (the answer is about 17 times
//       the text of the document);
//   (2) the four load cases and 100 combinations (frame_loads.h), the load
//       cases not solved (`solve_loadcases` false), so that the combinations
//       are the calculation, keeping displacements and reactions.
// Each text goes through calculate_from_json_internal: parse, validate, the
// working copy in SI, the solve, results, checks and the written answer.
// Beside it, in the same run: CHOLMOD's bare analyse + factorise + solve of
// the block the engine factorises, with one right-hand side. For (F) the
// writing of the answer alone is timed too (the answer read back, written
// again as the calculation writes it).
//
// Peak memory is the rise of the process's resident high-water mark over the
// resident size just before each step (the mark is reset through
// /proc/self/clear_refs, freed heap memory handed back first): for the calculation with its input text already in
// memory, for CHOLMOD with the matrix already assembled.
//
// Before a row is printed the answer is checked: every result present,
// converged and without errors, and the reactions of the one case balancing
// its load.
//
//   bench_pipeline [--sizes LIST] [--repeat R] [--combinations-up-to NODES]
//                  [--only-combinations on]
//
// LIST as for bench_assembly (default 1k,5k,10k,25k; 50k on request); R the
// runs of each figure, the median printed (default 3 below 5k nodes, 1 from
// there on); (2) runs on frames of at most NODES nodes (default all: its
// answer holds an entry per member and combination, many GB on the largest
// frames). With --only-combinations on, only (2) runs, once per repeat and
// without a row of targets: for profiling that calculation alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include <malloc.h>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/pipeline/pipeline.h"
#include "frame_loads.h"
#include "frames.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::string_view kContext = "the benchmark's system has no solution";

struct Row {
  double seconds = 0.0;
  double peak_mb = 0.0;
  std::size_t text_mb = 0;
  // The answer's size and, for the default output, the writing alone.
  std::size_t answer_mb = 0;
  double write_seconds = 0.0;
};

std::string document_text(const FrameSize& size, bool combinations, bool every_block) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size, combinations ? kFrameCases : 1);
  if (combinations) {
    add_combinations(doc);
    doc.analysis.options.solve_loadcases = false;
  }
  if (!every_block) {
    doc.analysis.options.result_filter =
        std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  }
  std::string text;
  doc.to_writer(text);
  return text;
}

void check_answer(const KELD& solved, bool combinations) {
  if (!solved.results) fail("no results section");
  const auto& stored = combinations ? solved.results->loadcombinations : solved.results->loadcases;
  if (stored.size() != (combinations ? kFrameCombinations : 1)) fail("results missing");
  for (const auto& [name, r] : stored) {
    if (!r.solver_diagnostics.converged || !r.errors_and_warnings.errors.empty()) fail(name + " not converged");
  }
  if (combinations) return;
  const keld::Results& r = stored.begin()->second;
  double applied = 0.0, reaction = 0.0;
  for (const keld::NodalLoad& load : solved.analysis.load_cases.front().nodal_loads) {
    applied += load.magnitude * load.direction[1];
  }
  for (const auto& [id, node] : r.reaction_nodes) reaction += node.nodal_forces.fy;
  if (!(std::abs(applied + reaction) <= 1e-6 * std::abs(applied))) fail("reactions do not balance the load");
}

Row run_pipeline(const std::string& text, bool combinations, bool time_writing = false) {
  Row row;
  row.text_mb = text.size() >> 20;
  const double baseline = start_peak();
  const auto start = Clock::now();
  auto answer = keld::pipeline::calculate_from_json_internal(text);
  row.seconds = seconds_since(start);
  row.peak_mb = peak_since(baseline);
  if (!answer) fail("calculation failed: " + answer.error());
  row.answer_mb = answer->size() >> 20;
  auto solved = KELD::deserialize(*answer);
  if (!solved) fail("the answer does not read back: " + solved.error().to_string());
  check_answer(*solved, combinations);
  if (time_writing) {
    const std::size_t size = answer->size();
    answer = std::string();
    const auto write_start = Clock::now();
    const auto again = keld::pipeline::write_answer(*solved, size);
    row.write_seconds = seconds_since(write_start);
    if (again.size() != size) fail("the answer written again differs in size");
  }
  return row;
}

Row run_bare(const FrameSize& size) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size, 1);
  const BareCase bare = bare_case_one(doc);
  Row row;
  row.peak_mb = bare.peak_mb;
  row.seconds = bare.solve.seconds;
  return row;
}

Row median_row(const std::vector<Row>& rows) {
  return {median_of(rows, [](const Row& r) { return r.seconds; }),
          median_of(rows, [](const Row& r) { return r.peak_mb; }), rows.front().text_mb, rows.front().answer_mb,
          median_of(rows, [](const Row& r) { return r.write_seconds; })};
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k,25k";
  int repeat = 0;
  std::size_t combinations_up_to = std::numeric_limits<std::size_t>::max();
  bool only_combinations = false;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--combinations-up-to",
                 [&](const char* v) { combinations_up_to = static_cast<std::size_t>(std::max(0L, std::atol(v))); }},
                {"--only-combinations", [&](const char* v) { only_combinations = std::string_view(v) == "on"; }}});
  if (only_combinations) {
    for (const FrameSize& size : parse_sizes(sizes_text)) {
      const std::string combo_text = document_text(size, true, false);
      for (int r = 0; r < std::max(repeat, 1); ++r) {
        const Row c = run_pipeline(combo_text, true);
        std::printf("%s: %zu combinations %.3f s, peak %.0f MB\n", size.name().c_str(), kFrameCombinations,
                    c.seconds, c.peak_mb);
        std::fflush(stdout);
      }
    }
    return 0;
  }
  print_thread_settings();
  std::printf("calculate_from_json: (1) one load case, (2) %zu combinations of %zu cases, both with displacements "
              "and reactions kept;\n(F) one load case with the default output (every block; answer MB, its "
              "writing alone)\nseconds and peak MB (rise over the resident size before the step), medians\n\n",
              kFrameCombinations, kFrameCases);
  std::printf("%-9s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s %7s %7s\n", "frame", "nodes", "text MB",
              "bare s", "1case s", "F s", "F out MB", "F write", "100co s", "bare MB", "1case MB", "F MB",
              "100co MB", "1/bare", "F/bare", "100/1", "MB/bare");
  bool all_met = true;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    const bool with_combinations = size.nodes() <= combinations_up_to;
    const std::string one_text = document_text(size, false, false);
    const std::string full_text = document_text(size, false, true);
    const std::string combo_text = with_combinations ? document_text(size, true, false) : std::string();
    std::vector<Row> bare, one, full, combos;
    for (int r = 0; r < runs; ++r) {
      bare.push_back(run_bare(size));
      one.push_back(run_pipeline(one_text, false));
      full.push_back(run_pipeline(full_text, false, true));
      combos.push_back(with_combinations ? run_pipeline(combo_text, true) : Row{});
    }
    const Row b = median_row(bare), o = median_row(one), f = median_row(full), c = median_row(combos);
    const double r1 = o.seconds / b.seconds, rf = f.seconds / b.seconds, r100 = c.seconds / o.seconds;
    const double rm = std::max({o.peak_mb, f.peak_mb, c.peak_mb}) / b.peak_mb;
    const bool met = r1 <= 1.25 && rf <= 1.25 && (!with_combinations || r100 <= 1.5) && rm <= 2.0;
    all_met = all_met && met;
    std::printf("%-9s %6zu %8zu %8.3f %8.3f %8.3f %8zu %8.3f %8.3f %8.0f %8.0f %8.0f %8.0f %7.2f %7.2f %7.2f %7.2f "
                "%s\n",
                size.name().c_str(), size.nodes(), o.text_mb, b.seconds, o.seconds, f.seconds, f.answer_mb,
                f.write_seconds, c.seconds, b.peak_mb, o.peak_mb, f.peak_mb, c.peak_mb, r1, rf, r100, rm,
                met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntargets: 1 case (either output) <= 1.25x bare, 100 combinations <= 1.5x 1 case, peak <= 2x bare: %s\n",
              all_met ? "all met" : "NOT all met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_pipeline: %s\n", error.what());
  return 1;
}
