#pragma once
// The JSON form of the declarations in analysis.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/keld/analysis.h"
#include "json/record.h"
#include "models/imperfections/imperfection_case_json.h"
#include "models/loads/load_case_json.h"
#include "models/loads/load_combination_json.h"
#include "models/settings/modal_buckling_settings_json.h"
#include "models/settings/seismic_settings_json.h"
#include "models/unitychecks/unity_check_definition_json.h"
#include "models/settings/analysis_options_json.h"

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
