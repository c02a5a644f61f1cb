/*
 * Maps the seismic results to JSON field by field. The records nest: SeismicResults holds the two
 * methods, each method holds direction rows, and a row holds its mode contributions and a full
 * Results record, whose codec comes from results_json.h. The order of the entries in a tuple is
 * also the order of the values in the array form, so moving an entry changes which documents can
 * be read.
 */
#pragma once
// The JSON form of the declarations in seismic_results.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/seismic_results.h"
#include "json/record.h"
#include "models/results/results_json.h"
#include "models/results/solver_messages_json.h"
#include "models/settings/seismic_settings_json.h"

namespace keld::json {

// Floats the engine computed read null (its form of a non-finite value)
// back as NaN. `period` may be left off the end of the array form.
template <>
struct Record<SeismicModeContribution> {
  static constexpr std::string_view name = "SeismicModeContribution";
  // The period is optional in the struct, so null means none there, while the required floats go
  // through F64OrNull because a plain double can only hold NaN for null.
  static constexpr auto fields = std::make_tuple(
      required("mode", &SeismicModeContribution::mode),
      defaulted("period", &SeismicModeContribution::period, Write::Null),
      required<F64OrNull>("spectral_acceleration", &SeismicModeContribution::spectral_acceleration),
      required<F64OrNull>("participation_factor", &SeismicModeContribution::participation_factor),
      required<F64OrNull>("effective_mass", &SeismicModeContribution::effective_mass),
      required<F64OrNull>("effective_mass_ratio", &SeismicModeContribution::effective_mass_ratio),
      required<F64OrNull>("base_shear", &SeismicModeContribution::base_shear));
};

// Rows of the lateral force method have no modes, so that key may be missing and the list is then
// empty. The combined result is required for both methods.
template <>
struct Record<SeismicDirectionResult> {
  static constexpr std::string_view name = "SeismicDirectionResult";
  static constexpr auto fields = std::make_tuple(
      required("direction", &SeismicDirectionResult::direction),
      required<F64OrNull>("base_shear", &SeismicDirectionResult::base_shear),
      required<F64OrNull>("total_seismic_mass", &SeismicDirectionResult::total_seismic_mass),
      required<F64OrNull>("participating_mass_ratio", &SeismicDirectionResult::participating_mass_ratio),
      defaulted("modes", &SeismicDirectionResult::modes),
      required("combined", &SeismicDirectionResult::combined));
};

template <>
struct Record<MrsaResults> {
  static constexpr std::string_view name = "MrsaResults";
  static constexpr auto fields = std::make_tuple(
      required("per_direction", &MrsaResults::per_direction),
      required("combined", &MrsaResults::combined));
};

// Has the same shape as MrsaResults but is a type of its own, so a field added to one is not added
// to the other.
template <>
struct Record<LateralForceResults> {
  static constexpr std::string_view name = "LateralForceResults";
  static constexpr auto fields = std::make_tuple(
      required("per_direction", &LateralForceResults::per_direction),
      required("combined", &LateralForceResults::combined));
};

// A method without results is left out when written, and a missing key reads back as none, so an
// empty object gives neither method and no warnings.
template <>
struct Record<SeismicResults> {
  static constexpr std::string_view name = "SeismicResults";
  static constexpr auto fields = std::make_tuple(
      defaulted("modal_response_spectrum", &SeismicResults::modal_response_spectrum, Write::OmitNone),
      defaulted("lateral_force", &SeismicResults::lateral_force, Write::OmitNone),
      defaulted("warnings", &SeismicResults::warnings));
};

// Each line pairs with an instantiation in seismic_results.cpp; a new record needs both.
KELD_JSON_EXTERN_RECORD(SeismicModeContribution);
KELD_JSON_EXTERN_RECORD(SeismicDirectionResult);
KELD_JSON_EXTERN_RECORD(MrsaResults);
KELD_JSON_EXTERN_RECORD(LateralForceResults);
KELD_JSON_EXTERN_RECORD(SeismicResults);

}  // namespace keld::json
