#pragma once
// The symbolic Cholesky analysis kept with a document for the second-order
// combinations: analysed once on the elastic stiffness with support springs,
// then shared by every combination's solver (and every copy of the
// document) whose tangent has that pattern.
//
// The pattern field and the analysis are always set together, and reuse
// needs the whole pattern (column pointers and row indices) to be the one
// analysed: a tangent with extra couplings but the same column pointers gets
// an analysis of its own, never a factor of a foreign pattern.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "functions/sparse/cholmod_view.h"
#include "functions/sparse/linear_solvers.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/model_caches.h"

namespace keld::sparse {

// Adds the spring entries (global DOF, stiffness) to K's diagonal (in place
// when K stores every needed diagonal entry, else into a new matrix whose
// pattern gains them), analyses the pattern and stores it with the analysis
// in `cache`. When the analysis fails both fields are cleared, so
// that no earlier analysis stays behind under a pattern it was not made for.
void store_combo_symbolic_cholesky(ComboSymbolicCache& cache, SparseMatrix k,
                                   std::span<const std::pair<std::size_t, double>> springs);

// The stored analysis when K has exactly its pattern; nothing otherwise.
[[nodiscard]] std::optional<SymbolicCholesky> combo_symbolic_for(const ComboSymbolicCache& cache,
                                                                 const SparseMatrix& k);

// A reusable factor for K: on the stored analysis when K has its pattern,
// else on a fresh analysis of K ("Symbolic Cholesky failed: {}" when that
// fails).
[[nodiscard]] std::expected<ReusableCholesky, std::string> reusable_cholesky_for(const ComboSymbolicCache& cache,
                                                                                 const SparseMatrix& k);

}  // namespace keld::sparse
