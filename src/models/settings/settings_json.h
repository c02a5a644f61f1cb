#pragma once
// The JSON form of the declarations in settings.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/settings.h"
#include "json/record.h"
#include "models/settings/unit_settings_json.h"

namespace keld::json {

template <>
struct Record<GeneralInfo> {
  static constexpr std::string_view name = "GeneralInfo";
  static constexpr auto fields = std::make_tuple(
      required("project_name", &GeneralInfo::project_name),
      required("author", &GeneralInfo::author),
      required("version", &GeneralInfo::version));
};

template <>
struct Record<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::make_tuple(
      required("general_info", &Settings::general_info),
      required("unit_settings", &Settings::unit_settings));
};

KELD_JSON_EXTERN_RECORD(GeneralInfo);
KELD_JSON_EXTERN_RECORD(Settings);

}  // namespace keld::json
