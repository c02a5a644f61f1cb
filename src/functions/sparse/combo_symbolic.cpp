/*
 * Keeps one Cholesky analysis in the cache and hands it out again. The store function analyses K
 * with its springs and writes pattern and analysis together; the lookup checks a later matrix
 * against both, and the reusable factor starts from the lookup's result or from its own analysis.
 */
#include "functions/sparse/combo_symbolic.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace keld::sparse {

void store_combo_symbolic_cholesky(ComboSymbolicCache& cache, SparseMatrix k,
                                   std::span<const std::pair<std::size_t, double>> springs) {
  // Must come before the analysis: a diagonal entry created by the second call changes the pattern
  // being analysed.
  if (!springs.empty() && !sparse_add_diagonal_inplace(k, springs)) k = sparse_add_diagonal(k, springs);
  auto symbolic = SymbolicCholesky::analyse(k);
  if (!symbolic) {
    cache.combo_symbolic_pattern.reset();
    cache.combo_symbolic_cholesky.reset();
    return;
  }
  cache.combo_symbolic_pattern.emplace(k.col_ptr().begin(), k.col_ptr().end());
  cache.combo_symbolic_cholesky = std::make_shared<const SymbolicCholesky>(std::move(*symbolic));
}

std::optional<SymbolicCholesky> combo_symbolic_for(const ComboSymbolicCache& cache, const SparseMatrix& k) {
  const auto& pattern = cache.combo_symbolic_pattern;
  const auto& symbolic = cache.combo_symbolic_cholesky;
  if (!pattern || !symbolic) return std::nullopt;
  // The column pointers first (cheap, and what the field records), then the
  // row indices that the analysis itself keeps.
  if (!std::ranges::equal(*pattern, k.col_ptr()) || !symbolic->matches_pattern(k)) return std::nullopt;
  // The returned handle shares ownership, so it outlives a later refill or clearing of the cache.
  return *symbolic;
}

std::expected<ReusableCholesky, std::string> reusable_cholesky_for(const ComboSymbolicCache& cache,
                                                                 const SparseMatrix& k) {
  if (const std::optional<SymbolicCholesky> shared = combo_symbolic_for(cache, k)) {
    return ReusableCholesky::from_symbolic(*shared);
  }
  return ReusableCholesky::create(k);
}

}  // namespace keld::sparse
