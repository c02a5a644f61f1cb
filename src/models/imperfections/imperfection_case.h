#pragma once
// Initial geometric imperfections: an overall lean of the structure (sway)
// and displacements of member sets (translation), applied to the geometry on
// which the listed load combinations are solved.
//
// Their lengths (the sway `reference_point`, the translation `magnitude`)
// are in the document's length unit, like the node coordinates they move,
// and in metres on the SI working copy. Sway magnitudes are angles (rad) and
// are never converted.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace keld {

struct SwayImperfection {
  double magnitude = 0.0;  // lean angle, rad
  // The structure leans about this axis: nodes move along
  // axis × height_direction, normalised.
  std::array<double, 3> axis{};
  std::array<double, 3> height_direction{0.0, 1.0, 0.0};  // normalised where used
  std::array<double, 3> reference_point{0.0, 0.0, 0.0};   // length; height zero

  // How far the node at `point` moves: `magnitude` times its height
  // h = (point − reference_point) · unit(height_direction), along
  // unit(axis × height_direction). Zero when |magnitude| < 1e-12 or when
  // height_direction or axis × height_direction is shorter than 1e-12.
  [[nodiscard]] std::array<double, 3> displacement_at(const std::array<double, 3>& point) const;

  bool operator==(const SwayImperfection&) const = default;
};

// The nodes of the listed member sets move by up to `magnitude` (a length)
// along `axis`.
struct TranslationImperfection {
  std::vector<std::uint32_t> memberset_ids;
  double magnitude = 0.0;
  std::array<double, 3> axis{};

  bool operator==(const TranslationImperfection&) const = default;
};

struct ImperfectionCase {
  std::uint32_t imperfection_case_id = 0;
  std::vector<std::uint32_t> load_combinations;  // ids of the combinations it applies to
  std::vector<SwayImperfection> sway_imperfections;
  std::vector<TranslationImperfection> translation_imperfections;

  bool operator==(const ImperfectionCase&) const = default;
};

}  // namespace keld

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
