#include "analysis/second_order/combo_symbolic.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/global_stiffness.h"
#include "functions/sparse/combo_symbolic.h"
#include "functions/support_utils/support_springs.h"

namespace keld::second_order {

void precompute_shared_symbolic_cholesky(KELD& model, const support_utils::ReleasedDofs& released) {
  const assembly::ActiveMap active = active_set::init_active_map_tie_comp(model);
  auto k = assembly::assemble_stiffness(model, {.active = &active, .geometric_pattern = true});
  if (!k) return;

  std::vector<std::pair<std::size_t, double>> diagonal;
  if (auto springs = support_utils::collect_support_spring_entries(model.model, model.model.nodal_supports, released)) {
    diagonal.reserve(springs->size() + k->ncols());
    for (const support_utils::SpringEntry& s : *springs) diagonal.emplace_back(s.dof, s.stiffness);
  }
  // Only the pattern is analysed, so the value put on each diagonal entry is
  // immaterial: what counts is that every one is there, as it is in a
  // tangent that carries penalties on its constrained DOFs.
  for (std::size_t i = 0; i < k->ncols(); ++i) diagonal.emplace_back(i, 1.0);
  sparse::store_combo_symbolic_cholesky(model.runtime.combo_symbolic, std::move(*k), diagonal);
}

}  // namespace keld::second_order
