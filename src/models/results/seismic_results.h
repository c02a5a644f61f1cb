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
#include <vector>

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
