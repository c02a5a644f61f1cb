#pragma once
// The JSON form of the declarations in imperfection_case.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/imperfections/imperfection_case.h"
#include "json/record.h"

namespace keld::json {

// A short array may leave off the height direction and the reference point.
template <>
struct Record<SwayImperfection> {
  static constexpr std::string_view name = "SwayImperfection";
  static constexpr auto fields = std::make_tuple(
      required("magnitude", &SwayImperfection::magnitude),
      required<Tuple3Codec>("axis", &SwayImperfection::axis),
      defaulted<Tuple3Codec>("height_direction", &SwayImperfection::height_direction),
      defaulted<Tuple3Codec>("reference_point", &SwayImperfection::reference_point));
};

template <>
struct Record<TranslationImperfection> {
  static constexpr std::string_view name = "TranslationImperfection";
  static constexpr auto fields = std::make_tuple(
      required("memberset_ids", &TranslationImperfection::memberset_ids),
      required("magnitude", &TranslationImperfection::magnitude),
      required<Tuple3Codec>("axis", &TranslationImperfection::axis));
};

// Every list is required: empty ones are given as [].
template <>
struct Record<ImperfectionCase> {
  static constexpr std::string_view name = "ImperfectionCase";
  static constexpr auto fields = std::make_tuple(
      required("imperfection_case_id", &ImperfectionCase::imperfection_case_id),
      required("load_combinations", &ImperfectionCase::load_combinations),
      required("sway_imperfections", &ImperfectionCase::sway_imperfections),
      required("translation_imperfections", &ImperfectionCase::translation_imperfections));
};

KELD_JSON_EXTERN_RECORD(SwayImperfection);
KELD_JSON_EXTERN_RECORD(TranslationImperfection);
KELD_JSON_EXTERN_RECORD(ImperfectionCase);

}  // namespace keld::json
