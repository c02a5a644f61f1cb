#pragma once
// Initial geometric imperfections: an overall lean of the structure (sway)
// and displacements of member sets (translation), applied to the geometry on
// which the listed load combinations are solved.
//
// Their values are SI in every document and never converted: lengths (the
// sway `reference_point`, the translation `magnitude`) are metres against the
// model geometry in metres, whatever the document's length unit, so that an
// imperfection case means the same in every unit system; sway magnitudes are
// angles (rad).

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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
