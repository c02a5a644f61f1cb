#pragma once
// What is to be computed on the model: options, load cases, combinations,
// imperfection cases, design checks and the optional modal, buckling and
// seismic settings (present: that analysis runs).

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"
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

namespace keld::json {

template <>
struct Record<Analysis> {
  static constexpr std::string_view name = "Analysis";
  static constexpr auto fields = std::make_tuple(
      required("options", &Analysis::options),
      defaulted("load_cases", &Analysis::load_cases),
      defaulted("load_combinations", &Analysis::load_combinations),
      defaulted("imperfection_cases", &Analysis::imperfection_cases),
      defaulted("unity_checks", &Analysis::unity_checks),
      defaulted("modal", &Analysis::modal, Write::OmitNone),
      defaulted("buckling", &Analysis::buckling, Write::OmitNone),
      defaulted("seismic", &Analysis::seismic, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(Analysis);

}  // namespace keld::json
