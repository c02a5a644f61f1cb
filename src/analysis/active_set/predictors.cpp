/*
 * Sums the saved displacements of a combination's load cases into one start vector for its solve.
 * Each term's case is looked up by id, its saved result by name, and the resulting vector is added
 * times the term's factor. One missing record ends the sum with nothing, so a partial
 * superposition is not returned.
 */
#include "analysis/active_set/predictors.h"

#include "analysis/assembly/document_layout.h"
#include "analysis/results/results_record.h"
#include "base/lookup.h"

namespace keld::active_set {

std::optional<Eigen::VectorXd> build_combination_displacement_predictor(const KELD& doc,
                                                                        const solver_state::SolverState& state,
                                                                        std::uint32_t combination_id) {
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, combination_id);
  if (combination == nullptr) return std::nullopt;

  // Starting from zeros means a combination without terms gives a zero vector, not nothing.
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    const LoadCase* load_case = base::first_with_id(doc.analysis.load_cases, term.load_case_id);
    if (load_case == nullptr) return std::nullopt;
    const std::optional<Eigen::VectorXd> v = pack_displacement_vector_from_saved_case(doc, state, *load_case);
    if (!v) return std::nullopt;
    // Factors 1.35 and 1.5 on entries of 2 and 4 give 2.7 + 6 = 8.7 in that DOF.
    u += term.factor * *v;
  }
  return u;
}

std::optional<Eigen::VectorXd> pack_displacement_vector_from_saved_case(const KELD& doc,
                                                                        const solver_state::SolverState& state,
                                                                        const LoadCase& load_case) {
  // Keyed by name, not id: two cases sharing a name read the same entry.
  const auto it = state.case_displacements.find(load_case.name);
  if (it == state.case_displacements.end()) return std::nullopt;
  // Warping is not taken over: the warping DOFs of the nodes stay 0.
  return results::reported_displacement_vector(doc, it->second, false);
}

}  // namespace keld::active_set
