#include "analysis/active_set/predictors.h"

#include <memory>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/dof_layout.h"

namespace keld::active_set {

std::optional<Eigen::VectorXd> build_combination_displacement_predictor(const KELD& doc,
                                                                        std::uint32_t combination_id) {
  const LoadCombination* combination = nullptr;
  for (const LoadCombination& c : doc.analysis.load_combinations) {
    if (c.id == combination_id) {
      combination = &c;
      break;
    }
  }
  if (combination == nullptr) return std::nullopt;

  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    const LoadCase* load_case = nullptr;
    for (const LoadCase& c : doc.analysis.load_cases) {
      if (c.id == term.load_case_id) {
        load_case = &c;
        break;
      }
    }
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

  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  Eigen::VectorXd v = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->number_of_dofs()));
  const std::uint64_t node_dofs = layout->node_dofs();
  for (const auto& [id, d] : saved.displacement_nodes) {
    if (id == 0 || 7 * static_cast<std::uint64_t>(id) > node_dofs) continue;
    const Eigen::Index base = static_cast<Eigen::Index>(7 * (static_cast<std::uint64_t>(id) - 1));
    v[base + 0] = d.dx;
    v[base + 1] = d.dy;
    v[base + 2] = d.dz;
    v[base + 3] = d.rx;
    v[base + 4] = d.ry;
    v[base + 5] = d.rz;
  }
  assembly::restore_released_dofs(doc, saved, v);
  return v;
}

}  // namespace keld::active_set
