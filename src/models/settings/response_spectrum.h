#pragma once
// Design response spectra: the design spectral acceleration Sd as a function
// of the period T for one direction of seismic excitation.
//
// Units: accelerations in m/s² and periods in s in every document, whatever
// its unit settings; spectra are never converted. The soil factor, the
// behaviour factor q and the lower-bound factor β are plain numbers. Values
// are not checked on reading: a negative `ag`, a `q` below 1, corner periods
// out of order or an unsorted table are the evaluation's affair.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace keld {

// The ground types A to E of EN 1998-1.
enum class GroundType : std::uint8_t { A, B, C, D, E };

// The type 1 and type 2 spectra of EN 1998-1.
enum class SpectrumType : std::uint8_t { Type1, Type2 };

// The horizontal elastic-analysis design spectrum of EN 1998-1; S, TB, TC
// and TD follow from the ground type and the spectrum type.
struct EurocodeParametric {
  double ag = 0.0;  // design ground acceleration on ground type A, m/s²
  GroundType ground_type = GroundType::A;
  SpectrumType spectrum_type = SpectrumType::Type1;
  double q = 0.0;     // behaviour factor
  double beta = 0.2;  // lower-bound factor β

  bool operator==(const EurocodeParametric&) const = default;
};

// The same spectrum shape with its parameters given directly.
struct DirectParameters {
  double ag = 0.0;  // design ground acceleration, m/s²
  double s = 0.0;   // soil factor S
  double tb = 0.0;  // corner period TB: start of the constant-acceleration branch, s
  double tc = 0.0;  // corner period TC: end of that branch, s
  double td = 0.0;  // corner period TD: start of the constant-displacement branch, s
  double q = 0.0;     // behaviour factor
  double beta = 0.2;  // lower-bound factor β

  bool operator==(const DirectParameters&) const = default;
};

// A table of the design spectrum: [period T in s, Sd in m/s²], in the order
// given (the evaluation reads it as increasing periods).
struct CustomPoints {
  std::vector<std::array<double, 2>> points;

  bool operator==(const CustomPoints&) const = default;
};

// In JSON a one-key object: the variant's name, then its record.
using ResponseSpectrum = std::variant<EurocodeParametric, DirectParameters, CustomPoints>;

}  // namespace keld
