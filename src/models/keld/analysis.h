#pragma once
// What is to be computed on the model: options, load cases, combinations,
// imperfection cases, design checks and the optional modal, buckling and
// seismic settings (present: that analysis runs).

#include <optional>
#include <string_view>
#include <vector>

#include "models/imperfections/imperfection_case.h"
#include "models/loads/load_case.h"
#include "models/loads/load_combination.h"
#include "models/settings/modal_buckling_settings.h"
#include "models/settings/seismic_settings.h"
#include "models/unitychecks/unity_check_definition.h"
#include "models/settings/analysis_options.h"

namespace keld {

struct Analysis {
  AnalysisOptions options;
  std::vector<LoadCase> load_cases;
  std::vector<LoadCombination> load_combinations;
  std::vector<ImperfectionCase> imperfection_cases;
  std::vector<UnityCheckDefinition> unity_checks;
  std::optional<ModalAnalysisSettings> modal;
  std::optional<BucklingAnalysisSettings> buckling;
  std::optional<SeismicAnalysisSettings> seismic;

  bool operator==(const Analysis&) const = default;
};

}  // namespace keld
