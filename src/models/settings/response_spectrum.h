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
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/tagged.h"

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

namespace keld::json {

template <>
struct Enum<GroundType> {
  static constexpr std::array<std::string_view, 5> names{"A", "B", "C", "D", "E"};
};

// Every spelling is a JSON string: "1" reads, the number 1 does not.
template <>
struct Enum<SpectrumType> {
  static constexpr std::array<std::string_view, 2> names{"TYPE1", "TYPE2"};
  static constexpr std::array<std::pair<std::string_view, SpectrumType>, 8> accepted{{
      {"1", SpectrumType::Type1},
      {"TYPE1", SpectrumType::Type1},
      {"Type1", SpectrumType::Type1},
      {"type1", SpectrumType::Type1},
      {"2", SpectrumType::Type2},
      {"TYPE2", SpectrumType::Type2},
      {"Type2", SpectrumType::Type2},
      {"type2", SpectrumType::Type2},
  }};
};

template <>
struct Record<EurocodeParametric> {
  static constexpr std::string_view name = "EurocodeParametric";
  static constexpr std::string_view expecting = "struct variant ResponseSpectrum::EurocodeParametric";
  static constexpr auto fields = std::make_tuple(
      required("ag", &EurocodeParametric::ag),
      required("ground_type", &EurocodeParametric::ground_type),
      required("spectrum_type", &EurocodeParametric::spectrum_type),
      required("q", &EurocodeParametric::q),
      defaulted("beta", &EurocodeParametric::beta));
};

template <>
struct Record<DirectParameters> {
  static constexpr std::string_view name = "DirectParameters";
  static constexpr std::string_view expecting = "struct variant ResponseSpectrum::DirectParameters";
  static constexpr auto fields = std::make_tuple(
      required("ag", &DirectParameters::ag),
      required("s", &DirectParameters::s),
      required("tb", &DirectParameters::tb),
      required("tc", &DirectParameters::tc),
      required("td", &DirectParameters::td),
      required("q", &DirectParameters::q),
      defaulted("beta", &DirectParameters::beta));
};

template <>
struct Record<CustomPoints> {
  static constexpr std::string_view name = "CustomPoints";
  static constexpr std::string_view expecting = "struct variant ResponseSpectrum::CustomPoints";
  static constexpr auto fields = std::make_tuple(required("points", &CustomPoints::points));
};

// Externally tagged; the names match exactly.
template <>
struct TaggedUnion<ResponseSpectrum> {
  static constexpr std::string_view name = "ResponseSpectrum";
  static constexpr std::array<std::string_view, 3> variants{"EurocodeParametric", "DirectParameters",
                                                            "CustomPoints"};
};

KELD_JSON_EXTERN_RECORD(EurocodeParametric);
KELD_JSON_EXTERN_RECORD(DirectParameters);
KELD_JSON_EXTERN_RECORD(CustomPoints);

}  // namespace keld::json
