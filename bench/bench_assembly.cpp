// Global stiffness assembly against the sparse factorisation it feeds.
//
// A static solve assembles K and then factorises it; assembly should be a
// small share of that. This benchmark builds regular 3-D steel building
// frames as documents in memory (a plan grid of NX × NY columns over a number
// of storeys, beams along both plan directions on every floor, all members
// `Normal` with rolled-section properties, the ground-floor nodes on one
// fully fixed nodal support; Y is vertical), and for each size times:
//   - the engine's sparse assembly of K (analysis/assembly/global_stiffness.h), cold (the first
//     call also builds and caches the DOF layout) and the median of repeats;
//   - CHOLMOD's analysis and numeric factorisation, under the engine's
//     thread settings, of the same K with the held DOFs removed (the
//     components the supports fix, and any DOF left without stiffness).
// Before it is timed further, K is checked: square of the layout's size,
// symmetric, and free of force under a rigid translation of the whole frame;
// the factor is checked by the residual of one solve. A check that fails
// ends the run, so a figure is never printed for a wrong matrix.
//
//   bench_assembly [--sizes LIST] [--repeat N] [--factor-repeat N]
//
// LIST is comma-separated; an entry is a node count (1000, 5k, 2.5k), which
// picks a plan grid g × g with g ≈ the cube root and as many storeys as come
// closest, or an explicit frame STOREYS:NXxNY. Default: 1k,5k,10k,25k.
// --repeat: assembly repeats after the cold call (default 5); --factor-repeat:
// numeric factorisations (default 3); the medians are printed. Peak memory is
// the process's maximum resident size after the row (getrusage), so it never
// decreases from one row to the next.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "frames.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/thread_settings.h"
#include "models/keld/keld.h"

namespace {

using namespace bench;
using keld::sparse::NumericCholesky;
using keld::sparse::SymbolicCholesky;
using keld::sparse::ThreadUse;

// K must be symmetric and must carry no force under a rigid translation of
// the whole structure along X, Y or Z (every member moves as a body), both
// to round-off against the largest diagonal entry. The pattern need not be
// symmetric: an element entry that comes out exactly zero is not stored,
// while its mirror may hold round-off.
void check_stiffness(const SparseMatrix& k, std::size_t node_count) {
  double max_diagonal = 0.0;
  for (std::size_t c = 0; c < k.ncols(); ++c) max_diagonal = std::max(max_diagonal, std::abs(entry(k, c, c)));
  if (!(max_diagonal > 0.0)) fail("K has no positive diagonal entry");
  double asymmetry = 0.0;
  for (std::size_t c = 0; c < k.ncols(); ++c) {
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      asymmetry = std::max(asymmetry, std::abs(values[p] - entry(k, c, rows[p])));
    }
  }
  if (!(asymmetry <= 1e-12 * max_diagonal)) fail("K is not symmetric (" + std::to_string(asymmetry) + ")");

  Eigen::MatrixXd rigid = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(k.nrows()), 3);
  for (std::size_t node = 0; node < node_count; ++node) {
    for (Eigen::Index axis = 0; axis < 3; ++axis) rigid(static_cast<Eigen::Index>(7 * node) + axis, axis) = 1.0;
  }
  const double force = keld::sparse::spmm_sparse_dense(k, rigid).cwiseAbs().maxCoeff();
  if (!(force <= 1e-9 * max_diagonal)) fail("K resists a rigid translation (" + std::to_string(force) + ")");
}

// ---- one row ----------------------------------------------------------------

struct Row {
  std::size_t nodes = 0, members = 0, dofs = 0, nnz = 0, kept = 0, zero = 0;
  double assembly_cold = 0.0, assembly = 0.0, analyse = 0.0, factorise = 0.0, peak_mb = 0.0;
  [[nodiscard]] double ratio_percent() const { return 100.0 * assembly / factorise; }
};

SparseMatrix assemble(const KELD& doc) {
  const keld::assembly::ActiveMap active;
  auto k = keld::assembly::assemble_global_stiffness_matrix_sparse(doc, active);
  if (!k) fail("assembly failed: " + k.error());
  return std::move(*k);
}

Row run(const FrameSize& size, int repeat, int factor_repeat) {
  const KELD doc = build_frame(size);
  Row row;
  row.nodes = doc.model.nodes.size();
  row.members = doc.model.members.size();

  auto start = Clock::now();
  const SparseMatrix k = assemble(doc);
  row.assembly_cold = seconds_since(start);
  std::vector<double> times;
  for (int r = 0; r < repeat; ++r) {
    start = Clock::now();
    const SparseMatrix again = assemble(doc);
    times.push_back(seconds_since(start));
    if (again.nnz() != k.nnz()) fail("repeated assembly changed the pattern");
  }
  row.assembly = median(times);
  row.dofs = k.nrows();
  row.nnz = k.nnz();
  if (k.ncols() != k.nrows() || k.nrows() != 7 * row.nodes) fail("K does not have seven DOFs per node");
  check_stiffness(k, row.nodes);

  const Reduced reduced = reduce(k, held_dofs(doc, k.nrows()));
  row.kept = reduced.k.nrows();
  row.zero = reduced.zero_dofs;

  start = Clock::now();
  const auto symbolic = SymbolicCholesky::analyse(reduced.k);
  row.analyse = seconds_since(start);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  times.clear();
  std::optional<NumericCholesky> factor;
  for (int r = 0; r < factor_repeat; ++r) {
    factor.reset();  // one factor alive at a time
    start = Clock::now();
    auto f = NumericCholesky::factorise(*symbolic, reduced.k, ThreadUse::Engine);
    times.push_back(seconds_since(start));
    if (!f) fail("factorisation failed: " + f.error());
    factor = std::move(*f);
  }
  row.factorise = median(times);

  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(row.kept), 1);
  const Eigen::MatrixXd x = factor->solve(b, ThreadUse::Engine);
  const double residual = (keld::sparse::spmm_sparse_dense(reduced.k, x) - b).norm() / b.norm();
  if (!(residual < 1e-8)) fail("solve residual " + std::to_string(residual));
  factor.reset();
  row.peak_mb = peak_rss_mb();
  return row;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k,25k";
  int repeat = 5;
  int factor_repeat = 3;
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--factor-repeat", [&](const char* v) { factor_repeat = positive(v); }}});
  const std::vector<FrameSize> sizes = parse_sizes(sizes_text);

  print_thread_settings();
  std::printf("assembly: cold call (builds the DOF layout) and median of %d; factorise: median of %d\n\n", repeat,
              factor_repeat);
  std::printf("%-12s %7s %8s %8s %10s %9s %9s %8s %5s %9s %9s %7s %8s\n", "frame", "nodes", "members", "dofs",
              "nnz(K)", "asm 1st s", "asm s", "kept", "zero", "analyse s", "factor s", "asm/f %", "peak MB");

  bool target_met = true;
  bool target_judged = false;
  for (const FrameSize& size : sizes) {
    const Row row = run(size, repeat, factor_repeat);
    const std::string frame = size.name();
    std::printf("%-12s %7zu %8zu %8zu %10zu %9.4f %9.4f %8zu %5zu %9.3f %9.3f %7.2f %8.0f\n", frame.c_str(), row.nodes,
                row.members, row.dofs, row.nnz, row.assembly_cold, row.assembly, row.kept, row.zero, row.analyse,
                row.factorise, row.ratio_percent(), row.peak_mb);
    std::fflush(stdout);
    if (row.nodes >= 10000) {
      target_judged = true;
      if (!(row.ratio_percent() < 5.0)) target_met = false;
    }
  }
  if (target_judged) {
    std::printf("\ntarget (from 10k nodes up, assembly below 5 %% of factorisation): %s\n",
                target_met ? "met" : "MISSED");
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_assembly: %s\n", error.what());
  return 1;
}
