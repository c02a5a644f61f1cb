#pragma once
// The JSON form of the declarations in keld.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/keld/keld.h"
#include "json/record.h"
#include "models/keld/analysis_json.h"
#include "models/keld/model_json.h"
#include "models/results/results_bundle_json.h"
#include "models/settings/settings_json.h"

namespace keld::json {

template <>
struct Record<KELD> {
  static constexpr std::string_view name = "KELD";
  static constexpr auto fields = std::make_tuple(
      defaulted("schema_version", &KELD::schema_version),
      required("settings", &KELD::settings),
      required("model", &KELD::model),
      required("analysis", &KELD::analysis),
      optional("results", &KELD::results));
};

KELD_JSON_EXTERN_RECORD(KELD);

}  // namespace keld::json
