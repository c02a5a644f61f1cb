// The static solve of a whole frame against CHOLMOD's own work on it.
//
// A static solve of a large model should cost little more than the sparse
// factorisation and solve at its heart: load vectors, held DOFs, rigid-link
// elimination and the engine's solver wrapping are overhead. For every frame
// size (frames.h) this benchmark runs two models:
//   - plain: the frame, loaded at its top nodes;
//   - rigid: the same frame with a few short `Rigid` members under
//     `LinearMpc` from column tops to new nodes beside them, the loads of
//     those columns applied at the new nodes instead;
// each with 100 load cases of nodal forces (case 1 is "the" case), and times
//   - load-vector assembly: case 1 alone, and all 100 cases (pool tasks);
//   - constraint handling: the held DOFs (plain), or the zero-energy DOFs and
//     the rigid elimination (rigid); the reduction K_r = Cᵀ K C with its
//     supports is shown on its own (it is part of the engine's solve);
//   - the engine's solve of one right-hand side (solve_constrained_linear_system)
//     and of 100 (SupportedSystem: prepared once, every column solved as one
//     block; on the rigid path with the reduction, the supports and the
//     expansion, the same steps as the one-column path);
//   - CHOLMOD's bare analyse, factorise and solve (1 and 100 columns) of the
//     block the engine factorises: the free DOFs coupled to others (on the
//     rigid path: the reduced variables that are neither fixed nor
//     decoupled);
//   - CHOLMOD's analyse, factorise and solve of K with only the held DOFs
//     removed (rigid: of K_r with its supports, whole), the matrix an engine
//     that kept decoupled and fixed DOFs would factorise ("cm-all");
//   - peak memory (getrusage; never decreases between rows).
// Before anything is printed every solution is checked: the residual of
// K u = f on the free DOFs, the held DOFs at zero, the engine's solution
// against CHOLMOD's, column 1 of the block against the single solve, and
// for the rigid model that each linked node moves rigidly with its column
// top. A check that fails ends the run without a figure.
//
//   bench_solve [--sizes LIST] [--links N] [--repeat R]
//
// LIST as for bench_assembly (default 1k,5k,10k,25k; 50k on request); N the
// rigid links of the rigid model (default 4, at most the top-level columns);
// R the runs of each model, every figure the median of its runs (default 3
// below 20k nodes, where one run is noisy, and 1 from there on).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/linear_solvers.h"
#include "functions/sparse/thread_settings.h"

namespace {

using namespace bench;
using keld::sparse::NumericCholesky;
using keld::sparse::SymbolicCholesky;
using keld::sparse::ThreadUse;

constexpr std::size_t kCases = 100;
constexpr std::string_view kContext = "the benchmark's system has no solution";

// A rigid link: the slave node follows the column top through the lever arm.
struct Link {
  std::uint32_t master = 0;
  std::uint32_t slave = 0;
  std::array<double, 3> arm{};
};

struct Model {
  KELD doc;
  std::vector<Link> links;
};

// Up to `count` columns of the top level, spread over the plan grid.
std::vector<std::uint32_t> linked_columns(const FrameSize& size, std::size_t count) {
  std::vector<std::uint32_t> tops;
  const std::size_t plan = static_cast<std::size_t>(size.nx) * static_cast<std::size_t>(size.ny);
  count = std::min(count, plan);
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t p = t * plan / std::max<std::size_t>(count, 1);
    tops.push_back(size.node_id(size.levels() - 1, static_cast<int>(p / static_cast<std::size_t>(size.nx)),
                                static_cast<int>(p % static_cast<std::size_t>(size.nx))));
  }
  return tops;
}

// The frame with 100 load cases; with `links` > 0 the rigid links too. Case
// j loads every top node with a vertical force and a horizontal one whose
// plan direction turns with j, so that no two columns of F are alike. The
// load of a linked column top acts at its slave node.
Model build_model(const FrameSize& size, std::size_t links) {
  Model model{build_frame(size), {}};
  keld::Model& m = model.doc.model;
  model.doc.analysis.options.rigid_strategy = keld::RigidStrategy::LinearMpc;
  std::vector<std::uint32_t> load_node(size.nodes() + 1);
  for (std::uint32_t id = 1; id <= size.nodes(); ++id) load_node[id] = id;
  for (const std::uint32_t top : links > 0 ? linked_columns(size, links) : std::vector<std::uint32_t>{}) {
    const keld::Node& master = m.nodes[top - 1];
    Link link{top, static_cast<std::uint32_t>(m.nodes.size() + 1), {0.45, 0.30, -0.25}};
    keld::Node slave;
    slave.id = link.slave;
    slave.x = master.x + link.arm[0];
    slave.y = master.y + link.arm[1];
    slave.z = master.z + link.arm[2];
    m.nodes.push_back(slave);
    keld::Member rigid;
    rigid.id = static_cast<std::uint32_t>(m.members.size() + 1);
    rigid.start_node_id = link.master;
    rigid.end_node_id = link.slave;
    rigid.member_type = keld::MemberType::Rigid;
    m.members.push_back(rigid);
    load_node[top] = link.slave;
    model.links.push_back(link);
  }
  for (std::size_t j = 0; j < kCases; ++j) {
    keld::LoadCase lc;
    lc.id = static_cast<std::uint32_t>(j + 1);
    lc.name = "C" + std::to_string(j + 1);
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(kCases);
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        const std::uint32_t node = load_node[size.node_id(size.levels() - 1, k, i)];
        lc.nodal_loads.push_back(force(node, 50e3 * (1.0 + 0.1 * static_cast<double>(j % 7)), {0.0, -1.0, 0.0}));
        lc.nodal_loads.push_back(force(node, 10e3, {std::cos(angle), 0.0, std::sin(angle)}));
      }
    }
    model.doc.analysis.load_cases.push_back(std::move(lc));
  }
  return model;
}

// ---- timings and checks ----------------------------------------------------

struct Timing {
  static constexpr std::size_t kFigures = 11;
  std::size_t dofs = 0, unknowns = 0;  // DOFs of the layout; unknowns CHOLMOD factorises
  double load1 = 0, load100 = 0, constraints = 0, reduction = 0, engine1 = 0, engine100 = 0;
  double analyse = 0, factorise = 0, solve1 = 0, solve100 = 0, peak_mb = 0;
  // CHOLMOD's analyse + factorise + solve of one column on the matrix with
  // only the held DOFs removed (plain) or on K_r with its supports as a
  // whole (rigid): what factorising the decoupled and fixed DOFs would cost
  // beside bare1, which leaves them out as the engine does.
  double engine_matrix = 0;
  [[nodiscard]] double bare1() const { return analyse + factorise + solve1; }
  [[nodiscard]] double bare100() const { return analyse + factorise + solve100; }
  // Everything but CHOLMOD's own work on one right-hand side, over that work.
  [[nodiscard]] double overhead_percent() const {
    return 100.0 * (load1 + constraints + std::max(0.0, engine1 - bare1())) / bare1();
  }
  [[nodiscard]] double static1() const { return load1 + constraints + engine1; }
  [[nodiscard]] double static100() const { return load100 + constraints + engine100; }
  [[nodiscard]] std::array<double*, kFigures> figures() {
    return {&load1, &load100, &constraints, &reduction, &engine1, &engine100, &analyse, &factorise, &solve1, &solve100, &engine_matrix};
  }
};

// Every timed figure the median of its runs (counts and peak of the first).
Timing median_of(std::vector<Timing> runs) {
  Timing out = runs.front();
  for (std::size_t f = 0; f < Timing::kFigures; ++f) {
    std::vector<double> samples;
    for (Timing& run : runs) samples.push_back(*run.figures()[f]);
    *out.figures()[f] = median(samples);
  }
  return out;
}

Eigen::VectorXd load_case(const KELD& doc, std::size_t j) {
  return keld::loads::assemble_load_vector_for_case(doc, static_cast<std::uint32_t>(j + 1), {});
}

Eigen::MatrixXd all_cases(const KELD& doc, std::size_t n) {
  Eigen::MatrixXd f(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(kCases));
  keld::parallel::parallel_for(kCases, [&](std::size_t j) { f.col(static_cast<Eigen::Index>(j)) = load_case(doc, j); });
  return f;
}

void check_close(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b, double tolerance, const std::string& what) {
  const double scale = std::max(b.norm(), 1e-300);
  const double diff = (a - b).norm() / scale;
  if (!(diff <= tolerance)) fail(what + " differs by " + std::to_string(diff));
}

// ‖(K U − F) on the rows that are not held‖ / ‖F on those rows‖, per column.
void check_residual(const SparseMatrix& k, const Eigen::MatrixXd& u, const Eigen::MatrixXd& f,
                    const std::vector<bool>& held, const std::string& what) {
  if (!u.allFinite()) fail(what + ": solution not finite");
  Eigen::MatrixXd r = keld::sparse::spmm_sparse_dense(k, u) - f;
  Eigen::MatrixXd free_f = f;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i]) {
      r.row(static_cast<Eigen::Index>(i)).setZero();
      free_f.row(static_cast<Eigen::Index>(i)).setZero();
    }
  }
  for (Eigen::Index c = 0; c < r.cols(); ++c) {
    const double rel = r.col(c).norm() / free_f.col(c).norm();
    if (!(rel < 1e-8)) fail(what + ": residual " + std::to_string(rel) + " in column " + std::to_string(c));
  }
}

// The held entries of U are zero to within 1e-8 of its largest entry.
void check_held_zero(const Eigen::MatrixXd& u, const std::vector<bool>& held, const std::string& what) {
  const double largest = u.cwiseAbs().maxCoeff();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i] && !(u.row(static_cast<Eigen::Index>(i)).cwiseAbs().maxCoeff() <= 1e-8 * largest)) {
      fail(what + ": held DOF " + std::to_string(i) + " moves");
    }
  }
}

// Seconds of CHOLMOD's analyse, factorise and solve of one column on `k`.
double time_cholmod(const SparseMatrix& k, const Eigen::VectorXd& b) {
  const auto start = Clock::now();
  const auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  const auto factor = NumericCholesky::factorise(*symbolic, k, ThreadUse::Engine);
  if (!factor) fail("factorisation failed: " + factor.error());
  const Eigen::MatrixXd x = factor->solve(b, ThreadUse::Engine);
  const double seconds = seconds_since(start);
  if (!x.allFinite()) fail("solution not finite");
  return seconds;
}

// CHOLMOD by itself on `k` with the flagged DOFs removed: analyse, factorise,
// solve one column and the block. Returns the solutions scattered back to
// the full size (removed rows zero).
std::pair<Eigen::MatrixXd, Eigen::MatrixXd> bare_cholmod(const SparseMatrix& k, const std::vector<bool>& removed,
                                                         const Eigen::VectorXd& f1, const Eigen::MatrixXd& f100,
                                                         Timing& t) {
  const Reduced reduced = reduce(k, removed);
  if (reduced.zero_dofs != 0) fail(std::to_string(reduced.zero_dofs) + " free DOFs without stiffness");
  t.unknowns = reduced.k.nrows();
  const Eigen::MatrixXd b1 = kept_rows(f1, removed);
  const Eigen::MatrixXd b100 = kept_rows(f100, removed);
  auto start = Clock::now();
  const auto symbolic = SymbolicCholesky::analyse(reduced.k);
  t.analyse = seconds_since(start);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  start = Clock::now();
  auto factor = NumericCholesky::factorise(*symbolic, reduced.k, ThreadUse::Engine);
  t.factorise = seconds_since(start);
  if (!factor) fail("factorisation failed: " + factor.error());
  start = Clock::now();
  const Eigen::MatrixXd x1 = factor->solve(b1, ThreadUse::Engine);
  t.solve1 = seconds_since(start);
  start = Clock::now();
  const Eigen::MatrixXd x100 = factor->solve(b100, ThreadUse::Engine);
  t.solve100 = seconds_since(start);
  return {scatter_rows(x1, removed), scatter_rows(x100, removed)};
}

// The load vector of the first case and the block of all cases, timed.
std::pair<Eigen::VectorXd, Eigen::MatrixXd> timed_loads(const KELD& doc, std::size_t n, Timing& t) {
  auto start = Clock::now();
  Eigen::VectorXd f = load_case(doc, 0);
  t.load1 = seconds_since(start);
  start = Clock::now();
  Eigen::MatrixXd f100 = all_cases(doc, n);
  t.load100 = seconds_since(start);
  return {std::move(f), std::move(f100)};
}

// ---- the plain model ---------------------------------------------------------

Timing run_plain(const Model& model) {
  const KELD& doc = model.doc;
  Timing t;
  const SparseMatrix k = operator_of(doc);
  const std::size_t n = k.nrows();
  t.dofs = n;
  const auto [f, f100] = timed_loads(doc, n, t);

  auto start = Clock::now();
  auto held_list = keld::constraints::collect_constrained_dofs_full(doc, {});
  if (!held_list) fail("constrained DOFs: " + held_list.error());
  const std::vector<std::size_t> held_sz(held_list->begin(), held_list->end());
  t.constraints = seconds_since(start);

  std::vector<bool> held(n, false);
  for (const std::uint64_t d : *held_list) held[d] = true;
  const std::vector<bool> supported = held_dofs(doc, n);
  if (held != supported) fail("the engine holds other DOFs than the supports fix");

  start = Clock::now();
  auto u1 = keld::constraints::solve_constrained_linear_system(
      doc, k, f, nullptr, std::span<const std::uint64_t>(*held_list), kContext);
  t.engine1 = seconds_since(start);
  if (!u1) fail("engine solve: " + u1.error());

  start = Clock::now();
  auto system = keld::constraints::SupportedSystem::prepare(doc, k, nullptr,
                                                            std::span<const std::uint64_t>(*held_list));
  if (!system) fail("engine system: " + system.error());
  auto u100 = system->solve(f100, kContext);
  t.engine100 = seconds_since(start);
  if (!u100) fail("engine multi-column solve: " + u100.error());

  // CHOLMOD on what the engine factorises (the free DOFs coupled to others),
  // and on K with only the held DOFs removed (decoupled DOFs kept).
  const auto [x1, x100] = bare_cholmod(k, outside(system->factorised_block()), f, f100, t);
  t.engine_matrix = time_cholmod(reduce(k, held).k, kept_rows(f, held));

  check_residual(k, *u1, f, held, "plain, one column");
  check_residual(k, *u100, f100, held, "plain, 100 columns");
  check_held_zero(*u1, held, "plain, one column");
  check_held_zero(*u100, held, "plain, 100 columns");
  check_close(*u1, x1, 1e-8, "plain: the engine's solution against CHOLMOD's");
  check_close(*u100, x100, 1e-8, "plain: the engine's block against CHOLMOD's");
  check_close(u100->col(0), *u1, 1e-8, "plain: column 1 of the block against the single solve");
  return t;
}

// ---- the rigid-link model ----------------------------------------------------

// Each slave node translates with its master plus θ × arm, and rotates and
// warps with it.
void check_rigid_motion(const Eigen::MatrixXd& u, const std::vector<Link>& links, const std::string& what) {
  const double largest = u.cwiseAbs().maxCoeff();
  for (const Link& link : links) {
    const Eigen::Index m = 7 * static_cast<Eigen::Index>(link.master - 1);
    const Eigen::Index s = 7 * static_cast<Eigen::Index>(link.slave - 1);
    const Eigen::Vector3d arm(link.arm[0], link.arm[1], link.arm[2]);
    for (Eigen::Index c = 0; c < u.cols(); ++c) {
      const Eigen::Vector3d theta = u.col(c).segment<3>(m + 3);
      const Eigen::Vector3d expected = u.col(c).segment<3>(m) + theta.cross(arm);
      const double off = std::max((u.col(c).segment<3>(s) - expected).cwiseAbs().maxCoeff(),
                                  (u.col(c).segment<4>(s + 3) - u.col(c).segment<4>(m + 3)).cwiseAbs().maxCoeff());
      if (!(off <= 1e-9 * largest)) fail(what + ": node " + std::to_string(link.slave) + " does not follow its column");
    }
  }
  if (!(largest > 0.0)) fail(what + ": nothing moves");
}

Timing run_rigid(const Model& model) {
  const KELD& doc = model.doc;
  if (!keld::rigid_links::needs_dense_rigid_path(doc)) fail("the rigid model is not on the elimination path");
  Timing t;
  const SparseMatrix k = operator_of(doc);
  const std::size_t n = k.nrows();
  t.dofs = n;
  const auto [f, f100] = timed_loads(doc, n, t);

  auto start = Clock::now();
  const keld::constraints::DofSet zero_set = keld::constraints::detect_zero_energy_dofs(doc);
  const std::vector<std::uint64_t> zero_energy(zero_set.begin(), zero_set.end());
  auto elimination = keld::rigid_links::build_rigid_elimination_partial_using_hinges(doc, zero_energy);
  t.constraints = seconds_since(start);
  if (!elimination) fail("rigid elimination: " + elimination.error());
  const auto& c = elimination->C;

  // The reduction and its supports for one column, as the engine's solve
  // does them; a load vector of ones shows which reduced variables the
  // supports fix (their entries come back zero).
  start = Clock::now();
  keld::rigid_links::ReducedSystem one = keld::rigid_links::reduce_system_sparse_internal(k, f, *elimination);
  Eigen::VectorXd marker = Eigen::VectorXd::Ones(static_cast<Eigen::Index>(one.k.nrows()));
  auto events = keld::constraints::apply_boundary_conditions_reduced(doc, c, elimination->full_to_reduced, one.k,
                                                                     marker);
  t.reduction = seconds_since(start);
  if (!events) fail("reduced supports: " + events.error());
  for (const auto& event : *events) {
    if (event.method == keld::diagnostics::ConstraintMethod::Penalty) fail("a support fell back to a penalty on the reduced system");
  }
  std::vector<bool> fixed(one.k.nrows(), false);
  for (Eigen::Index i = 0; i < marker.size(); ++i) fixed[static_cast<std::size_t>(i)] = marker(i) == 0.0;

  start = Clock::now();
  auto u1 = keld::constraints::solve_constrained_linear_system(doc, k, f, &*elimination, std::nullopt, kContext);
  t.engine1 = seconds_since(start);
  if (!u1) fail("engine solve: " + u1.error());

  // The block: reduction, supports, factorisation, the solve of every column
  // and the expansion.
  start = Clock::now();
  auto system = keld::constraints::SupportedSystem::prepare(doc, k, &*elimination, std::nullopt);
  if (!system) fail("engine system: " + system.error());
  auto u100_solved = system->solve(f100, kContext);
  t.engine100 = seconds_since(start);
  if (!u100_solved) fail("engine multi-column solve: " + u100_solved.error());
  const Eigen::MatrixXd& u100 = *u100_solved;

  // CHOLMOD on what the engine factorises (the reduced variables that are
  // free and coupled), and on K_r with its supports as a whole.
  const Eigen::MatrixXd f_r100 = c.transpose_times(f100);
  const auto [x1, x100] = bare_cholmod(one.k, outside(system->factorised_block()), one.f.col(0), f_r100, t);
  t.engine_matrix = time_cholmod(one.k, one.f.col(0));

  // Residual on the retained variables the supports leave free: Cᵀ (K u − f).
  const std::vector<bool> supported = held_dofs(doc, n);
  const auto check = [&](const Eigen::MatrixXd& u, const Eigen::MatrixXd& load, const std::string& what) {
    if (!u.allFinite()) fail(what + ": solution not finite");
    Eigen::MatrixXd r = c.transpose_times(keld::sparse::spmm_sparse_dense(k, u) - load);
    Eigen::MatrixXd f_r = c.transpose_times(load);
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      if (fixed[i]) {
        r.row(static_cast<Eigen::Index>(i)).setZero();
        f_r.row(static_cast<Eigen::Index>(i)).setZero();
      }
    }
    for (Eigen::Index col = 0; col < r.cols(); ++col) {
      const double rel = r.col(col).norm() / f_r.col(col).norm();
      if (!(rel < 1e-8)) fail(what + ": residual " + std::to_string(rel) + " in column " + std::to_string(col));
    }
    check_held_zero(u, supported, what);
    check_rigid_motion(u, model.links, what);
  };
  check(*u1, f, "rigid, one column");
  check(u100, f100, "rigid, 100 columns");
  check_close(*u1, c.times(x1), 1e-8, "rigid: the engine's solution against CHOLMOD's");
  check_close(u100, c.times(x100), 1e-8, "rigid: the engine's block against CHOLMOD's");
  check_close(u100.col(0), *u1, 1e-8, "rigid: column 1 of the block against the single solve");
  return t;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k,25k";
  std::size_t links = 4;
  int repeat = 0;  // 0: by size
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--links", [&](const char* v) { links = static_cast<std::size_t>(positive(v)); }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }}});
  const std::vector<FrameSize> sizes = parse_sizes(sizes_text);

  print_thread_settings();
  std::printf("%zu load cases; rigid model: %zu rigid links under LinearMpc; times in seconds, the median of %s\n\n",
              kCases, links, repeat > 0 ? (std::to_string(repeat) + " runs").c_str() : "3 runs below 20k nodes, 1 above");
  std::printf("%-10s %-5s %7s %8s %8s %7s %7s %7s %7s %8s %8s %7s %7s %7s %7s %7s %6s %6s %6s %7s %8s\n", "frame",
              "model", "nodes", "dofs", "unknowns", "load1", "load100", "constr", "reduce", "engine1", "engine100",
              "analyse", "factor", "solve1", "sol100", "bare1", "ovh%", "x100", "xrig", "cm-all", "peak MB");

  struct Verdict {
    bool judged = false, overhead = true, multi = true, rigid = true;
  } verdict;
  const auto print = [](const FrameSize& size, const char* kind, std::size_t nodes, const Timing& t, double rigid_ratio) {
    const double multi = t.static100() / t.static1();
    std::printf("%-10s %-5s %7zu %8zu %8zu %7.3f %7.3f %7.3f %7.3f %8.3f %8.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.1f %6.2f ",
                size.name().c_str(), kind, nodes, t.dofs, t.unknowns, t.load1, t.load100, t.constraints, t.reduction,
                t.engine1, t.engine100, t.analyse, t.factorise, t.solve1, t.solve100, t.bare1(), t.overhead_percent(),
                multi);
    if (rigid_ratio > 0.0) {
      std::printf("%6.2f ", rigid_ratio);
    } else {
      std::printf("%6s ", "-");
    }
    std::printf("%7.3f %8.0f\n", t.engine_matrix, t.peak_mb);
    std::fflush(stdout);
  };
  for (const FrameSize& size : sizes) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 20000 ? 3 : 1);
    std::vector<Timing> plain_runs, rigid_runs;
    std::size_t plain_nodes = 0, rigid_nodes = 0;
    {
      const Model model = build_model(size, 0);
      plain_nodes = model.doc.model.nodes.size();
      for (int r = 0; r < runs; ++r) plain_runs.push_back(run_plain(model));
      plain_runs.back().peak_mb = peak_rss_mb();
    }
    {
      const Model model = build_model(size, links);
      rigid_nodes = model.doc.model.nodes.size();
      for (int r = 0; r < runs; ++r) rigid_runs.push_back(run_rigid(model));
      rigid_runs.back().peak_mb = peak_rss_mb();
    }
    Timing plain = median_of(plain_runs), rigid = median_of(rigid_runs);
    plain.peak_mb = plain_runs.back().peak_mb;
    rigid.peak_mb = rigid_runs.back().peak_mb;
    const double rigid_ratio = rigid.static1() / plain.static1();
    print(size, "plain", plain_nodes, plain, 0.0);
    print(size, "rigid", rigid_nodes, rigid, rigid_ratio);
    if (size.nodes() >= 10000) {
      verdict.judged = true;
      for (const Timing* t : {&plain, &rigid}) {
        if (!(t->overhead_percent() < 10.0)) verdict.overhead = false;
        if (!(t->static100() / t->static1() < 1.3)) verdict.multi = false;
      }
      if (!(rigid_ratio < 1.5)) verdict.rigid = false;
    }
  }
  if (verdict.judged) {
    const auto word = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\ntargets (from 10k nodes up):\n");
    std::printf("  everything outside CHOLMOD's own analyse + factorise + solve below 10 %% of it (ovh%%): %s\n",
                word(verdict.overhead));
    std::printf("  100 right-hand sides below 1.3x the time of one (x100): %s\n", word(verdict.multi));
    std::printf("  rigid links within 1.5x of the same model without them (xrig): %s\n", word(verdict.rigid));
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_solve: %s\n", error.what());
  return 1;
}
