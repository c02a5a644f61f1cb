// Sparse Cholesky of a frame stiffness matrix: the process environment's
// thread settings against the engine's.
//
// Builds the stiffness matrix of a regular 3-D building frame (beams in both
// plan directions on every floor, columns between floors, seven DOFs per
// node, the ground floor held by stiff springs) through the engine's
// assembler, then times, alternating the two settings:
//   1. one factorisation on the calling thread (analyse once, then
//      factorise), as a first-order solve does;
//   2. one factorisation per pool thread at once, each inside a pool task on
//      a smaller frame, as parallel combination or second-order solves do.
// "environment" leaves OpenBLAS and OpenMP as the environment and the
// libraries' defaults set them; "engine" applies the engine's own settings
// (functions/sparse/thread_settings.h). Each solution is checked by its
// relative residual.
//
//   bench_cholmod_threads [--size STOREYS:NXxNZ] [--task-size STOREYS:NXxNZ]
//                         [--repeat N] [--tasks N] [--skip-parallel]
//                         [--only environment|engine]
//
// Defaults: --size 40:20x20 (18,081 nodes, 126,567 unknowns, a 1.8 GB
// factor of 0.8 TFlop; the same frame as the document benchmark's 40:20x20),
// --task-size 10:6x6, --repeat 2, --tasks = the pool's size. 80:20x20 gives
// 253,134 unknowns. Timings mean little on a machine that other work keeps
// busy: multithreaded BLAS slows down badly when its threads lose their
// processors.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/sparse/thread_settings.h"

namespace {

using keld::sparse::NumericCholesky;
using keld::sparse::SparseAssembler;
using keld::sparse::SparseMatrix;
using keld::sparse::SymbolicCholesky;
using keld::sparse::ThreadUse;
using Clock = std::chrono::steady_clock;
using Element = Eigen::Matrix<double, 14, 14>;

struct FrameSize {
  int storeys = 40;
  int bays_x = 20;
  int bays_z = 20;
  [[nodiscard]] std::size_t nodes() const {
    return static_cast<std::size_t>(storeys + 1) * static_cast<std::size_t>(bays_x + 1) *
           static_cast<std::size_t>(bays_z + 1);
  }
};

std::optional<FrameSize> parse_size(std::string_view text) {
  FrameSize size;
  if (std::sscanf(std::string(text).c_str(), "%d:%dx%d", &size.storeys, &size.bays_x, &size.bays_z) != 3) {
    return std::nullopt;
  }
  if (size.storeys < 1 || size.bays_x < 1 || size.bays_z < 1) return std::nullopt;
  return size;
}

// Stiffness of a straight prismatic member in its local axes (x along the
// member), Euler–Bernoulli bending about both axes, St Venant torsion and a
// warping spring, in the element DOF order (u, v, w, rx, ry, rz, warping) at
// each end. SI units.
Element local_member_stiffness(double length) {
  constexpr double e = 210e9, g = 81e9, area = 8e-3, iy = 1.5e-4, iz = 5e-5, torsion = 4e-7, warping = 2e3;
  const double l = length, l2 = l * l, l3 = l2 * l;
  Element k = Element::Zero();
  auto pair = [&k](int a, int b, double kaa, double kab, double kbb) {
    k(a, a) += kaa;
    k(b, b) += kbb;
    k(a, b) += kab;
    k(b, a) += kab;
  };
  pair(0, 7, e * area / l, -e * area / l, e * area / l);
  pair(3, 10, g * torsion / l, -g * torsion / l, g * torsion / l);
  pair(6, 13, warping, -warping, warping);
  // Bending in the local x-y plane (v, rz) with Iz.
  const double bz[4] = {12 * e * iz / l3, 6 * e * iz / l2, 4 * e * iz / l, 2 * e * iz / l};
  const std::array<int, 4> dz{1, 5, 8, 12};
  const double mz[4][4] = {{bz[0], bz[1], -bz[0], bz[1]},
                           {bz[1], bz[2], -bz[1], bz[3]},
                           {-bz[0], -bz[1], bz[0], -bz[1]},
                           {bz[1], bz[3], -bz[1], bz[2]}};
  // Bending in the local x-z plane (w, ry) with Iy: rotation about y turns
  // the other way, hence the signs of the coupling terms.
  const double by[4] = {12 * e * iy / l3, 6 * e * iy / l2, 4 * e * iy / l, 2 * e * iy / l};
  const std::array<int, 4> dy{2, 4, 9, 11};
  const double my[4][4] = {{by[0], -by[1], -by[0], -by[1]},
                           {-by[1], by[2], by[1], by[3]},
                           {-by[0], by[1], by[0], by[1]},
                           {-by[1], by[3], by[1], by[2]}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      k(dz[i], dz[j]) += mz[i][j];
      k(dy[i], dy[j]) += my[i][j];
    }
  }
  return k;
}

// Tᵀ k T with T = diag(λ, λ, 1, λ, λ, 1), λ's rows the local axes in global
// coordinates.
Element to_global(const Element& local, const Eigen::Matrix3d& lambda) {
  Element t = Element::Zero();
  for (int end = 0; end < 2; ++end) {
    t.block<3, 3>(7 * end, 7 * end) = lambda;
    t.block<3, 3>(7 * end + 3, 7 * end + 3) = lambda;
    t(7 * end + 6, 7 * end + 6) = 1.0;
  }
  return t.transpose() * local * t;
}

SparseMatrix frame_stiffness(const FrameSize& size) {
  const int nx = size.bays_x + 1, nz = size.bays_z + 1, ny = size.storeys + 1;
  auto node = [&](int i, int level, int k) {
    return (static_cast<std::size_t>(level) * static_cast<std::size_t>(nz) + static_cast<std::size_t>(k)) *
               static_cast<std::size_t>(nx) +
           static_cast<std::size_t>(i);
  };
  const std::size_t n = 7 * size.nodes();
  // Plan directions X and Z, storeys along Y (the document's vertical axis).
  Eigen::Matrix3d along_x = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d along_z;
  along_z << 0, 0, 1, 0, 1, 0, -1, 0, 0;
  Eigen::Matrix3d along_y;
  along_y << 0, 1, 0, -1, 0, 0, 0, 0, 1;
  const Element beam_x = to_global(local_member_stiffness(6.0), along_x);
  const Element beam_z = to_global(local_member_stiffness(5.0), along_z);
  const Element column = to_global(local_member_stiffness(3.5), along_y);

  const std::size_t members = static_cast<std::size_t>(size.storeys) *
                              (static_cast<std::size_t>(size.bays_x) * nz + static_cast<std::size_t>(size.bays_z) * nx +
                               static_cast<std::size_t>(nx) * nz);
  SparseAssembler assembler = SparseAssembler::with_capacity(n, 196 * members + 7 * size.nodes());
  auto add_member = [&](std::size_t a, std::size_t b, const Element& k) {
    std::array<std::size_t, 14> dofs{};
    for (std::size_t c = 0; c < 7; ++c) {
      dofs[c] = 7 * a + c;
      dofs[7 + c] = 7 * b + c;
    }
    assembler.assemble_element(dofs, k);
  };
  for (int level = 0; level < ny; ++level) {
    for (int k = 0; k < nz; ++k) {
      for (int i = 0; i < nx; ++i) {
        const std::size_t here = node(i, level, k);
        if (level > 0 && i + 1 < nx) add_member(here, node(i + 1, level, k), beam_x);
        if (level > 0 && k + 1 < nz) add_member(here, node(i, level, k + 1), beam_z);
        if (level + 1 < ny) add_member(here, node(i, level + 1, k), column);
        if (level == 0) {
          for (std::size_t c = 0; c < 7; ++c) assembler.add(7 * here + c, 7 * here + c, 1e12);
        }
      }
    }
  }
  return assembler.to_csc();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double relative_residual(const SparseMatrix& k, const Eigen::MatrixXd& x, const Eigen::MatrixXd& b) {
  const Eigen::MatrixXd r = keld::sparse::spmm_sparse_dense(k, x) - b;
  return r.norm() / b.norm();
}

const char* name(ThreadUse use) { return use == ThreadUse::Engine ? "engine" : "environment"; }

// The settings compared; --only keeps one (for profiling).
std::vector<ThreadUse> g_uses = {ThreadUse::Environment, ThreadUse::Engine};

void print_ratio(const char* what, const std::vector<double>& best) {
  if (g_uses.size() == 2) std::printf("  environment / engine (best %s): %.2fx\n", what, best[0] / best[1]);
}

struct Times {
  std::vector<double> samples;
  void add(double s) { samples.push_back(s); }
  [[nodiscard]] double best() const { return *std::min_element(samples.begin(), samples.end()); }
  [[nodiscard]] double median() const {
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_cholmod_threads: %s\n", what.c_str());
  std::exit(1);
}

void run_sequential(const FrameSize& size, int repeat) {
  auto start = Clock::now();
  const SparseMatrix k = frame_stiffness(size);
  std::printf("\nOne factorisation on the calling thread: %d storeys, %dx%d bays\n", size.storeys, size.bays_x,
              size.bays_z);
  std::printf("  unknowns %zu, stored entries %zu, assembly %.3f s\n", k.nrows(), k.nnz(), seconds_since(start));

  start = Clock::now();
  const auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  std::printf("  analyse (AMD, supernodal)   %8.3f s, factor values %zu (%.0f MB), %.2f GFlop\n",
              seconds_since(start), symbolic->factor_size(), 8e-6 * static_cast<double>(symbolic->factor_size()),
              1e-9 * symbolic->factorisation_flops());

  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(k.nrows()), 1);
  Times factorise[2], solve[2];
  for (int r = 0; r < repeat; ++r) {
    for (const ThreadUse use : g_uses) {
      start = Clock::now();
      const auto factor = NumericCholesky::factorise(*symbolic, k, use);
      const double t = seconds_since(start);
      if (!factor) fail("factorisation failed: " + factor.error());
      start = Clock::now();
      const Eigen::MatrixXd x = factor->solve(b, use);
      const double ts = seconds_since(start);
      const double residual = relative_residual(k, x, b);
      if (!(residual < 1e-8)) fail("residual " + std::to_string(residual));
      factorise[use == ThreadUse::Engine].add(t);
      solve[use == ThreadUse::Engine].add(ts);
      std::printf("  run %d %-11s factorise %8.3f s  solve %7.3f s  residual %.1e\n", r + 1, name(use), t, ts,
                  residual);
    }
  }
  std::vector<double> best;
  for (const ThreadUse use : g_uses) {
    const Times& f = factorise[use == ThreadUse::Engine];
    std::printf("  %-11s factorise best %8.3f s, median %8.3f s\n", name(use), f.best(), f.median());
    best.push_back(f.best());
  }
  print_ratio("factorise", best);
}

void run_parallel(const FrameSize& size, int repeat, int tasks) {
  const SparseMatrix k = frame_stiffness(size);
  std::printf("\n%d factorisations at once in pool tasks: %d storeys, %dx%d bays, %zu unknowns each\n", tasks,
              size.storeys, size.bays_x, size.bays_z, k.nrows());
  const auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  const Eigen::MatrixXd b = Eigen::MatrixXd::Random(static_cast<Eigen::Index>(k.nrows()), 1);
  Times wall[2];
  for (int r = 0; r < repeat; ++r) {
    for (const ThreadUse use : g_uses) {
      std::atomic<bool> ok = true;
      std::vector<double> residuals(static_cast<std::size_t>(tasks));
      const auto start = Clock::now();
      keld::parallel::parallel_for(static_cast<std::size_t>(tasks), [&](std::size_t task) {
        const auto factor = NumericCholesky::factorise(*symbolic, k, use);
        if (!factor) {
          ok = false;
          return;
        }
        residuals[task] = relative_residual(k, factor->solve(b, use), b);
      });
      const double t = seconds_since(start);
      if (!ok) fail("a factorisation in a task failed");
      const double worst = *std::max_element(residuals.begin(), residuals.end());
      if (!(worst < 1e-8)) fail("residual " + std::to_string(worst));
      wall[use == ThreadUse::Engine].add(t);
      std::printf("  run %d %-11s all tasks %8.3f s  worst residual %.1e\n", r + 1, name(use), t, worst);
    }
  }
  std::vector<double> best;
  for (const ThreadUse use : g_uses) {
    const Times& w = wall[use == ThreadUse::Engine];
    std::printf("  %-11s best %8.3f s, median %8.3f s\n", name(use), w.best(), w.median());
    best.push_back(w.best());
  }
  print_ratio("wall time", best);
}

}  // namespace

int main(int argc, char** argv) {
  FrameSize size;
  FrameSize task_size{10, 6, 6};
  int repeat = 2;
  int tasks = 0;
  bool parallel = true;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    const char* value = a + 1 < argc ? argv[a + 1] : nullptr;
    if (arg == "--size" && value != nullptr) {
      const auto s = parse_size(value);
      if (!s) fail("--size wants STOREYS:NXxNZ");
      size = *s;
      ++a;
    } else if (arg == "--task-size" && value != nullptr) {
      const auto s = parse_size(value);
      if (!s) fail("--task-size wants STOREYS:NXxNZ");
      task_size = *s;
      ++a;
    } else if (arg == "--repeat" && value != nullptr) {
      repeat = std::max(1, std::atoi(value));
      ++a;
    } else if (arg == "--tasks" && value != nullptr) {
      tasks = std::max(1, std::atoi(value));
      ++a;
    } else if (arg == "--only" && value != nullptr) {
      const std::string_view only = value;
      if (only == "engine") {
        g_uses = {ThreadUse::Engine};
      } else if (only == "environment") {
        g_uses = {ThreadUse::Environment};
      } else {
        fail("--only wants environment or engine");
      }
      ++a;
    } else if (arg == "--skip-parallel") {
      parallel = false;
    } else {
      fail("unknown argument " + std::string(arg));
    }
  }
  if (tasks == 0) tasks = keld::parallel::pool_size();

  const auto status = keld::sparse::thread_control_status();
  std::printf("pool threads %d; OpenBLAS thread control %s (now %d threads); OpenMP control %s (max active levels %d)\n",
              keld::parallel::pool_size(), status.blas_found ? "found" : "missing", status.blas_threads,
              status.openmp_found ? "found" : "missing", status.openmp_max_active_levels);
  for (const char* variable : {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) {
    if (const char* v = std::getenv(variable)) std::printf("%s=%s\n", variable, v);
  }

  run_sequential(size, repeat);
  if (parallel) run_parallel(task_size, repeat, tasks);
  return 0;
}
