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

#include <sys/resource.h>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/thread_settings.h"
#include "models/keld/keld.h"

namespace {

using keld::KELD;
using keld::sparse::NumericCholesky;
using keld::sparse::SparseAssembler;
using keld::sparse::SparseMatrix;
using keld::sparse::SymbolicCholesky;
using keld::sparse::ThreadUse;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_assembly: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

// ---- the frames -------------------------------------------------------------

struct FrameSize {
  int storeys = 9;
  int nx = 10;  // columns along X
  int ny = 10;  // columns along Z
  [[nodiscard]] std::size_t levels() const { return static_cast<std::size_t>(storeys) + 1; }
  [[nodiscard]] std::size_t nodes() const {
    return levels() * static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  }
};

// A node count: the plan grid g × g with g the rounded cube root, and the
// number of levels that brings the node count closest (at least two).
FrameSize frame_for_nodes(double target) {
  const int g = std::max(2, static_cast<int>(std::lround(std::cbrt(target))));
  const long levels = std::max(2L, std::lround(target / (static_cast<double>(g) * g)));
  return {static_cast<int>(levels - 1), g, g};
}

std::optional<FrameSize> parse_size(const std::string& text) {
  FrameSize size;
  if (text.find(':') != std::string::npos) {
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d:%dx%d%c", &size.storeys, &size.nx, &size.ny, &tail) != 3) return std::nullopt;
    if (size.storeys < 1 || size.nx < 1 || size.ny < 1) return std::nullopt;
    return size;
  }
  char* end = nullptr;
  double count = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  const std::string_view unit = end;
  if (unit == "k" || unit == "K") {
    count *= 1e3;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  if (!(count >= 8.0 && count <= 1e8)) return std::nullopt;
  return frame_for_nodes(count);
}

std::vector<FrameSize> parse_sizes(const std::string& list) {
  std::vector<FrameSize> sizes;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const auto size = parse_size(list.substr(start, comma - start));
    if (!size) fail("--sizes wants a comma-separated list of node counts (5k) or STOREYS:NXxNY");
    sizes.push_back(*size);
    start = comma + 1;
  }
  return sizes;
}

// Rolled sections in SI: HEB 300 columns, IPE 400 beams (area, second
// moments, St Venant and warping constants, shear areas of the two bending
// planes).
keld::Section rolled_section(std::uint32_t id, const char* name, double area, double i_y, double i_z, double j,
                             double i_w, double a_sy, double a_sz) {
  keld::Section s;
  s.id = id;
  s.name = name;
  s.material = 1;
  s.area = area;
  s.i_y = i_y;
  s.i_z = i_z;
  s.j = j;
  s.i_w = i_w;
  s.a_sy = a_sy;
  s.a_sz = a_sz;
  return s;
}

KELD build_frame(const FrameSize& size) {
  constexpr double bay_x = 6.0, bay_z = 5.0, storey_height = 3.5;
  constexpr std::uint32_t kColumn = 1, kBeam = 2;
  KELD doc;
  keld::Model& model = doc.model;

  keld::Material steel;
  steel.id = 1;
  steel.name = "S355";
  steel.e_mod = 2.1e11;
  steel.g_mod = 8.1e10;
  steel.density = 7850.0;
  steel.yield_stress = 355e6;
  model.materials.push_back(steel);
  model.sections.push_back(rolled_section(kColumn, "HEB 300", 1.491e-2, 2.517e-4, 8.563e-5, 1.850e-6, 1.688e-6,
                                          4.743e-3, 1.140e-2));
  model.sections.push_back(rolled_section(kBeam, "IPE 400", 8.446e-3, 2.313e-4, 1.318e-5, 5.108e-7, 4.900e-7,
                                          4.269e-3, 4.860e-3));

  keld::NodalSupport base;
  base.id = 1;
  for (auto* condition : {&base.x, &base.y, &base.z, &base.rx, &base.ry, &base.rz, &base.warping_condition}) {
    *condition = keld::SupportCondition{};  // Fixed
  }
  model.nodal_supports.push_back(base);

  // Node ids are positions: level-major, then Z, then X, from 1.
  auto node_id = [&](std::size_t level, int k, int i) {
    return static_cast<std::uint32_t>((level * static_cast<std::size_t>(size.ny) + static_cast<std::size_t>(k)) *
                                          static_cast<std::size_t>(size.nx) +
                                      static_cast<std::size_t>(i) + 1);
  };
  model.nodes.reserve(size.nodes());
  for (std::size_t level = 0; level < size.levels(); ++level) {
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        keld::Node node;
        node.id = node_id(level, k, i);
        node.x = bay_x * i;
        node.y = storey_height * static_cast<double>(level);
        node.z = bay_z * k;
        if (level == 0) node.nodal_support = base.id;
        model.nodes.push_back(node);
      }
    }
  }

  auto add_member = [&](std::uint32_t start, std::uint32_t end, std::uint32_t section) {
    keld::Member m;
    m.id = static_cast<std::uint32_t>(model.members.size() + 1);
    m.start_node_id = start;
    m.end_node_id = end;
    m.section = section;
    m.member_type = keld::MemberType::Normal;
    model.members.push_back(m);
  };
  for (std::size_t level = 1; level < size.levels(); ++level) {
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        add_member(node_id(level - 1, k, i), node_id(level, k, i), kColumn);
        if (i + 1 < size.nx) add_member(node_id(level, k, i), node_id(level, k, i + 1), kBeam);
        if (k + 1 < size.ny) add_member(node_id(level, k, i), node_id(level, k + 1, i), kBeam);
      }
    }
  }
  return doc;
}

// ---- checks and the reduced matrix ------------------------------------------

// Global DOFs held by the nodal supports: a component whose condition is
// Fixed; an absent condition holds a translation or rotation but not warping.
std::vector<bool> held_dofs(const KELD& doc, std::size_t n) {
  std::vector<bool> held(n, false);
  for (const keld::Node& node : doc.model.nodes) {
    if (!node.nodal_support) continue;
    const auto it = std::find_if(doc.model.nodal_supports.begin(), doc.model.nodal_supports.end(),
                                 [&](const keld::NodalSupport& s) { return s.id == *node.nodal_support; });
    if (it == doc.model.nodal_supports.end()) fail("node without its support");
    const std::optional<keld::SupportCondition>* conditions[7] = {&it->x,  &it->y,  &it->z,
                                                                  &it->rx, &it->ry, &it->rz,
                                                                  &it->warping_condition};
    for (std::size_t c = 0; c < 7; ++c) {
      const auto& condition = *conditions[c];
      const bool fixed = condition ? condition->condition_type == keld::SupportConditionType::Fixed : c < 6;
      if (fixed) held[7 * (node.id - 1) + c] = true;
    }
  }
  return held;
}

// The stored value at (row, col), 0.0 when not stored.
double entry(const SparseMatrix& k, std::size_t row, std::size_t col) {
  const auto rows = k.col_rows(col);
  const auto it = std::lower_bound(rows.begin(), rows.end(), row);
  return it != rows.end() && *it == row ? k.col_values(col)[static_cast<std::size_t>(it - rows.begin())] : 0.0;
}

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

struct Reduced {
  SparseMatrix k;
  std::size_t zero_dofs = 0;  // free DOFs dropped for want of any stiffness
};

// K restricted to the DOFs that are neither held nor without stiffness (a
// zero diagonal; for a positive semi-definite K its whole column is zero).
Reduced reduce(const SparseMatrix& k, const std::vector<bool>& held) {
  const std::size_t n = k.ncols();
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> new_index(n, kDropped);
  std::size_t kept = 0, zero = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (held[c]) continue;
    if (entry(k, c, c) == 0.0) {
      ++zero;
      continue;
    }
    new_index[c] = kept++;
  }
  SparseAssembler assembler = SparseAssembler::with_capacity(kept, k.nnz());
  for (std::size_t c = 0; c < n; ++c) {
    if (new_index[c] == kDropped) continue;
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      if (new_index[rows[p]] != kDropped) assembler.add(new_index[rows[p]], new_index[c], values[p]);
    }
  }
  return {assembler.to_csc(), zero};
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

int main(int argc, char** argv) {
  std::string sizes_text = "1k,5k,10k,25k";
  int repeat = 5;
  int factor_repeat = 3;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    const char* value = a + 1 < argc ? argv[a + 1] : nullptr;
    if (arg == "--sizes" && value != nullptr) {
      sizes_text = value;
      ++a;
    } else if (arg == "--repeat" && value != nullptr) {
      repeat = std::max(1, std::atoi(value));
      ++a;
    } else if (arg == "--factor-repeat" && value != nullptr) {
      factor_repeat = std::max(1, std::atoi(value));
      ++a;
    } else {
      fail("unknown argument " + std::string(arg));
    }
  }
  const std::vector<FrameSize> sizes = parse_sizes(sizes_text);

  const auto status = keld::sparse::thread_control_status();
  std::printf("pool threads %d; BLAS threads outside pool tasks up to %d (OpenBLAS control %s)\n",
              keld::parallel::pool_size(), status.engine_blas_threads, status.blas_found ? "found" : "missing");
  std::printf("assembly: cold call (builds the DOF layout) and median of %d; factorise: median of %d\n\n", repeat,
              factor_repeat);
  std::printf("%-12s %7s %8s %8s %10s %9s %9s %8s %5s %9s %9s %7s %8s\n", "frame", "nodes", "members", "dofs",
              "nnz(K)", "asm 1st s", "asm s", "kept", "zero", "analyse s", "factor s", "asm/f %", "peak MB");

  bool target_met = true;
  bool target_judged = false;
  for (const FrameSize& size : sizes) {
    const Row row = run(size, repeat, factor_repeat);
    const std::string frame = std::to_string(size.storeys) + ":" + std::to_string(size.nx) + "x" +
                              std::to_string(size.ny);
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
}
