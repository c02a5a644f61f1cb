#pragma once
// Settings of the seismic response-spectrum analysis: the method, the eigen
// analysis behind it, the seismic mass, the design spectrum of each global
// axis, the directions of excitation and the rules that combine modes and
// directions.
//
// Units: none of these values is converted by the document's unit settings;
// spectra are in m/s² and s, `damping` and `psi` are plain fractions.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "models/settings/modal_buckling_settings.h"
#include "models/settings/response_spectrum.h"

namespace keld {

enum class SeismicMethod : std::uint8_t { ModalResponseSpectrum, LateralForce, Both };

// Whether the modal response-spectrum method runs.
[[nodiscard]] constexpr bool wants_mrsa(SeismicMethod m) {
  return m == SeismicMethod::ModalResponseSpectrum || m == SeismicMethod::Both;
}
// Whether the lateral force method runs.
[[nodiscard]] constexpr bool wants_lateral(SeismicMethod m) {
  return m == SeismicMethod::LateralForce || m == SeismicMethod::Both;
}

// Combination of the modes' responses within one direction.
enum class ModalCombination : std::uint8_t { CQC, SRSS };

// Combination of the directions' responses: square root of the sum of
// squares, or the 100/30 rule (one direction in full plus 30 % of each other,
// the largest over the choice of the full one).
enum class DirectionalCombination : std::uint8_t { SRSS, Percent30 };

// A global axis of excitation.
enum class SeismicDirection : std::uint8_t { X, Y, Z };

// "X", "Y" or "Z", as the names of the per-direction results print it.
[[nodiscard]] std::string_view to_string(SeismicDirection d);


// Loads of a load case that count as seismic mass: the case's loads along
// gravity, times `psi`, divided by the acceleration of gravity.
struct SeismicMassSource {
  std::uint32_t load_case_id = 0;  // a load case (not a combination); looked up by the analysis
  double psi = 0.0;                // combination coefficient of the case in the mass

  bool operator==(const SeismicMassSource&) const = default;
};

// Present in the analysis: the seismic analysis runs.
struct SeismicAnalysisSettings {
  SeismicMethod method = SeismicMethod::ModalResponseSpectrum;
  std::uint32_t num_modes = 0;  // modes of the eigen analysis; 0 acts as 1
  MassFormulation mass_formulation = MassFormulation::Consistent;
  bool include_structural_mass = true;  // members, plates and nodal masses
  std::vector<SeismicMassSource> mass_sources;
  ResponseSpectrum spectrum_x;
  std::optional<ResponseSpectrum> spectrum_y;  // none: `spectrum_x` acts along Y
  std::optional<ResponseSpectrum> spectrum_z;  // none: `spectrum_x` acts along Z
  // Treated one after the other, each once; an empty list stays empty. None
  // (the key absent): the analysis takes the two global axes across gravity.
  std::optional<std::vector<SeismicDirection>> directions;
  ModalCombination modal_combination = ModalCombination::CQC;
  double damping = 0.05;  // of every mode, fraction of critical; enters the CQC correlation
  DirectionalCombination directional_combination = DirectionalCombination::SRSS;
  std::optional<double> tolerance;              // eigen iteration; none: 1e-6
  std::optional<std::uint32_t> max_iterations;  // eigen iteration; none: 100
  // The stiffness of the eigen analysis, chosen as for the modal analysis.
  std::optional<EigenLoadRef> stiffness_reference;
  std::optional<bool> include_geometric_stiffness;

  // The spectrum that acts along a direction; Y and Z fall back on X.
  [[nodiscard]] const ResponseSpectrum& spectrum_for(SeismicDirection d) const;

  bool operator==(const SeismicAnalysisSettings&) const = default;
};

}  // namespace keld

template <>
struct fmt::formatter<keld::SeismicDirection> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(keld::SeismicDirection d, FormatContext& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<std::string_view>::format(keld::to_string(d), ctx);
  }
};
