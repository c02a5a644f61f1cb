/*
 * Compares, for each surface load acting on plates, the area of the elements it loads with the
 * area of its polygon, and writes a warning when the two disagree. The corners, centroid, area and
 * diameter of the plates are worked out once; coverage then sums them per polygon, and
 * surface_load_coverage_warnings picks the message from those sums. Nothing in the document is
 * changed, and a load that cannot be judged is skipped without an error.
 */
#include "analysis/loads/surface_load_coverage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/loads/load_expansion.h"
#include "functions/expr/rendering.h"
#include "functions/plate_element/plate_loads.h"
#include "models/results/message_codes.h"

namespace keld::loads {

namespace {

// One plate element as the coverage sees it; none where a node is missing
// (the assembly refuses the element with its own message).
struct ElementShape {
  std::vector<Eigen::Vector3d> corners;
  Eigen::Vector3d centroid;
  double area = 0.0;
  double diameter = 0.0;
};

std::vector<std::optional<ElementShape>> element_shapes(const KELD& doc, const surface_loads::NodeMap& nodes) {
  std::vector<std::optional<ElementShape>> shapes;
  shapes.reserve(doc.model.plate_elements.size());
  for (const PlateElement& plate : doc.model.plate_elements) {
    std::expected<std::vector<Eigen::Vector3d>, std::string> coords = plate_element::plate_node_coords(plate, nodes);
    // The empty slot stands for an element without usable geometry, and coverage passes over it.
    if (!coords || plate.node_ids.size() < 3) {
      shapes.emplace_back();
      continue;
    }
    ElementShape shape;
    // This is the mean of the corner points, which for an irregular quadrilateral is not the
    // centroid of its area.
    shape.centroid = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : *coords) shape.centroid += p;
    shape.centroid /= static_cast<double>(coords->size());
    shape.area = plate_element::element_area(*coords, coords->size());
    shape.diameter = plate_element::element_diameter(*coords);
    // The corners are moved out last, because the area and the diameter above still read them.
    shape.corners = std::move(*coords);
    shapes.emplace_back(std::move(shape));
  }
  return shapes;
}

// What the plates make of one polygon: the area of the elements whose
// centroid it covers, the area of plate it covers, and the largest
// element among both.
struct Coverage {
  double loaded = 0.0;
  double covered = 0.0;
  double largest = 0.0;
};

// The two areas differ wherever the polygon's edge cuts an element. If it covers 0.3 m² of a 1 m²
// element but misses the centroid, loaded gains 0 and covered 0.3; if it covers 0.6 m² with the
// centroid inside, loaded gains 1.0 and covered 0.6.
Coverage coverage(const plate_element::LoadPolygon& polygon, std::span<const std::optional<ElementShape>> shapes) {
  Coverage c;
  for (const std::optional<ElementShape>& shape : shapes) {
    if (!shape) continue;
    const bool loaded = polygon.covers_point(shape->centroid);
    const double covered = polygon.covered_area(shape->corners);
    if (loaded) c.loaded += shape->area;
    c.covered += covered;
    // Elements that are merely touched count as well, so a polygon that catches no centroid still
    // reports the size of the elements beneath it.
    if (loaded || covered > 0.0) c.largest = std::max(c.largest, shape->diameter);
  }
  return c;
}

// Turns SI values into text by dividing by the size of the document's unit: with millimetres
// metres_per_unit is 0.001, and 0.25 m is written as 250.
struct DocumentUnits {
  double metres_per_unit;
  double newtons_per_unit;
  std::string_view length_symbol;
  std::string_view force_symbol;

  [[nodiscard]] std::string length(double metres) const {
    return fmt::format("{} {}", expr::fmt_num(metres / metres_per_unit), length_symbol);
  }
  [[nodiscard]] std::string force(double newtons) const {
    return fmt::format("{} {}", expr::fmt_num(newtons / newtons_per_unit), force_symbol);
  }
};

}  // namespace

std::vector<plates::CaseWarning> surface_load_coverage_warnings(const KELD& doc) {
  std::vector<plates::CaseWarning> warnings;
  // The two early returns spare models without plates or without surface loads the node map and
  // the element shapes.
  if (doc.model.plate_elements.empty()) return warnings;
  const bool any = std::ranges::any_of(doc.analysis.load_cases, [](const LoadCase& c) { return !c.surface_loads.empty(); });
  if (!any) return warnings;
  const UnitSettings& settings = doc.settings.unit_settings;
  const DocumentUnits units{settings.length_to_m(), settings.force_to_n(), symbol(settings.length_unit),
                            symbol(settings.force_unit)};
  const surface_loads::NodeMap nodes = assembly::node_map(doc);
  const std::vector<std::optional<ElementShape>> shapes = element_shapes(doc, nodes);
  for (const LoadCase& load_case : doc.analysis.load_cases) {
    for (const SurfaceLoad& load : load_case.surface_loads) {
      const std::expected<SurfaceLoadRoute, std::string> route = surface_load_route(load, doc, nodes);
      if (!route || !std::holds_alternative<OnPlates>(*route)) continue;
      const std::expected<std::optional<plate_element::LoadPolygon>, std::string> polygon =
          plate_element::load_polygon(load);
      if (!polygon || !*polygon) continue;
      const double area = (*polygon)->area();
      // The negated comparison also drops a NaN area. The area is a divisor in the percentages
      // below, so it has to be positive from here on.
      if (!(area > 0.0)) continue;
      const Coverage c = coverage(**polygon, shapes);
      // The force per area the load applies: its magnitude along its
      // direction as given, not normalised.
      const double pressure =
          std::abs(load.magnitude) * std::hypot(load.direction[0], load.direction[1], load.direction[2]);
      const double tolerance = kSurfaceLoadAreaTolerance * area;
      // For a 4 m × 4 m polygon both area and perimeter come to 16, so the advised element size is
      // 2 × 0.01 × 16 / 16 = 0.02 m.
      const std::string size_advice = fmt::format(
          kSurfaceLoadElementSizeText, units.length(2.0 * kSurfaceLoadAreaTolerance * area / (*polygon)->perimeter()));
      std::string message;
      std::string_view code;
      // An exact comparison is enough, since the sum starts at 0.0 and grows only when a centroid
      // is covered. It has to come before the difference test, which a loaded area of zero would
      // also meet.
      if (c.loaded == 0.0) {
        code = kSurfaceLoadOnNothingCode;
        message = fmt::format(kSurfaceLoadOnNothingText, load.id, load_case.id, units.length(c.largest),
                              units.force(pressure * area), size_advice);
      } else if (std::abs(c.loaded - area) > tolerance) {
        code = kSurfaceLoadAreaDiffersCode;
        // The part of the polygon beside the plates is named only above the tolerance: with an
        // area of 10 m² and 8 m² covered, 2 exceeds 0.1 and the text reports 20 percent.
        const std::string off_plates =
            area - c.covered > tolerance ? fmt::format(kSurfaceLoadOffPlatesText, 100.0 * (area - c.covered) / area)
                                         : std::string();
        // Smaller elements help only where the loaded and covered areas differ. If 8 m² of a 10 m²
        // polygon lie on plates and exactly 8 m² are loaded, the gap is due to the missing plates
        // and no size is advised.
        const std::string advice = std::abs(c.loaded - c.covered) > tolerance ? size_advice : std::string();
        // The percentage is signed: 11 m² loaded for a polygon of 10 m² gives +10, and 9 m² gives
        // -10.
        message = fmt::format(kSurfaceLoadAreaDiffersText, load.id, load_case.id, units.force(pressure * c.loaded),
                              units.force(pressure * area), 100.0 * (c.loaded / area - 1.0), units.length(c.largest),
                              off_plates, advice);
      } else {
        continue;
      }
      warnings.push_back({load_case.id, SolverMessage{std::string(code), std::move(message)}});
    }
  }
  return warnings;
}

}  // namespace keld::loads
