/*
 * Gathers the surface loads, pressures and plate weights of a load case or combination as weighted
 * pointers, then turns them into nodal forces. collect_plate_loads builds the list through
 * add_case; plate_load_vector evaluates it for one plate, while add_plate_loads evaluates it for
 * the whole model and scatters the result into the global vector. Both go through
 * add_surface_loads and add_pressures, so a plate's own vector and its share of the global one
 * come from the same terms. The document and the list must stay in place until the evaluation is
 * done.
 */
#include "analysis/loads/plate_loads.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/elements/shell_element.h"

namespace keld::loads {

namespace {

// The weight of every plate as a pressure, when `load_case` is the
// self-weight case.
void add_self_weight(const KELD& doc, const LoadCase& load_case, double factor, PlateLoadList& out) {
  // The case is recognised by address, not by id: where two cases share the self-weight id,
  // first_with_id returns the first one, and the second gets no weight.
  const AnalysisOptions& options = doc.analysis.options;
  if (!options.enable_self_weight || options.gravity_factor == 0.0 || !options.self_weight_load_case_id ||
      base::first_with_id(doc.analysis.load_cases, *options.self_weight_load_case_id) != &load_case) {
    return;
  }
  const auto& g = options.gravity_direction;
  const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  // Written as a negated comparison so that a NaN length also returns here; past this line the
  // divisions by length are defined.
  if (!(length >= kMinimumGravityLength)) return;
  // The sign of the gravity factor is dropped, so the direction vector alone decides which way the
  // weight acts: a factor of -9.81 with direction (0, 0, -1) still loads along -z.
  const double acceleration = std::fabs(options.gravity_factor);
  for (const PlateElement& plate : doc.model.plate_elements) {
    const Material* material = base::first_with_id(doc.model.materials, plate.material);
    // A plate whose material id is not found gets no weight and raises no error here.
    if (material == nullptr) continue;
    // The new pressure is filled in place because its address goes into the list below. Adding at
    // the end of a deque leaves the earlier elements where they are, so pointers pushed for
    // previous plates stay valid.
    PlatePressure& p = out.self_weight.emplace_back();
    p.target = PlateElementTarget{plate.id};
    // With a density of 2500, an acceleration of 9.81 and a thickness of 0.2 this gives 2500 ×
    // 9.81 × 0.2 = 4905 N/m².
    p.magnitude = material->density * acceleration * plate.thickness;
    p.direction = {g[0] / length, g[1] / length, g[2] / length};
    // The case factor stays beside the pressure instead of being multiplied into its magnitude. A
    // combination that names the self-weight case twice therefore gets two entries per plate, with
    // a factor each.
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

// A selection that is not a load case is looked up as a combination. Terms are not merged: a case
// named by two terms is listed twice, which sums to the same force as one entry with the added
// factors.
PlateLoadList collect_plate_loads(const KELD& doc, const LoadSelection& selection) {
  PlateLoadList out;
  if (!selection) return out;
  const ResultType target = *selection;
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

std::expected<void, std::string> add_surface_loads(const elements::ShellElement& element, const PlateLoadList& loads,
                                                   Eigen::VectorXd& f) {
  for (const WeightedSurfaceLoad& s : loads.surface_loads) {
    // There are three outcomes: an error, an empty optional when the load puts nothing on this
    // plate, and a force vector with the factor already applied.
    std::expected<std::optional<Eigen::VectorXd>, std::string> forces = element.surface_load_forces(*s.load, s.factor);
    if (!forces) return std::unexpected(std::move(forces.error()));
    if (*forces) f += **forces;
  }
  return {};
}

std::expected<void, std::string> add_pressures(const elements::ShellElement& element, const PlateLoadList& loads,
                                               Eigen::VectorXd& f) {
  for (const WeightedPlatePressure& p : loads.pressures) {
    // The target is tested first, so an error in evaluating a pressure can come only from a plate
    // it acts on.
    if (!p.load->targets(element.plate())) continue;
    std::expected<Eigen::VectorXd, std::string> forces = element.pressure_forces(*p.load, p.factor);
    if (!forces) return std::unexpected(std::move(forces.error()));
    f += *forces;
  }
  return {};
}

// The length follows the plate's node count: 21 entries for a triangle, 28 for four nodes.
Eigen::VectorXd zero_load_vector(const elements::ShellElement& element) {
  return Eigen::VectorXd::Zero(static_cast<Eigen::Index>(7 * element.plate().node_ids.size()));
}

}  // namespace

std::expected<Eigen::VectorXd, std::string> plate_load_vector(const elements::ShellElement& element,
                                                              const PlateLoadList& loads) {
  Eigen::VectorXd f = zero_load_vector(element);
  if (auto added = add_surface_loads(element, loads, f); !added) return std::unexpected(std::move(added.error()));
  if (auto added = add_pressures(element, loads, f); !added) return std::unexpected(std::move(added.error()));
  return f;
}

// Forces are scattered plate by plate, so on an error the global vector already holds those of the
// plates before the failing one and must not be used as a load vector.
std::expected<void, std::string> add_plate_loads(const KELD& doc, const PlateLoadList& loads,
                                                 const dof_layout::AssemblyContext& context,
                                                 Eigen::Ref<Eigen::VectorXd> global) {
  // With no loads the function returns before looking at a plate, so a plate with a missing node
  // does not fail here.
  if (loads.empty()) return {};
  const std::vector<PlateElement>& plates = doc.model.plate_elements;
  // Surface loads of every plate first, then the pressures, as their
  // messages are ordered; every plate's corners are checked with the
  // surface loads, whether any surface load covers it or not.
  for (const PlateElement& plate : plates) {
    const elements::ShellElement element(plate, context);
    Eigen::VectorXd f = zero_load_vector(element);
    const std::expected<std::vector<Eigen::Vector3d>, std::string> corners = element.corners();
    const std::expected<void, std::string> added =
        corners ? add_surface_loads(element, loads, f) : std::unexpected(corners.error());
    if (!added) return std::unexpected(fmt::format("Failed to assemble plate surface loads: {}", added.error()));
    element.dofs().scatter_add(f, global);
  }
  for (const PlateElement& plate : plates) {
    const elements::ShellElement element(plate, context);
    Eigen::VectorXd f = zero_load_vector(element);
    if (auto added = add_pressures(element, loads, f); !added) {
      return std::unexpected(fmt::format("Failed to assemble plate pressures: {}", added.error()));
    }
    element.dofs().scatter_add(f, global);
  }
  return {};
}

}  // namespace keld::loads
