/*
 * Combines the results of several directions of excitation by turning the chosen rule into the
 * combination rule that the general routine applies.
 */
#include "analysis/seismic_analysis/directional_combination.h"

#include <utility>

#include "functions/seismic/combination_rules.h"

namespace keld::seismic_analysis {

Results combine_seismic_directional(std::span<const Results> per_direction, DirectionalCombination rule,
                                    std::string name) {
  if (per_direction.empty()) {
    Results empty;
    empty.name = std::move(name);
    empty.result_type = ResultType::load_combination(0);
    return empty;
  }
  // A value other than Percent30 falls to SRSS, so a further rule added to the enumeration needs
  // its own branch here.
  const seismic::CombinationRule combination =
      rule == DirectionalCombination::Percent30 ? seismic::CombinationRule{seismic::Percent30{}}
                                                : seismic::CombinationRule{seismic::Srss{}};
  return seismic::combine_results(std::move(name), per_direction, combination);
}

}  // namespace keld::seismic_analysis
