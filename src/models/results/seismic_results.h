#pragma once
// Results of the seismic analysis: per method (modal response spectrum,
// lateral force) one row per excitation direction, in the order of the
// directions of the seismic settings, and the directions combined; plus the
// warnings of the analysis.
//
// Units: the `Results` records inside and both kinds of `base_shear` are in
// the document's units once the results are converted for writing. Masses
// (kg), periods (s), spectral accelerations (m/s²), participation factors and
// ratios (plain fractions, not percentages) are never converted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "models/results/results.h"
#include "models/results/solver_messages.h"
#include "models/settings/seismic_settings.h"

namespace keld {

// What one mode contributes in one direction (modes are mass-normalised).
struct SeismicModeContribution {
  std::uint32_t mode = 0;              // 1 for the first mode of the analysis, counting up
  std::optional<double> period;        // T = 2π/ω, s; none when not finite
  double spectral_acceleration = 0.0;  // design Sd(T), m/s²
  double participation_factor = 0.0;   // Γ in this direction
  double effective_mass = 0.0;         // Γ², kg
  double effective_mass_ratio = 0.0;   // effective_mass / total_seismic_mass; 0 without mass
  double base_shear = 0.0;             // effective_mass × spectral_acceleration, force

  bool operator==(const SeismicModeContribution&) const = default;
};

struct SeismicDirectionResult {
  SeismicDirection direction = SeismicDirection::X;
  double base_shear = 0.0;                // force
  double total_seismic_mass = 0.0;        // kg
  double participating_mass_ratio = 0.0;  // 0 … 1; 1 for the lateral force method
  std::vector<SeismicModeContribution> modes;  // empty for the lateral force method
  Results combined;                       // the direction's result, modes combined

  bool operator==(const SeismicDirectionResult&) const = default;
};

struct MrsaResults {
  std::vector<SeismicDirectionResult> per_direction;
  Results combined;  // "Seismic MRSA combined"

  bool operator==(const MrsaResults&) const = default;
};

struct LateralForceResults {
  std::vector<SeismicDirectionResult> per_direction;
  Results combined;  // "Seismic lateral combined"

  bool operator==(const LateralForceResults&) const = default;
};

struct SeismicResults {
  std::optional<MrsaResults> modal_response_spectrum;
  std::optional<LateralForceResults> lateral_force;
  std::vector<SolverMessage> warnings;

  // Converts the base shears of every direction row and mode contribution
  // from newtons to the document's force unit (`force_factor` newtons per
  // unit). The `Results` records inside are converted with the other
  // results, not here.
  void denormalize_base_shears(double force_factor);

  bool operator==(const SeismicResults&) const = default;
};

}  // namespace keld

namespace keld::json {

// Floats the engine computed read null (its form of a non-finite value)
// back as NaN. `period` may be left off the end of the array form.
template <>
struct Record<SeismicModeContribution> {
  static constexpr std::string_view name = "SeismicModeContribution";
  static constexpr auto fields = std::make_tuple(
      required("mode", &SeismicModeContribution::mode),
      defaulted("period", &SeismicModeContribution::period, Write::Null),
      required<F64OrNull>("spectral_acceleration", &SeismicModeContribution::spectral_acceleration),
      required<F64OrNull>("participation_factor", &SeismicModeContribution::participation_factor),
      required<F64OrNull>("effective_mass", &SeismicModeContribution::effective_mass),
      required<F64OrNull>("effective_mass_ratio", &SeismicModeContribution::effective_mass_ratio),
      required<F64OrNull>("base_shear", &SeismicModeContribution::base_shear));
};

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

template <>
struct Record<LateralForceResults> {
  static constexpr std::string_view name = "LateralForceResults";
  static constexpr auto fields = std::make_tuple(
      required("per_direction", &LateralForceResults::per_direction),
      required("combined", &LateralForceResults::combined));
};

template <>
struct Record<SeismicResults> {
  static constexpr std::string_view name = "SeismicResults";
  static constexpr auto fields = std::make_tuple(
      defaulted("modal_response_spectrum", &SeismicResults::modal_response_spectrum, Write::OmitNone),
      defaulted("lateral_force", &SeismicResults::lateral_force, Write::OmitNone),
      defaulted("warnings", &SeismicResults::warnings));
};

KELD_JSON_EXTERN_RECORD(SeismicModeContribution);
KELD_JSON_EXTERN_RECORD(SeismicDirectionResult);
KELD_JSON_EXTERN_RECORD(MrsaResults);
KELD_JSON_EXTERN_RECORD(LateralForceResults);
KELD_JSON_EXTERN_RECORD(SeismicResults);

}  // namespace keld::json
