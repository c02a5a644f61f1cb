#include "analysis/active_set/predictors.h"

#include <memory>

#include "analysis/assembly/document_layout.h"
#include "analysis/results/results_record.h"
#include "base/lookup.h"
#include "functions/dof_layout/dof_layout.h"

namespace keld::active_set {

std::optional<Eigen::VectorXd> build_combination_displacement_predictor(const KELD& doc,
                                                                        std::uint32_t combination_id) {
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, combination_id);
  if (combination == nullptr) return std::nullopt;

  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    const LoadCase* load_case = base::first_with_id(doc.analysis.load_cases, term.load_case_id);
    if (load_case == nullptr) return std::nullopt;
    const std::optional<Eigen::VectorXd> v = pack_displacement_vector_from_saved_case(doc, *load_case);
    if (!v) return std::nullopt;
    u += term.factor * *v;
  }
  return u;
}

std::optional<Eigen::VectorXd> pack_displacement_vector_from_saved_case(const KELD& doc, const LoadCase& load_case) {
  if (!doc.results) return std::nullopt;
  const auto it = doc.results->loadcases.find(load_case.name);
  if (it == doc.results->loadcases.end()) return std::nullopt;
  const Results& saved = it->second;

  // Warping is not taken over: the warping DOFs of the nodes stay 0.
  return results::pack_displacement_vector(doc, saved, false);
}

}  // namespace keld::active_set
