#pragma once
// The document's settings: project information and units.
//
// The project texts are carried from input to output unchanged; the engine
// does not use them otherwise.

#include <string>
#include <string_view>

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
