#pragma once
// Results of the modal (free-vibration) analysis: one mode shape per mode
// found, in ascending order of eigenvalue, and the analysis' warnings.
//
// Everything here stays SI in the written document and is never converted to
// the document's units: eigenvalues in (rad/s)², angular frequencies in rad/s,
// natural frequencies in Hz, periods in s, masses in kg (kg·m² about the
// rotations). Mode shapes are dimensionless: each is scaled so that its
// largest absolute nodal translation is ±1, sign kept; rotations and warping
// are scaled with it. A mode whose nodal translations are round-off beside
// its rotations (nodes held or turning in place) is scaled so that its
// largest absolute nodal rotation is ±1 instead, and the warning
// "modes_scaled_by_rotation" names it.
//
// Components of the six-entry arrays: global X, Y, Z, RX, RY, RZ in this
// order (warping takes no part).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/results/node_results.h"
#include "models/results/solver_messages.h"

namespace keld {

struct ModeShape {
  std::uint32_t mode = 0;          // 1 for the first mode, counting up in list order
  double eigenvalue = 0.0;         // ω², negative eigenvalues stored as 0
  double angular_frequency = 0.0;  // ω = √eigenvalue
  double natural_frequency = 0.0;  // f = ω / 2π
  std::optional<double> period;    // T = 1 / f; none unless f > 0
  double modal_mass = 0.0;         // φᵀ M φ of the scaled shape
  std::array<double, 6> participation_factors{};
  // Participation factor squared over the modal mass; 0 when |modal_mass| ≤ 1e-30.
  std::array<double, 6> effective_mass{};
  std::map<std::uint32_t, NodeDisplacement> displacements;  // node id → scaled shape

  bool operator==(const ModeShape&) const = default;
};

struct ModalResults {
  std::vector<ModeShape> modes;
  std::vector<SolverMessage> warnings;

  bool operator==(const ModalResults&) const = default;
};

}  // namespace keld
