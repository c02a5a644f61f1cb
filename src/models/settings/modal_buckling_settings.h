#pragma once
// Settings of the modal (free-vibration) and the linear buckling analysis,
// and the two small types they share with the seismic settings and the
// buckling results: the reference to a loaded state and the choice of mass
// matrix.
//
// No value here has a unit: the conversion of the document to SI and back
// leaves the settings as they are. Optional values keep none and false
// apart (a false that was read is written back as false); the analyses treat
// the two alike and fill in their own values for what is none.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace keld {

// The load case with this id.
struct LoadCaseRef {
  std::uint32_t id = 0;
  bool operator==(const LoadCaseRef&) const = default;
};

// The load combination with this id.
struct LoadCombinationRef {
  std::uint32_t id = 0;
  bool operator==(const LoadCombinationRef&) const = default;
};

// The load whose loaded state an eigen analysis starts from. In JSON a
// one-key object, {"LoadCase":3} or {"LoadCombination":12}.
using EigenLoadRef = std::variant<LoadCaseRef, LoadCombinationRef>;

// The mass matrix of an eigen analysis: consistent with the member shape
// functions, or member masses lumped at the member ends.
enum class MassFormulation : std::uint8_t { Consistent, Lumped };

// Present in the analysis: the modal analysis runs.
struct ModalAnalysisSettings {
  std::uint32_t num_modes = 0;  // modes wanted; the analysis takes 0 as 1
  MassFormulation mass_formulation = MassFormulation::Consistent;
  std::optional<EigenLoadRef> stiffness_reference;  // none: the elastic stiffness
  std::optional<bool> include_geometric_stiffness;  // of the reference state
  std::optional<double> tolerance;                  // eigen iteration; none: 1e-6
  std::optional<std::uint32_t> max_iterations;      // eigen iteration; none: 100

  bool operator==(const ModalAnalysisSettings&) const = default;
};

// Present in the analysis: the linear buckling analysis runs, once per
// reference load (`all_combinations` true before `references` before
// `reference`).
struct BucklingAnalysisSettings {
  std::uint32_t num_modes = 0;  // modes reported per reference; 0 is taken as 1
  std::optional<EigenLoadRef> reference;
  std::optional<std::vector<EigenLoadRef>> references;  // an empty list is kept and written as []
  std::optional<bool> all_combinations;                 // true: every load combination
  std::optional<double> tolerance;                      // eigen iteration; none: 1e-6
  std::optional<std::uint32_t> max_iterations;          // eigen iteration; none: 100
  std::optional<bool> member_effective_lengths;         // true: derive them from the modes
  std::optional<double> participation_threshold;        // of the effective lengths; none: 0.05

  bool operator==(const BucklingAnalysisSettings&) const = default;
};

}  // namespace keld
