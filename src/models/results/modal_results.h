#pragma once
// Results of the modal (free-vibration) analysis: one mode shape per mode
// found, in ascending order of eigenvalue, and the analysis' warnings.
//
// Everything here stays SI in the written document and is never converted to
// the document's units: eigenvalues in (rad/s)², angular frequencies in rad/s,
// natural frequencies in Hz, periods in s, masses in kg (kg·m² about the
// rotations). Mode shapes are dimensionless: each is scaled so that its
// largest absolute nodal translation is ±1, sign kept; rotations and warping
// are scaled with it.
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
#include <tuple>
#include <vector>

#include "json/maps.h"
#include "json/record.h"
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

namespace keld::json {

// `period` may be left off the end of the array form: it reads as none
// before the required values after it are looked for. Floats the engine
// computed read null (its form of a non-finite value) back as NaN.
template <>
struct Record<ModeShape> {
  static constexpr std::string_view name = "ModeShape";
  static constexpr auto fields = std::make_tuple(
      required("mode", &ModeShape::mode),
      required<F64OrNull>("eigenvalue", &ModeShape::eigenvalue),
      required<F64OrNull>("angular_frequency", &ModeShape::angular_frequency),
      required<F64OrNull>("natural_frequency", &ModeShape::natural_frequency),
      defaulted("period", &ModeShape::period, Write::Null),
      required<F64OrNull>("modal_mass", &ModeShape::modal_mass),
      required<ArrayCodec<double, 6, F64OrNull>>("participation_factors", &ModeShape::participation_factors),
      required<ArrayCodec<double, 6, F64OrNull>>("effective_mass", &ModeShape::effective_mass),
      required("displacements", &ModeShape::displacements));
};

template <>
struct Record<ModalResults> {
  static constexpr std::string_view name = "ModalResults";
  static constexpr auto fields = std::make_tuple(
      required("modes", &ModalResults::modes),
      defaulted("warnings", &ModalResults::warnings));
};

KELD_JSON_EXTERN_RECORD(ModeShape);
KELD_JSON_EXTERN_RECORD(ModalResults);

}  // namespace keld::json
