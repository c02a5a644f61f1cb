#pragma once
// The document's settings: project information and units.
//
// The project texts are carried from input to output unchanged; the engine
// does not use them otherwise.

#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"
#include "models/settings/unit_settings.h"

namespace keld {

struct GeneralInfo {
  std::string project_name;
  std::string author;
  std::string version;

  bool operator==(const GeneralInfo&) const = default;
};

struct Settings {
  GeneralInfo general_info;
  UnitSettings unit_settings;

  bool operator==(const Settings&) const = default;
};

}  // namespace keld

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
