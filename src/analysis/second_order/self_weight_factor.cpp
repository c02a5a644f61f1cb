// The combination's factor on the self-weight case, apart from the entries
// that use it: it reads the document only and needs no solver.
#include "analysis/second_order/second_order_entries.h"

#include "base/lookup.h"

namespace keld::second_order {

double self_weight_factor_for_combination(const KELD& model, std::uint32_t combination_id) {
  const AnalysisOptions& options = model.analysis.options;
  if (!options.enable_self_weight || !options.self_weight_load_case_id) return 1.0;
  const LoadCombination* combination = base::first_with_id(model.analysis.load_combinations, combination_id);
  if (combination == nullptr) return 1.0;
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    if (term.load_case_id == *options.self_weight_load_case_id) return term.factor;
  }
  // A combination without the self-weight case carries no self weight.
  return 0.0;
}

}  // namespace keld::second_order
