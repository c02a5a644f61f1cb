// The first-order solve-and-results path on whole frames, against CHOLMOD's
// own factorisation and solve of the same matrix.
//
// A first-order run of a large model should cost the factorisation and the
// solves plus a modest amount for recovering and storing member results,
// displacements and reactions. For every frame size (frames.h) four
// scenarios are run, each on a fresh document:
//   (a) one load case, every result block kept
//       (solve_load_cases_batched_first_order);
//   (b) 100 combinations of 4 load cases, keeping node displacements and
//       reactions only (result_filter), solved with the combination batch
//       (solve_load_combinations_batched_first_order);
//   (c) (b) with tension-only diagonals in a few bays of every facade, solved
//       as the pipeline does for models with ties: the cached combination
//       system prepared once, then solve_combo_with_cached for every
//       combination in parallel on the pool, the records stored in list
//       order through results::store_results;
//   (d) (b) keeping every member result block (internal force series
//       included); up to 10k nodes.
// The total of each scenario is split by timing the parts again on their
// own: the assembly of the operator, the load vectors, the engine's
// factorisation + solve (SupportedSystem on the same operator; for (c) the
// cached system's preparation and its 100 single-column solves), and the
// recovery of reactions and member results for every column (results
// dropped at once). `other` is what is left: building and storing the
// records. Beside them: CHOLMOD's bare analyse + factorise + solve of the
// block the engine factorises (1 column for (a), 100 for the others).
//
// Before a row is printed its results are checked, so no figure stands for
// a wrong answer: (a) the stored displacements against CHOLMOD's own
// solution, reactions balancing the applied loads (forces and moments), a
// result for every member with its internal force series; (b), (d) every
// combination's displacements and reactions equal to the factored sum of
// the four case results, reactions balancing, the series absent in (b) and
// present in (d); (c) reactions balancing, the records stored in list order,
// the first and last combinations against the independent warm-started
// active-set solve. A check that fails ends the run without a figure.
//
//   bench_results [--sizes LIST] [--repeat R] [--full-up-to NODES] [--scenarios abcd]
//
// LIST as for bench_assembly (default 1k,5k,10k,25k; 50k on request); R the
// runs of each scenario, every figure the median (default 3 below 5k nodes,
// 1 from there on); (d) runs on frames of at most NODES nodes (default
// 10500); --scenarios the letters of the scenarios to run (default all; a
// ratio whose reference row was not run shows as 0 and is judged MISSED).

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/batched_solves.h"
#include "analysis/first_order/cached_combinations.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/results_record.h"
#include "frame_loads.h"
#include "frames.h"
#include "functions/parallel/thread_pool.h"
#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/thread_settings.h"

namespace {

using namespace bench;
using keld::sparse::NumericCholesky;
using keld::sparse::SymbolicCholesky;
using keld::sparse::ThreadUse;

constexpr std::size_t kCases = kFrameCases;
constexpr std::size_t kCombinations = kFrameCombinations;
constexpr std::uint32_t kBraceSection = 3;
constexpr std::string_view kContext = "the benchmark's system has no solution";

enum class Scenario { OneCase, Combinations, Braced, FullBlocks };

const char* label(Scenario s) {
  switch (s) {
    case Scenario::OneCase: return "a";
    case Scenario::Combinations: return "b";
    case Scenario::Braced: return "c";
    case Scenario::FullBlocks: return "d";
  }
  return "?";
}

// ---- the models --------------------------------------------------------------

// Tension-only diagonals (50 mm rods) in the two end bays of every facade,
// in every storey, rising towards +X or +Z: wind along +X and +Z stretches
// them.
void add_bracing(KELD& doc, const FrameSize& size) {
  keld::Model& model = doc.model;
  model.sections.push_back(rolled_section(kBraceSection, "Rod 50", 1.963e-3, 3.068e-7, 3.068e-7, 6.136e-7, 0.0,
                                          1.767e-3, 1.767e-3));
  auto add = [&](std::uint32_t start, std::uint32_t end) {
    keld::Member m;
    m.id = static_cast<std::uint32_t>(model.members.size() + 1);
    m.start_node_id = start;
    m.end_node_id = end;
    m.section = kBraceSection;
    m.member_type = keld::MemberType::Tension;
    model.members.push_back(m);
  };
  for (std::size_t level = 1; level < size.levels(); ++level) {
    for (const int k : {0, size.ny - 1}) {
      for (const int i : {1, size.nx - 3}) {
        if (i >= 0 && i + 1 < size.nx) add(size.node_id(level - 1, k, i), size.node_id(level, k, i + 1));
      }
    }
    for (const int i : {0, size.nx - 1}) {
      for (const int k : {1, size.ny - 3}) {
        if (k >= 0 && k + 1 < size.ny) add(size.node_id(level - 1, k, i), size.node_id(level, k + 1, i));
      }
    }
  }
}

KELD build_model(const FrameSize& size, Scenario scenario) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size);
  add_combinations(doc);
  if (scenario == Scenario::Braced) add_bracing(doc, size);
  if (scenario == Scenario::Combinations || scenario == Scenario::Braced) {
    doc.analysis.options.result_filter =
        std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  }
  return doc;
}

// ---- helpers shared with bench_solve's approach -------------------------------

// The load vectors of the scenario's columns, built side by side.
Eigen::MatrixXd load_block(const KELD& doc, std::size_t n, std::span<const std::uint32_t> ids, bool cases) {
  Eigen::MatrixXd f(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(ids.size()));
  std::vector<std::string> errors(ids.size());
  keld::parallel::parallel_for(ids.size(), [&](std::size_t j) {
    if (cases) {
      f.col(static_cast<Eigen::Index>(j)) = keld::loads::assemble_load_vector_for_case(doc, ids[j], {});
      return;
    }
    auto column = keld::loads::assemble_load_vector_for_combination_with_hinges(doc, ids[j], {});
    if (column) {
      f.col(static_cast<Eigen::Index>(j)) = *column;
    } else {
      errors[j] = column.error();
    }
  });
  for (const std::string& e : errors) {
    if (!e.empty()) fail("load vector: " + e);
  }
  return f;
}

// ---- checks --------------------------------------------------------------------

// The applied nodal forces of a case, as (node id, force vector) pairs.
std::vector<std::pair<std::uint32_t, Eigen::Vector3d>> applied_forces(const KELD& doc, std::uint32_t case_id,
                                                                      double factor) {
  std::vector<std::pair<std::uint32_t, Eigen::Vector3d>> out;
  for (const keld::LoadCase& lc : doc.analysis.load_cases) {
    if (lc.id != case_id) continue;
    for (const keld::NodalLoad& load : lc.nodal_loads) {
      const Eigen::Vector3d d(load.direction[0], load.direction[1], load.direction[2]);
      out.emplace_back(load.node, factor * load.magnitude * d / d.norm());
    }
  }
  return out;
}

std::string fmt_g(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", x);
  return text;
}

// Σ reactions + Σ applied loads = 0 for forces and for moments about the
// origin, to 1e-8 of the forces involved: the applied loads and the
// reactions by magnitude (overturning makes the reactions large pairs that
// cancel, and their round-off is relative to them, not to the net load),
// times the frame's extent for the moments.
void check_balance(const KELD& doc, const keld::Results& r, std::span<const keld::LoadCaseFactor> terms,
                   const std::string& what) {
  Eigen::Vector3d force = Eigen::Vector3d::Zero(), moment = Eigen::Vector3d::Zero();
  double magnitude = 0.0, moment_magnitude = 0.0, extent = 0.0;
  for (const keld::Node& node : doc.model.nodes) {
    extent = std::max(extent, Eigen::Vector3d(node.x, node.y, node.z).norm());
  }
  for (const keld::LoadCaseFactor& term : terms) {
    for (const auto& [node_id, f] : applied_forces(doc, term.load_case_id, term.factor)) {
      const keld::Node& node = doc.model.nodes[node_id - 1];
      force += f;
      moment += Eigen::Vector3d(node.x, node.y, node.z).cross(f);
      magnitude += f.norm();
    }
  }
  if (r.reaction_nodes.empty()) fail(what + ": no reactions");
  for (const auto& [id, reaction] : r.reaction_nodes) {
    const auto& nf = reaction.nodal_forces;
    const Eigen::Vector3d f(nf.fx, nf.fy, nf.fz), m(nf.mx, nf.my, nf.mz);
    const Eigen::Vector3d x(reaction.location.x, reaction.location.y, reaction.location.z);
    force += f;
    moment += x.cross(f) + m;
    magnitude += f.norm();
    moment_magnitude += m.norm();
  }
  const double moment_scale = magnitude * extent + moment_magnitude;
  if (!(force.norm() <= 1e-8 * magnitude)) {
    fail(what + ": reactions do not balance the applied forces (off by " + fmt_g(force.norm() / magnitude) + ")");
  }
  if (!(moment.norm() <= 1e-8 * moment_scale)) {
    fail(what + ": reactions do not balance the applied moments (off by " + fmt_g(moment.norm() / moment_scale) +
         ")");
  }
}

std::array<double, 7> values(const keld::NodeDisplacement& d) { return {d.dx, d.dy, d.dz, d.rx, d.ry, d.rz, d.warp}; }
std::array<double, 7> values(const keld::ReactionNodeResult& r) {
  const auto& f = r.nodal_forces;
  return {f.fx, f.fy, f.fz, f.mx, f.my, f.mz, f.bw};
}

// Every entry of `combo` against Σ factor × the same entry of the case
// maps, to 1e-9 of the largest entry of the combination.
template <typename Value>
void check_sum(const std::map<std::uint32_t, Value>& combo, const std::vector<const std::map<std::uint32_t, Value>*>& cases,
               std::span<const keld::LoadCaseFactor> terms, const std::string& what) {
  double largest = 0.0;
  for (const auto& [id, v] : combo) {
    for (const double x : values(v)) largest = std::max(largest, std::abs(x));
  }
  if (!(largest > 0.0)) fail(what + ": all zero");
  for (const auto& [id, v] : combo) {
    std::array<double, 7> expected{};
    for (const keld::LoadCaseFactor& term : terms) {
      const auto& map = *cases[term.load_case_id - 1];
      const auto it = map.find(id);
      if (it == map.end()) fail(what + ": node " + std::to_string(id) + " missing from a case");
      const auto c = values(it->second);
      for (std::size_t k = 0; k < 7; ++k) expected[k] += term.factor * c[k];
    }
    const auto got = values(v);
    for (std::size_t k = 0; k < 7; ++k) {
      if (!(std::abs(got[k] - expected[k]) <= 1e-9 * largest)) {
        fail(what + ": node " + std::to_string(id) + " is not the factored sum of its cases");
      }
    }
  }
}

void check_member_blocks(const KELD& doc, const keld::Results& r, bool series, const std::string& what) {
  if (r.member_results.size() != doc.model.members.size()) fail(what + ": not every member has a result");
  for (const auto& [id, m] : r.member_results) {
    if (m.internal_force_series().empty() == series) {
      fail(what + (series ? ": member without its internal force series" : ": internal force series not filtered"));
    }
  }
}

const keld::Results& stored(const KELD& doc, bool combination, const std::string& name) {
  if (!doc.results) fail("nothing stored");
  const auto& map = combination ? doc.results->loadcombinations : doc.results->loadcases;
  const auto it = map.find(name);
  if (it == map.end()) fail("no result stored under " + name);
  return it->second;
}

// ---- timing ----------------------------------------------------------------------

struct Timing {
  static constexpr std::size_t kFigures = 8;
  std::size_t dofs = 0, unknowns = 0, members = 0, columns = 0, fallbacks = 0;
  double total = 0, assembly = 0, loads = 0, solve = 0, recovery = 0, bare = 0, prepare = 0, peak_mb = 0;
  [[nodiscard]] double other() const { return total - assembly - loads - solve - recovery; }
  [[nodiscard]] std::array<double*, kFigures> figures() {
    return {&total, &assembly, &loads, &solve, &recovery, &bare, &prepare, &peak_mb};
  }
};

Timing median_of(std::vector<Timing> runs) {
  Timing out = runs.front();
  for (std::size_t f = 0; f + 1 < Timing::kFigures; ++f) {
    std::vector<double> samples;
    for (Timing& run : runs) samples.push_back(*run.figures()[f]);
    *out.figures()[f] = median(samples);
  }
  out.peak_mb = runs.back().peak_mb;
  return out;
}

// Reactions and member results of every column, in parallel as the engine
// recovers them, each dropped at once; returns the seconds.
double time_recovery(const KELD& doc, const Eigen::MatrixXd& f, const Eigen::MatrixXd& u,
                     std::span<const std::uint32_t> ids, bool cases, const keld::assembly::ActiveMap& active,
                     const SparseMatrix& k) {
  std::atomic<std::size_t> failures{0};
  const auto start = Clock::now();
  keld::parallel::parallel_for(ids.size(), [&](std::size_t j) {
    const keld::ResultType kind = cases ? keld::ResultType::load_case(ids[j]) : keld::ResultType::load_combination(ids[j]);
    const auto c = static_cast<Eigen::Index>(j);
    auto recovered =
        keld::reactions::first_order_reactions_and_member_results(doc, {}, kind, f.col(c), u.col(c), active, &k);
    if (!recovered) failures.fetch_add(1);
  });
  const double seconds = seconds_since(start);
  if (failures.load() != 0) fail("recovery failed");
  return seconds;
}

std::vector<std::uint32_t> iota_ids(std::size_t count) {
  std::vector<std::uint32_t> ids(count);
  for (std::size_t j = 0; j < count; ++j) ids[j] = static_cast<std::uint32_t>(j + 1);
  return ids;
}

// (a), (b), (d): the batch of cases or combinations.
Timing run_batched(const FrameSize& size, Scenario scenario) {
  const bool one_case = scenario == Scenario::OneCase;
  KELD doc = build_model(size, scenario);
  const std::vector<std::uint32_t> ids = iota_ids(one_case ? 1 : kCombinations);
  Timing t;
  t.members = doc.model.members.size();
  t.columns = ids.size();

  // The four cases first (not timed): the reference of the combinations.
  keld::solver_state::SolverState state;
  if (!one_case) {
    const std::vector<std::uint32_t> cases = iota_ids(kCases);
    if (auto solved = keld::first_order::solve_load_cases_batched_first_order(doc, state, cases); !solved) {
      fail("load cases: " + solved.error());
    }
  }

  auto start = Clock::now();
  auto solved = one_case ? keld::first_order::solve_load_cases_batched_first_order(doc, state, ids)
                         : keld::first_order::solve_load_combinations_batched_first_order(doc, state, ids);
  t.total = seconds_since(start);
  if (!solved) fail(std::string("engine: ") + solved.error());

  // The parts again, on their own.
  const keld::assembly::ActiveMap active;
  start = Clock::now();
  const SparseMatrix k = operator_of(doc, active);
  t.assembly = seconds_since(start);
  const std::size_t n = k.nrows();
  t.dofs = n;
  start = Clock::now();
  const Eigen::MatrixXd f = load_block(doc, n, ids, one_case);
  t.loads = seconds_since(start);
  auto held = keld::constraints::collect_constrained_dofs_full(doc, {});
  if (!held) fail("constrained DOFs: " + held.error());
  start = Clock::now();
  auto system = keld::constraints::SupportedSystem::prepare(doc, k, nullptr, std::span<const std::uint64_t>(*held));
  if (!system) fail("engine system: " + system.error());
  auto u = system->solve(f, kContext);
  t.solve = seconds_since(start);
  if (!u) fail("engine solve: " + u.error());
  t.recovery = time_recovery(doc, f, *u, ids, one_case, active, k);
  const BareSolve bare = bare_cholmod(k, outside(system->factorised_block()), f);
  t.bare = bare.seconds;
  t.unknowns = bare.unknowns;
  const Eigen::MatrixXd& x = bare.x;

  // Checks.
  const double largest = x.cwiseAbs().maxCoeff();
  if (!(((*u) - x).cwiseAbs().maxCoeff() <= 1e-8 * largest)) fail("the engine's solution differs from CHOLMOD's");
  const bool series = scenario != Scenario::Combinations;
  if (one_case) {
    const keld::Results& r = stored(doc, false, "G");
    for (const auto& [id, d] : r.displacement_nodes) {
      const auto got = values(d);
      for (std::size_t c = 0; c < 7; ++c) {
        if (!(std::abs(got[c] - x(7 * static_cast<Eigen::Index>(id - 1) + static_cast<Eigen::Index>(c), 0)) <=
              1e-8 * largest)) {
          fail("(a): stored displacement of node " + std::to_string(id) + " differs from CHOLMOD's solution");
        }
      }
    }
    const keld::LoadCaseFactor alone[] = {{1, 1.0}};
    check_balance(doc, r, alone, "(a)");
    check_member_blocks(doc, r, true, "(a)");
  } else {
    if (doc.results->loadcombinations.size() != kCombinations) fail("not every combination stored");
    const char* names[kCases] = {"G", "WX", "WZ", "Q"};
    std::vector<const std::map<std::uint32_t, keld::NodeDisplacement>*> case_u;
    std::vector<const std::map<std::uint32_t, keld::ReactionNodeResult>*> case_r;
    for (const char* name : names) {
      case_u.push_back(&stored(doc, false, name).displacement_nodes);
      case_r.push_back(&stored(doc, false, name).reaction_nodes);
    }
    for (const keld::LoadCombination& combination : doc.analysis.load_combinations) {
      const keld::Results& r = stored(doc, true, combination.name);
      const std::string what = std::string("(") + label(scenario) + ") " + combination.name;
      check_sum(r.displacement_nodes, case_u, combination.load_case_factors, what + " displacements");
      check_sum(r.reaction_nodes, case_r, combination.load_case_factors, what + " reactions");
      check_balance(doc, r, combination.load_case_factors, what);
      check_member_blocks(doc, r, series, what);
    }
  }
  t.peak_mb = peak_rss_mb();
  return t;
}

// (c): the cached combination system, every combination on the pool, the
// records stored in list order.
Timing run_cached(const FrameSize& size) {
  KELD doc = build_model(size, Scenario::Braced);
  const std::vector<std::uint32_t> ids = iota_ids(kCombinations);
  Timing t;
  t.members = doc.model.members.size();
  t.columns = ids.size();

  auto start = Clock::now();
  auto cache = keld::first_order::precompute_combo_system(doc, {});
  if (!cache) fail("cached system: " + cache.error());
  t.prepare = seconds_since(start);
  std::vector<std::optional<std::expected<keld::Results, std::string>>> outcomes(ids.size());
  keld::parallel::parallel_for(ids.size(), [&](std::size_t j) {
    outcomes[j] = keld::first_order::solve_combo_with_cached(doc, {}, ids[j], *cache);
  });
  for (auto& outcome : outcomes) {
    if (!*outcome) fail("cached combination: " + outcome->error());
    keld::results::store_results(doc, std::move(**outcome));
  }
  t.total = seconds_since(start);

  // The parts again: the operator with every tie engaged, the combination
  // vectors, the cached system's preparation and its single-column solves
  // on the pool, the recovery.
  const keld::assembly::ActiveMap& active = cache->active_map;
  start = Clock::now();
  const SparseMatrix k = operator_of(doc, active);
  t.assembly = seconds_since(start);
  const std::size_t n = k.nrows();
  t.dofs = n;
  start = Clock::now();
  const Eigen::MatrixXd f = load_block(doc, n, ids, false);
  t.loads = seconds_since(start);
  Eigen::MatrixXd u(f.rows(), f.cols());
  std::atomic<std::size_t> failures{0};
  start = Clock::now();
  keld::parallel::parallel_for(ids.size(), [&](std::size_t j) {
    auto column = cache->system.solve(f.col(static_cast<Eigen::Index>(j)), kContext);
    if (column) {
      u.col(static_cast<Eigen::Index>(j)) = column->col(0);
    } else {
      failures.fetch_add(1);
    }
  });
  // The preparation includes an assembly: counted there, not twice.
  t.solve = std::max(0.0, t.prepare - t.assembly) + seconds_since(start);
  if (failures.load() != 0) fail("cached solve failed");
  t.recovery = time_recovery(doc, f, u, ids, false, active, k);

  // Combinations under which some diagonal would not stay in tension fall
  // back to the active-set solve: counted.
  const keld::dof_layout::AssemblyContext context = keld::assembly::assembly_context(doc);
  const double switching = keld::active_set::axial_slack_tolerance(doc);
  for (std::size_t j = 0; j < ids.size(); ++j) {
    keld::assembly::ActiveMap trial = active;
    const Eigen::VectorXd uj = u.col(static_cast<Eigen::Index>(j));
    if (keld::active_set::update_active_set(doc, uj, trial, context.materials_by_id, context.sections_by_id, switching,
                                            false) ||
        keld::active_set::finalize_tie_strut_consistency(doc, uj, trial, context.materials_by_id,
                                                         context.sections_by_id)) {
      ++t.fallbacks;
    }
  }
  const BareSolve bare = bare_cholmod(k, outside(cache->system.factorised_block()), f);
  t.bare = bare.seconds;
  t.unknowns = bare.unknowns;
  const Eigen::MatrixXd& x = bare.x;
  if (!((u - x).cwiseAbs().maxCoeff() <= 1e-8 * x.cwiseAbs().maxCoeff())) {
    fail("(c): the cached system's solution differs from CHOLMOD's");
  }

  // Checks: list order, balance, and the ends of the list against the
  // independent warm-started active-set solve.
  if (doc.results->loadcombinations.size() != kCombinations) fail("(c): not every combination stored");
  for (const keld::LoadCombination& combination : doc.analysis.load_combinations) {
    const keld::Results& r = stored(doc, true, combination.name);
    if (r.result_type != keld::ResultType::load_combination(combination.id)) fail("(c): records out of order");
    check_balance(doc, r, combination.load_case_factors, "(c) " + combination.name);
    check_member_blocks(doc, r, false, "(c) " + combination.name);
  }
  for (const std::uint32_t id : {ids.front(), ids.back()}) {
    auto reference = keld::first_order::solve_combination_borrowed(doc, {}, id);
    if (!reference) fail("(c): active-set reference: " + reference.error());
    const keld::Results& r = stored(doc, true, "CO" + std::to_string(id));
    double largest = 0.0, off = 0.0;
    for (const auto& [node, d] : reference->displacement_nodes) {
      const auto it = r.displacement_nodes.find(node);
      if (it == r.displacement_nodes.end()) fail("(c): node missing");
      const auto a = values(d), b = values(it->second);
      for (std::size_t c = 0; c < 7; ++c) {
        largest = std::max(largest, std::abs(a[c]));
        off = std::max(off, std::abs(a[c] - b[c]));
      }
    }
    if (!(largest > 0.0 && off <= 1e-8 * largest)) {
      fail("(c): CO" + std::to_string(id) + " differs from the active-set solve");
    }
  }
  t.peak_mb = peak_rss_mb();
  return t;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string sizes_text = "1k,5k,10k,25k";
  int repeat = 0;  // 0: by size
  std::size_t full_up_to = 10500;
  std::string scenarios = "abcd";
  read_options(argc, argv,
               {{"--sizes", [&](const char* v) { sizes_text = v; }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--scenarios", [&](const char* v) { scenarios = v; }},
                {"--full-up-to",
                 [&](const char* v) { full_up_to = static_cast<std::size_t>(std::max(0L, std::atol(v))); }}});
  const std::vector<FrameSize> sizes = parse_sizes(sizes_text);

  print_thread_settings();
  std::printf("(a) 1 load case, every block; (b) %zu combinations of %zu cases, displacements and reactions; "
              "(c) (b) with tension diagonals, cached system; (d) (b) with every block\n",
              kCombinations, kCases);
  std::printf("times in seconds, the median of %s; other = total - asm - loads - solve - recov (records built and "
              "stored)\n\n",
              repeat > 0 ? (std::to_string(repeat) + " runs").c_str() : "3 runs below 5k nodes, 1 above");
  std::printf("%-9s %-2s %6s %6s %7s %7s %4s %8s %7s %7s %7s %7s %7s %7s %6s %-16s %4s %8s\n", "frame", "sc", "nodes",
              "members", "dofs", "unknown", "cols", "total", "asm", "loads", "solve", "recov", "other", "bare",
              "ratio", "target", "fb", "peak MB");

  bool all_met = true;
  for (const FrameSize& size : sizes) {
    const int runs = repeat > 0 ? repeat : (size.nodes() < 5000 ? 3 : 1);
    std::map<Scenario, Timing> rows;
    for (const Scenario s : {Scenario::OneCase, Scenario::Combinations, Scenario::Braced, Scenario::FullBlocks}) {
      if (s == Scenario::FullBlocks && size.nodes() > full_up_to) continue;
      if (scenarios.find(label(s)[0]) == std::string::npos) continue;
      std::vector<Timing> samples;
      for (int r = 0; r < runs; ++r) samples.push_back(s == Scenario::Braced ? run_cached(size) : run_batched(size, s));
      rows[s] = median_of(samples);
      const Timing& t = rows[s];
      double ratio = 0.0, limit = 0.0;
      const char* against = "";
      switch (s) {
        case Scenario::OneCase: ratio = t.total / t.bare, limit = 1.2, against = "<=1.2x bare"; break;
        case Scenario::Combinations: ratio = t.total / rows[Scenario::OneCase].total, limit = 1.5, against = "<=1.5x (a)"; break;
        case Scenario::Braced: ratio = t.total / rows[Scenario::Combinations].total, limit = 3.0, against = "<=3x (b)"; break;
        case Scenario::FullBlocks: ratio = t.total / rows[Scenario::Combinations].total, against = "(x (b), info)"; break;
      }
      std::string target = against;
      if (limit > 0.0) {
        const bool met = ratio <= limit;
        all_met = all_met && met;
        target += met ? " met" : " MISSED";
      }
      std::printf("%-9s %-2s %6zu %6zu %7zu %7zu %4zu %8.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.2f %-16s %4zu %8.0f\n",
                  size.name().c_str(), label(s), size.nodes(), t.members, t.dofs, t.unknowns, t.columns, t.total,
                  t.assembly, t.loads, t.solve, t.recovery, t.other(), t.bare, ratio, target.c_str(), t.fallbacks,
                  t.peak_mb);
      std::fflush(stdout);
    }
  }
  std::printf("\nall targets %s\n", all_met ? "met" : "NOT met (see MISSED rows)");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_results: %s\n", error.what());
  return 1;
}
