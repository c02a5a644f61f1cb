#pragma once
// Loads and combinations of the benchmark frames (frames.h), and the pieces
// that time CHOLMOD by itself on the matrix the engine factorises.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/loads/load_vectors.h"
#include "frames.h"
#include "functions/sparse/cholmod_view.h"
#include "peak_memory.h"

namespace bench {

inline constexpr std::size_t kFrameCases = 4;
inline constexpr std::size_t kFrameCombinations = 100;

inline keld::NodalLoad force(std::uint32_t node, double magnitude, std::array<double, 3> direction) {
  keld::NodalLoad load;
  load.id = node;
  load.node = node;
  load.magnitude = magnitude;
  load.direction = direction;
  load.load_type = keld::LoadType::Force;
  return load;
}

// Four load cases on the top nodes: G (50 kN down everywhere), WX and WZ
// (8 kN along +X, +Z everywhere), Q (30 kN down on the half with low X).
// `count` keeps the first ones only.
inline void add_load_cases(KELD& doc, const FrameSize& size, std::size_t count = kFrameCases) {
  const std::size_t top = size.levels() - 1;
  const char* names[kFrameCases] = {"G", "WX", "WZ", "Q"};
  for (std::size_t c = 0; c < count && c < kFrameCases; ++c) {
    keld::LoadCase lc;
    lc.id = static_cast<std::uint32_t>(c + 1);
    lc.name = names[c];
    for (int k = 0; k < size.ny; ++k) {
      for (int i = 0; i < size.nx; ++i) {
        const std::uint32_t node = size.node_id(top, k, i);
        if (c == 0) lc.nodal_loads.push_back(force(node, 50e3, {0.0, -1.0, 0.0}));
        if (c == 1) lc.nodal_loads.push_back(force(node, 8e3, {1.0, 0.0, 0.0}));
        if (c == 2) lc.nodal_loads.push_back(force(node, 8e3, {0.0, 0.0, 1.0}));
        if (c == 3 && 2 * i < size.nx) lc.nodal_loads.push_back(force(node, 30e3, {0.0, -1.0, 0.0}));
      }
    }
    doc.analysis.load_cases.push_back(std::move(lc));
  }
}

// 100 distinct combinations of the four cases; the wind factors are never
// below 0.5, so that the tension diagonals of the braced model stay in
// tension under every combination.
inline void add_combinations(KELD& doc) {
  for (std::size_t j = 0; j < kFrameCombinations; ++j) {
    keld::LoadCombination combination;
    combination.id = static_cast<std::uint32_t>(j + 1);
    combination.name = "CO" + std::to_string(j + 1);
    const double g = 1.0 + 0.35 * static_cast<double>(j % 2);
    const double wx = 0.5 + 0.25 * static_cast<double>(j % 5);
    const double wz = 0.5 + 0.25 * static_cast<double>((j / 5) % 5);
    const double q = 0.5 * static_cast<double>((j / 25) % 4);
    combination.load_case_factors = {{1, g}, {2, wx}, {3, wz}, {4, q}};
    doc.analysis.load_combinations.push_back(std::move(combination));
  }
}

inline SparseMatrix operator_of(const KELD& doc, const keld::assembly::ActiveMap& active = {}) {
  auto k = keld::assembly::build_operator_with_supports_sparse_internal(doc, active, std::nullopt, {});
  if (!k) fail("assembly failed: " + k.error());
  return std::move(*k);
}

struct BareSolve {
  Eigen::MatrixXd x;  // at full size, removed rows zero
  double seconds = 0.0;
  std::size_t unknowns = 0;
};

// CHOLMOD by itself on K without the `removed` DOFs: analyse, factorise and
// solve `f` with the engine's thread settings.
inline BareSolve bare_cholmod(const SparseMatrix& k, const std::vector<bool>& removed, const Eigen::MatrixXd& f) {
  using keld::sparse::NumericCholesky;
  using keld::sparse::SymbolicCholesky;
  using keld::sparse::ThreadUse;
  const Reduced reduced = reduce(k, removed);
  if (reduced.zero_dofs != 0) fail(std::to_string(reduced.zero_dofs) + " free DOFs without stiffness");
  BareSolve out;
  out.unknowns = reduced.k.nrows();
  const Eigen::MatrixXd b = kept_rows(f, removed);
  const auto start = Clock::now();
  const auto symbolic = SymbolicCholesky::analyse(reduced.k);
  if (!symbolic) fail("analysis failed: " + symbolic.error());
  const auto factor = NumericCholesky::factorise(*symbolic, reduced.k, ThreadUse::Engine);
  if (!factor) fail("factorisation failed: " + factor.error());
  const Eigen::MatrixXd x = factor->solve(b, ThreadUse::Engine);
  out.seconds = seconds_since(start);
  if (!x.allFinite()) fail("bare solution not finite");
  out.x = scatter_rows(x, removed);
  return out;
}

// CHOLMOD by itself on the engine's system of load case 1 of `doc` (its
// stiffness with supports, its load vector, the DOFs the engine
// factorises), and the peak memory (MB) of that solve alone.
struct BareCase {
  BareSolve solve;
  double peak_mb = 0.0;
};

inline BareCase bare_case_one(const KELD& doc) {
  const SparseMatrix k = operator_of(doc);
  Eigen::MatrixXd f(static_cast<Eigen::Index>(k.nrows()), 1);
  f.col(0) = keld::loads::assemble_load_vector_for_case(doc, 1, {});
  auto held = keld::constraints::collect_constrained_dofs_full(doc, {});
  if (!held) fail("constrained DOFs: " + held.error());
  // The engine's own system only names the block it factorises; it is
  // dropped before CHOLMOD runs by itself.
  const std::vector<bool> removed = [&] {
    auto system =
        keld::constraints::SupportedSystem::prepare(doc, k, nullptr, std::span<const std::uint64_t>(*held));
    if (!system) fail("engine system: " + system.error());
    return outside(system->factorised_block());
  }();
  BareCase bare;
  const double baseline = start_peak();
  bare.solve = bare_cholmod(k, removed, f);
  bare.peak_mb = peak_since(baseline);
  return bare;
}

}  // namespace bench
