// The modal analysis and its eigen solver on the benchmark frames beside
// CHOLMOD's bare work on the same stiffness operator, in the same run.
//
// For every frame size (frames.h) one document with the four load cases and
// the 100 combinations of frame_loads.h; every step on its own copy:
//   bare   CHOLMOD by itself on the stiffness operator without the held DOFs
//          (as bench_second_order leaves them out): analyse, factorise, and
//          12 single-column solves with that factor;
//   eig    the eigen solver alone on the modal analysis' operator, the
//          consistent mass matrix and the held DOFs (12 pairs, tolerance
//          1e-6, at most 100 iterations: the analysis' defaults), with its
//          iteration count `it`;
//   modes  the modal analysis, first 12 modes, consistent mass
//          (`modal::solve_modal`: operator, mass matrix, solver, results);
//   buck   the first 6 buckling factors of combination 1
//          (`buckling::solve_buckling_for_reference`: reference state,
//          geometric stiffness, solver, classification).
// Peak MB is the rise of the process's resident high-water mark over the
// resident size just before the step (reset through /proc/self/clear_refs).
//
// Before a row is printed: the solver converged with 12 pairs, all values
// positive and ascending; the modal analysis gave 12 modes without an
// "eigen_not_converged" warning, with the solver's frequencies; 6 buckling
// factors, positive and ascending, without that warning.
//
// Target: modes within 4x bare.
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

#include "analysis/buckling/buckling_runs.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/eigen/eigen_solver.h"
#include "peak_memory.h"

namespace {

using namespace bench;

constexpr std::uint32_t kModes = 12;
constexpr std::uint32_t kBucklingModes = 6;
constexpr double kTolerance = 1e-6;
constexpr std::uint32_t kMaxIterations = 100;

bool has_warning(const std::vector<keld::SolverMessage>& warnings, std::string_view code) {
  return std::ranges::any_of(warnings, [&](const keld::SolverMessage& m) { return m.code == code; });
}

KELD frame_document(const FrameSize& size) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size);
  add_combinations(doc);
  return doc;
}

struct Row {
  Step bare, eig, modes, buck;
  std::size_t unknowns = 0;
  std::uint32_t iterations = 0;
  double f1 = 0.0, f12 = 0.0;  // first and last natural frequency, Hz
  double alpha1 = 0.0;         // first critical load factor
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
    auto held = keld::constraints::collect_constrained_dofs_full(base, {});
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
  std::vector<double> frequencies;
  {
    auto op = keld::modal::eigen_operator_for_dynamic_analysis(base, std::nullopt, false, "Modal analysis");
    if (!op) fail("modal operator: " + op.error());
    auto mass = keld::modal::assemble_global_mass_matrix_sparse(base, keld::MassFormulation::Consistent);
    if (!mass) fail("mass matrix: " + mass.error());
    auto held = keld::constraints::collect_constrained_dofs_full(base, {});
    if (!held) fail("constrained DOFs: " + held.error());
    keld::eigen::EigenSolution solution;
    row.eig = timed([&] {
      auto solved = keld::eigen::smallest_eigenpairs(op->op, *mass, *held, kModes, kTolerance, kMaxIterations);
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
    for (const auto& pair : solution.pairs) frequencies.push_back(std::sqrt(pair.value) / (2.0 * std::numbers::pi));
    row.f1 = frequencies.front();
    row.f12 = frequencies.back();
  }

  {
    keld::ModalAnalysisSettings settings;
    settings.num_modes = kModes;
    settings.mass_formulation = keld::MassFormulation::Consistent;
    keld::ModalResults modal;
    row.modes = timed([&] {
      auto solved = keld::modal::solve_modal(base, settings);
      if (!solved) fail("modal analysis: " + solved.error());
      modal = std::move(*solved);
    });
    if (has_warning(modal.warnings, "eigen_not_converged")) fail("modal analysis did not converge");
    if (modal.modes.size() != kModes) fail("modal analysis gave " + std::to_string(modal.modes.size()) + " modes");
    for (std::size_t j = 0; j < modal.modes.size(); ++j) {
      const double f = modal.modes[j].natural_frequency;
      if (!(std::fabs(f - frequencies[j]) <= 1e-6 * frequencies[j])) {
        fail("mode " + std::to_string(j + 1) + ": modal frequency differs from the solver's");
      }
    }
  }

  {
    keld::BucklingAnalysisSettings settings;
    settings.num_modes = kBucklingModes;
    const keld::EigenLoadRef reference = keld::LoadCombinationRef{1};
    settings.reference = reference;
    keld::BucklingResults buckling;
    row.buck = timed([&] {
      auto solved = keld::buckling::solve_buckling_for_reference(base, settings, reference);
      if (!solved) fail("buckling analysis: " + solved.error());
      buckling = std::move(*solved);
    });
    if (has_warning(buckling.warnings, "eigen_not_converged")) fail("buckling analysis did not converge");
    if (buckling.modes.size() != kBucklingModes) {
      fail("buckling analysis gave " + std::to_string(buckling.modes.size()) + " modes");
    }
    for (std::size_t j = 0; j < buckling.modes.size(); ++j) {
      const double alpha = buckling.modes[j].critical_load_factor;
      if (!(alpha > 0.0)) fail("buckling factor " + std::to_string(j + 1) + " not positive");
      if (j > 0 && !(alpha >= buckling.modes[j - 1].critical_load_factor)) fail("buckling factors not ascending");
    }
    row.alpha1 = buckling.modes.front().critical_load_factor;
  }
  return row;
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
      "modal analysis (%u modes, consistent mass), the eigen solver alone and buckling (%u factors, combination 1)\n"
      "beside CHOLMOD alone (analyse + factorise + %u single-column solves); tolerance %g, at most %u iterations\n"
      "seconds and peak MB (rise over the resident size before the step), medians\n\n",
      kModes, kBucklingModes, kModes, kTolerance, kMaxIterations);
  std::printf("%-9s %6s %8s %7s %7s %4s %7s %7s %7s %7s %7s %7s %7s %7s %7s %10s %s\n", "frame", "nodes",
              "unknowns", "bare s", "eig s", "it", "modes s", "buck s", "bare MB", "eig MB", "modesMB", "buck MB",
              "f1 Hz", "f12 Hz", "alpha1", "modes/bare", "");
  bool all_met = true;
  for (const FrameSize& size : parse_sizes(sizes_text)) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::vector<Row> rows;
    for (int r = 0; r < runs; ++r) rows.push_back(run(size));
    const double bare = median_of(rows, [](const Row& r) { return r.bare.seconds; });
    const double modes = median_of(rows, [](const Row& r) { return r.modes.seconds; });
    const double ratio = modes / bare;
    const bool met = ratio <= 4.0;
    all_met = all_met && met;
    std::printf("%-9s %6zu %8zu %7.3f %7.3f %4.0f %7.3f %7.3f %7.0f %7.0f %7.0f %7.0f %7.3f %7.3f %7.2f %10.2f %s\n",
                size.name().c_str(), size.nodes(), rows.front().unknowns, bare,
                median_of(rows, [](const Row& r) { return r.eig.seconds; }),
                median_of(rows, [](const Row& r) { return static_cast<double>(r.iterations); }), modes,
                median_of(rows, [](const Row& r) { return r.buck.seconds; }),
                median_of(rows, [](const Row& r) { return r.bare.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.eig.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.modes.peak_mb; }),
                median_of(rows, [](const Row& r) { return r.buck.peak_mb; }), rows.front().f1, rows.front().f12,
                rows.front().alpha1, ratio, met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  std::printf("\ntarget: modes <= 4x bare: %s\n", all_met ? "met" : "NOT met");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_eigen: %s\n", error.what());
  return 1;
}
