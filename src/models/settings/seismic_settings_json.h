#pragma once
// The JSON form of the declarations in seismic_settings.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/seismic_settings.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/settings/modal_buckling_settings_json.h"
#include "models/settings/response_spectrum_json.h"

namespace keld::json {

template <>
struct Enum<SeismicMethod> {
  static constexpr std::array<std::string_view, 3> names{"MODAL_RESPONSE_SPECTRUM", "LATERAL_FORCE", "BOTH"};
  // No snake-case spelling of the modal response-spectrum method.
  static constexpr std::array<std::pair<std::string_view, SeismicMethod>, 10> accepted{{
      {"MODAL_RESPONSE_SPECTRUM", SeismicMethod::ModalResponseSpectrum},
      {"MRSA", SeismicMethod::ModalResponseSpectrum},
      {"ModalResponseSpectrum", SeismicMethod::ModalResponseSpectrum},
      {"mrsa", SeismicMethod::ModalResponseSpectrum},
      {"LATERAL_FORCE", SeismicMethod::LateralForce},
      {"LateralForce", SeismicMethod::LateralForce},
      {"lateral_force", SeismicMethod::LateralForce},
      {"BOTH", SeismicMethod::Both},
      {"Both", SeismicMethod::Both},
      {"both", SeismicMethod::Both},
  }};
};

template <>
struct Enum<ModalCombination> {
  static constexpr std::array<std::string_view, 2> names{"CQC", "SRSS"};
  static constexpr std::array<std::pair<std::string_view, ModalCombination>, 6> accepted{{
      {"CQC", ModalCombination::CQC},
      {"Cqc", ModalCombination::CQC},
      {"cqc", ModalCombination::CQC},
      {"SRSS", ModalCombination::SRSS},
      {"Srss", ModalCombination::SRSS},
      {"srss", ModalCombination::SRSS},
  }};
};

template <>
struct Enum<DirectionalCombination> {
  static constexpr std::array<std::string_view, 2> names{"SRSS", "PERCENT30"};
  static constexpr std::array<std::pair<std::string_view, DirectionalCombination>, 7> accepted{{
      {"SRSS", DirectionalCombination::SRSS},
      {"Srss", DirectionalCombination::SRSS},
      {"srss", DirectionalCombination::SRSS},
      {"100_30", DirectionalCombination::Percent30},
      {"PERCENT30", DirectionalCombination::Percent30},
      {"Percent30", DirectionalCombination::Percent30},
      {"percent_30", DirectionalCombination::Percent30},
  }};
};

// Upper-case letters only.
template <>
struct Enum<SeismicDirection> {
  static constexpr std::array<std::string_view, 3> names{"X", "Y", "Z"};
};

template <>
struct Record<SeismicMassSource> {
  static constexpr std::string_view name = "SeismicMassSource";
  static constexpr auto fields = std::make_tuple(
      required("load_case_id", &SeismicMassSource::load_case_id),
      required("psi", &SeismicMassSource::psi));
};

// `directions`: an absent key is none and is not written; null is refused
// like any other value that is not a list.
struct DirectionListCodec {
  static bool read(Reader& r, std::optional<std::vector<SeismicDirection>>& out) {
    if (!out.has_value()) out.emplace();
    return Codec<std::vector<SeismicDirection>>::read(r, *out);
  }
  static void write(Writer& w, const std::optional<std::vector<SeismicDirection>>& v) {
    Codec<std::vector<SeismicDirection>>::write(w, v.value_or(std::vector<SeismicDirection>{}));
  }
};

// Required: `method`, `num_modes`, `spectrum_x`; the shortest array form is
// therefore the six values up to `spectrum_x`. The six optional values read
// null as none and are left out when none; every other value refuses null.
template <>
struct Record<SeismicAnalysisSettings> {
  static constexpr std::string_view name = "SeismicAnalysisSettings";
  static constexpr auto fields = std::make_tuple(
      required("method", &SeismicAnalysisSettings::method),
      required("num_modes", &SeismicAnalysisSettings::num_modes),
      defaulted("mass_formulation", &SeismicAnalysisSettings::mass_formulation),
      defaulted("include_structural_mass", &SeismicAnalysisSettings::include_structural_mass),
      defaulted("mass_sources", &SeismicAnalysisSettings::mass_sources),
      required("spectrum_x", &SeismicAnalysisSettings::spectrum_x),
      defaulted("spectrum_y", &SeismicAnalysisSettings::spectrum_y, Write::OmitNone),
      defaulted("spectrum_z", &SeismicAnalysisSettings::spectrum_z, Write::OmitNone),
      defaulted<DirectionListCodec>("directions", &SeismicAnalysisSettings::directions, Write::OmitNone),
      defaulted("modal_combination", &SeismicAnalysisSettings::modal_combination),
      defaulted("damping", &SeismicAnalysisSettings::damping),
      defaulted("directional_combination", &SeismicAnalysisSettings::directional_combination),
      defaulted("tolerance", &SeismicAnalysisSettings::tolerance, Write::OmitNone),
      defaulted("max_iterations", &SeismicAnalysisSettings::max_iterations, Write::OmitNone),
      defaulted("stiffness_reference", &SeismicAnalysisSettings::stiffness_reference, Write::OmitNone),
      defaulted("include_geometric_stiffness", &SeismicAnalysisSettings::include_geometric_stiffness,
                Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(SeismicMassSource);
KELD_JSON_EXTERN_RECORD(SeismicAnalysisSettings);

}  // namespace keld::json
