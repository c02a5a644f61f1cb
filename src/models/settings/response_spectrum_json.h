/*
 * Ties the design spectra to their JSON form through constant tables. The single key of a spectrum
 * object selects the alternative, whose record then maps the inner keys to members. The two
 * enumerations supply the spellings for the parametric form.
 */
#pragma once
// The JSON form of the declarations in response_spectrum.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/response_spectrum.h"
#include "json/record.h"
#include "json/tagged.h"

namespace keld::json {

// Position gives the value: "C" at index 2 is GroundType::C.
template <>
struct Enum<GroundType> {
  static constexpr std::array<std::string_view, 5> names{"A", "B", "C", "D", "E"};
};

// Every spelling is a JSON string: "1" reads, the number 1 does not.
template <>
struct Enum<SpectrumType> {
  static constexpr std::array<std::string_view, 2> names{"TYPE1", "TYPE2"};
  // The count must equal the rows: a larger one would add blank spellings that mean Type1.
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

// Without `beta` the member keeps its initial 0.2; the 0.0 initialisers of `ag` and `q` never
// replace a missing key.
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

// S and the corner periods are read as given, so no ground or spectrum type appears among the
// keys.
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

// {"points":[[0.0,1.2],[0.5,3.0]]} gives two points, the second with Sd 3.0 at T = 0.5 s.
template <>
struct Record<CustomPoints> {
  static constexpr std::string_view name = "CustomPoints";
  static constexpr std::string_view expecting = "struct variant ResponseSpectrum::CustomPoints";
  static constexpr auto fields = std::make_tuple(required("points", &CustomPoints::points));
};

// Externally tagged; the names match exactly.
template <>
struct TaggedUnion<ResponseSpectrum> {
  // `variants` follows the order of the std::variant alternatives; reordering one list alone would
  // pair names with the wrong records.
  static constexpr std::string_view name = "ResponseSpectrum";
  static constexpr std::array<std::string_view, 3> variants{"EurocodeParametric", "DirectParameters",
                                                            "CustomPoints"};
};

// Each line needs its counterpart in response_spectrum.cpp.
KELD_JSON_EXTERN_RECORD(EurocodeParametric);
KELD_JSON_EXTERN_RECORD(DirectParameters);
KELD_JSON_EXTERN_RECORD(CustomPoints);

}  // namespace keld::json
