#include "analysis/loads/plate_loads.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/plate_element/plate_loads.h"

namespace keld::loads {

namespace {

constexpr double kMinimumGravityLength = 1e-12;

// The weight of every plate as a pressure, when `load_case` is the
// self-weight case.
void add_self_weight(const KELD& doc, const LoadCase& load_case, double factor, PlateLoadList& out) {
  const AnalysisOptions& options = doc.analysis.options;
  if (!options.enable_self_weight || options.gravity_factor == 0.0 || !options.self_weight_load_case_id ||
      base::first_with_id(doc.analysis.load_cases, *options.self_weight_load_case_id) != &load_case) {
    return;
  }
  const auto& g = options.gravity_direction;
  const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  if (!(length >= kMinimumGravityLength)) return;
  const double acceleration = std::fabs(options.gravity_factor);
  for (const PlateElement& plate : doc.model.plate_elements) {
    const Material* material = base::first_with_id(doc.model.materials, plate.material);
    if (material == nullptr) continue;
    PlatePressure& p = out.self_weight.emplace_back();
    p.target = PlateElementTarget{plate.id};
    p.magnitude = material->density * acceleration * plate.thickness;
    p.direction = {g[0] / length, g[1] / length, g[2] / length};
    out.pressures.push_back({&p, factor});
  }
}

void add_case(const KELD& doc, const LoadCase* load_case, double factor, PlateLoadList& out) {
  if (load_case == nullptr) return;
  for (const SurfaceLoad& s : load_case->surface_loads) out.surface_loads.push_back({&s, factor});
  for (const PlatePressure& p : load_case->plate_pressures) out.pressures.push_back({&p, factor});
  add_self_weight(doc, *load_case, factor, out);
}

}  // namespace

PlateLoadList collect_plate_loads(const KELD& doc, ResultType target) {
  PlateLoadList out;
  if (target.is_load_case()) {
    add_case(doc, base::first_with_id(doc.analysis.load_cases, target.id), 1.0, out);
    return out;
  }
  const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, target.id);
  if (combination == nullptr) return out;
  for (const LoadCaseFactor& term : combination->load_case_factors) {
    add_case(doc, base::first_with_id(doc.analysis.load_cases, term.load_case_id), term.factor, out);
  }
  return out;
}

namespace {

std::expected<void, std::string> add_surface_loads(const PlateElement& plate, const std::vector<Eigen::Vector3d>& coords,
                                                   const PlateLoadList& loads, const dof_layout::RecordMap<Node>& nodes,
                                                   Eigen::VectorXd& f) {
  const std::size_t n = plate.node_ids.size();
  const double area = plate_element::element_area(coords, n);
  for (const WeightedSurfaceLoad& s : loads.surface_loads) {
    const std::expected<bool, std::string> covers = plate_element::surface_load_matches_plate(*s.load, plate, nodes);
    if (!covers) return std::unexpected(covers.error());
    if (*covers) plate_element::equivalent_uniform_traction_global(f, area, n, *s.load, s.factor);
  }
  return {};
}

void add_pressures(const PlateElement& plate, const std::vector<Eigen::Vector3d>& coords, const PlateLoadList& loads,
                   Eigen::VectorXd& f) {
  for (const WeightedPlatePressure& p : loads.pressures) {
    if (p.load->targets(plate)) f += plate_element::plate_pressure_load(coords, plate.node_ids.size(), *p.load, p.factor);
  }
}

void scatter(const PlateElement& plate, const Eigen::VectorXd& f, Eigen::Ref<Eigen::VectorXd> global) {
  for (std::size_t k = 0; k < plate.node_ids.size(); ++k) {
    const auto start = static_cast<Eigen::Index>(dof_layout::node_dof_start(plate.node_ids[k]));
    global.segment<7>(start) += f.segment<7>(static_cast<Eigen::Index>(7 * k));
  }
}

}  // namespace

std::expected<Eigen::VectorXd, std::string> plate_load_vector(const PlateElement& plate,
                                                              const std::vector<Eigen::Vector3d>& coords,
                                                              const PlateLoadList& loads,
                                                              const dof_layout::RecordMap<Node>& nodes) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * plate.node_ids.size()));
  if (auto added = add_surface_loads(plate, coords, loads, nodes, f); !added) {
    return std::unexpected(std::move(added.error()));
  }
  add_pressures(plate, coords, loads, f);
  return f;
}

std::expected<void, std::string> add_plate_loads(const KELD& doc, const PlateLoadList& loads,
                                                 const dof_layout::RecordMap<Node>& nodes,
                                                 Eigen::Ref<Eigen::VectorXd> global) {
  if (loads.empty()) return {};
  const std::vector<PlateElement>& plates = doc.model.plate_elements;
  // Surface loads of every plate first, then the pressures, as their
  // messages are ordered; the corner coordinates are read once for both.
  std::vector<std::vector<Eigen::Vector3d>> corners;
  corners.reserve(plates.size());
  for (const PlateElement& plate : plates) {
    std::expected<std::vector<Eigen::Vector3d>, std::string> coords = plate_element::plate_node_coords(plate, nodes);
    if (!coords) return std::unexpected(fmt::format("Failed to assemble plate surface loads: {}", coords.error()));
    Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * plate.node_ids.size()));
    if (auto added = add_surface_loads(plate, *coords, loads, nodes, f); !added) {
      return std::unexpected(fmt::format("Failed to assemble plate surface loads: {}", added.error()));
    }
    scatter(plate, f, global);
    corners.push_back(std::move(*coords));
  }
  for (std::size_t i = 0; i < plates.size(); ++i) {
    Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * plates[i].node_ids.size()));
    add_pressures(plates[i], corners[i], loads, f);
    scatter(plates[i], f, global);
  }
  return {};
}

}  // namespace keld::loads
