// The eigen solver on the benchmark frames beside CHOLMOD's bare work on the
// same stiffness operator, in the same run.
//
// For every frame size (frames.h) one document with the four load cases and
// the 100 combinations of frame_loads.h; every step on its own copy:
//   bare   CHOLMOD by itself on the stiffness operator without the held DOFs
//          (as bench_second_order leaves them out): analyse, factorise, and
//          12 single-column solves with that factor;
//   eig    the eigen solver alone on the operator, the consistent mass
//          matrix and the held DOFs, as the modal analysis hands them to it
//          (12 pairs, tolerance 1e-6, at most 100 iterations: the analysis'
//          defaults), with its iteration count `it`.
// Peak MB is the rise of the process's resident high-water mark over the
// resident size just before the step (reset through /proc/self/clear_refs).
//
// Before a row is printed: the solver converged with 12 pairs, all values
// positive and ascending.
//
// Target: the 12 modes within 4x bare.
//
//   bench_eigen [--sizes LIST] [--repeat R]
//
// LIST as for bench_assembly (default 1k,5k,10k; 25k on request); R the runs
// of each figure, the median printed (default 3 below 5k nodes, 1 from there
// on).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/modal/mass_matrix.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/eigen/eigen_solver.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::uint32_t kModes = 12;
constexpr double kTolerance = 1e-6;
constexpr std::uint32_t kMaxIterations = 100;

struct Step {
  double seconds = 0.0;
  double peak_mb = 0.0;
};

template <class F>
Step timed(F&& work) {
  Step step;
  const double baseline = start_peak();
  const auto start = Clock::now();
  work();
  step.seconds = seconds_since(start);
  step.peak_mb = peak_since(baseline);
  return step;
}

KELD frame_document(const FrameSize& size) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size);
  add_combinations(doc);
  return doc;
}

struct Row {
  Step bare, eig;
  std::size_t unknowns = 0;
  std::uint32_t iterations = 0;
  double f1 = 0.0, f12 = 0.0;  // first and last natural frequency, Hz
};

Row run(const FrameSize& size) {
  const KELD base = frame_document(size);
  Row row;

  // CHOLMOD alone: analyse, factorise, 12 single-column solves.
  {
    using keld::sparse::NumericCholesky;
    using keld::sparse::SymbolicCholesky;
    using keld::sparse::ThreadUse;
    const SparseMatrix k = operator_of(base);
    auto held = keld::constraints::collect_constrained_dofs_full(base);
    if (!held) fail("constrained DOFs: " + held.error());
    auto system =
        keld::constraints::SupportedSystem::prepare(base, k, nullptr, std::span<const std::uint64_t>(*held));
    if (!system) fail("engine system: " + system.error());
    const std::vector<bool> removed = outside(system->factorised_block());
    const Reduced reduced = reduce(k, removed);
    if (reduced.zero_dofs != 0) fail(std::to_string(reduced.zero_dofs) + " free DOFs without stiffness");
    row.unknowns = reduced.k.nrows();
    const Eigen::MatrixXd block = keld::eigen::start_block(reduced.k.nrows(), kModes);
    std::vector<Eigen::MatrixXd> columns;
    for (Eigen::Index c = 0; c < block.cols(); ++c) columns.emplace_back(block.col(c));
    double check = 0.0;
    row.bare = timed([&] {
      const auto symbolic = SymbolicCholesky::analyse(reduced.k);
      if (!symbolic) fail("analysis failed: " + symbolic.error());
      const auto factor = NumericCholesky::factorise(*symbolic, reduced.k, ThreadUse::Engine);
      if (!factor) fail("factorisation failed: " + factor.error());
      for (const Eigen::MatrixXd& column : columns) check += factor->solve(column, ThreadUse::Engine).norm();
    });
    if (!std::isfinite(check)) fail("bare solution not finite");
  }

  // The solver alone, on what the modal analysis hands it.
  {
    // The elastic operator with every tie and strut engaged, as the modal
    // analysis builds it without a stiffness reference.
    const SparseMatrix op = operator_of(base);
    auto mass = keld::modal::assemble_global_mass_matrix_sparse(base, keld::MassFormulation::Consistent);
    if (!mass) fail("mass matrix: " + mass.error());
    auto held = keld::constraints::collect_constrained_dofs_full(base);
    if (!held) fail("constrained DOFs: " + held.error());
    keld::eigen::EigenSolution solution;
    row.eig = timed([&] {
      auto solved = keld::eigen::smallest_eigenpairs(op, *mass, *held, kModes, kTolerance, kMaxIterations);
      if (!solved) fail("eigen solver: " + solved.error());
      solution = std::move(*solved);
    });
    if (!solution.converged) fail("eigen solver did not converge in " + std::to_string(solution.iterations));
    if (solution.pairs.size() != kModes) fail("eigen solver gave " + std::to_string(solution.pairs.size()) + " pairs");
    row.iterations = solution.iterations;
    for (std::size_t j = 0; j < solution.pairs.size(); ++j) {
      const double value = solution.pairs[j].value;
      if (!(value > 0.0)) fail("eigenvalue " + std::to_string(j + 1) + " not positive");
      if (j > 0 && !(value >= solution.pairs[j - 1].value)) fail("eigenvalues not ascending");
    }
    row.f1 = std::sqrt(solution.pairs.front().value) / (2.0 * std::numbers::pi);
    row.f12 = std::sqrt(solution.pairs.back().value) / (2.0 * std::numbers::pi);
  }

  return row;
}

template <class Get>
double median_of(const std::vector<Row>& rows, Get get) {
  std::vector<double> values;
  for (const Row& r : rows) values.push_back(get(r));
  return median(values);
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k";
  int repeat = 0;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }}});
  print_thread_settings();
  std::printf(
      "eigen solver (%u pairs, consistent mass) beside CHOLMOD alone (analyse + factorise + %u single-column\n"
      "solves); tolerance %g, at most %u iterations\n"
      "seconds and peak MB (rise over the resident size before the step), medians\n\n",
      kModes, kModes, kTolerance, kMaxIterations);
  std::printf("%-9s %6s %8s %7s %7s %4s %7s %7s %7s %7s %8s %s\n", "frame", "nodes", "unknowns", "bare s", "eig s",
              "it", "bare MB", "eig MB", "f1 Hz", "f12 Hz", "eig/bare", "");
  bool all_met = true;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::vector<Row> rows;
    for (int r = 0; r < runs; ++r) rows.push_back(run(size));
    const double bare = median_of(rows, [](const Row& r) { return r.bare.seconds; });
    const double eig = median_of(rows, [](const Row& r) { return r.eig.seconds; });
    const double ratio = eig / bare;
    const bool met = ratio <= 4.0;
    all_met = all_met && met;
    std::printf("%-9s %6zu %8zu %7.3f %7.3f %4.0f %7.0f %7.0f %7.3f %7.3f %8.2f %s\n", size.name().c_str(),
                size.nodes(), rows.front().unknowns, bare, eig,
                median_of(rows, [](const Row& r) { return static_cast<double>(r.iterations); }),
                median_of(rows, [](const Row& r) { return r.bare.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.eig.peak_mb; }), rows.front().f1, rows.front().f12,
                ratio, met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntarget: eig <= 4x bare: %s\n", all_met ? "met" : "NOT met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_eigen: %s\n", error.what());
  return 1;
}
