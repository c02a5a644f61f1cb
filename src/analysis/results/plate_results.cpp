#include "analysis/results/plate_results.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/loads/plate_loads.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/shell_element.h"
#include "functions/plate_element/plate_element.h"
#include "functions/plate_element/shear_recovery.h"
#include "models/results/message_codes.h"

namespace keld::results {

namespace {

NodeDisplacement node_displacement(const Eigen::VectorXd& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

// One element's result with what the shear recovery needs of it: its
// moments as a sample of the field, whether it bends (shell behaviour) and
// whether its element gives a shear of its own (the shear-deformable one).
struct ElementOutcome {
  PlateResult result;
  plate_element::MomentSample sample;
  bool bending = false;
  bool own_shear = false;
};

std::expected<ElementOutcome, std::string> plate_result(const elements::ShellElement& element,
                                                        const loads::PlateLoadList& loads, const Eigen::VectorXd& u,
                                                        bool with_resultants) {
  const PlateElement& plate = element.plate();
  const std::expected<std::optional<Eigen::MatrixXd>, std::string> k = element.elastic_stiffness();
  if (!k) return std::unexpected(k.error());
  // The stiffness has found every corner.
  const std::expected<std::vector<Eigen::Vector3d>, std::string> coords = element.corners();
  if (!coords) return std::unexpected(coords.error());

  const std::size_t count = plate.node_ids.size();
  const Eigen::VectorXd u_e = element.dofs().gather(u);
  std::expected<Eigen::VectorXd, std::string> f_eq = loads::plate_load_vector(element, loads);
  if (!f_eq) return std::unexpected(std::move(f_eq.error()));
  const Eigen::VectorXd f = **k * u_e - *f_eq;

  ElementOutcome outcome;
  PlateResult& out = outcome.result;
  out.plate_id = plate.id;
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<Eigen::Index>(7 * i);
    out.nodal_forces_global[plate.node_ids[i]] = NodeForces{f[b], f[b + 1], f[b + 2], f[b + 3], f[b + 4], f[b + 5], 0.0};
  }
  if (!with_resultants) return outcome;
  std::expected<PlateResultants, std::string> resultants = element.resultants(u_e);
  if (!resultants) return std::unexpected(std::move(resultants.error()));
  out.resultants = *resultants;

  const std::expected<plate_element::PlateGeometry, std::string> frame =
      plate_element::triangle_geometry((*coords)[0], (*coords)[1], (*coords)[2], plate);
  if (!frame) return std::unexpected(plate_element::triangle_error(plate, {0, 1, 2}, frame.error()));
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& p : *coords) centroid += p;
  centroid /= static_cast<double>(count);
  out.centroid = NodeLocation{centroid[0], centroid[1], centroid[2]};
  Eigen::VectorXd mean = Eigen::VectorXd::Zero(7);
  for (std::size_t i = 0; i < count; ++i) mean += u_e.segment<7>(static_cast<Eigen::Index>(7 * i));
  mean /= static_cast<double>(count);
  out.centroid_displacement_global = node_displacement(mean);
  Eigen::Matrix3d r;
  r.row(0) = frame->ex.transpose();
  r.row(1) = frame->ey.transpose();
  r.row(2) = frame->ez.transpose();
  Eigen::VectorXd local = mean;
  local.segment<3>(0) = r * mean.segment<3>(0);
  local.segment<3>(3) = r * mean.segment<3>(3);
  out.centroid_displacement_local = node_displacement(local);

  outcome.bending = plate.behavior == PlateBehavior::Shell;
  outcome.own_shear = plate_element::resolve_theory(plate, *coords) != PlateTheory::Kirchhoff;
  if (outcome.bending) {
    // The moments are the area-weighted mean of the triangles (0, 1, 2) and
    // (0, 2, 3): of a linear field, its value at their area centroid.
    const std::vector<Eigen::Vector3d>& p = *coords;
    Eigen::Vector3d area_centroid = Eigen::Vector3d::Zero();
    double area = 0.0;
    for (std::size_t k = 2; k < count; ++k) {
      const double a = 0.5 * (p[k - 1] - p[0]).cross(p[k] - p[0]).norm();
      area_centroid += a * (p[0] + p[k - 1] + p[k]) / 3.0;
      area += a;
    }
    const PlateResultants& q = out.resultants;
    outcome.sample = plate_element::MomentSample{
        .centroid = area > 0.0 ? Eigen::Vector3d(area_centroid / area) : centroid,
        .ex = frame->ex,
        .ey = frame->ey,
        .ez = frame->ez,
        .m = (Eigen::Matrix2d() << q.mx, q.mxy, q.mxy, q.my).finished()};
  }
  return outcome;
}

// Where the moment field is not fitted across: nodes a support or a member
// holds, where the shear may jump.
std::unordered_set<std::uint32_t> held_nodes(const KELD& doc) {
  std::unordered_set<std::uint32_t> held;
  for (const Node& n : doc.model.nodes) {
    if (n.nodal_support) held.insert(n.id);
  }
  for (const Member& m : doc.model.members) {
    held.insert(m.start_node_id);
    held.insert(m.end_node_id);
  }
  return held;
}

// The shear of every bending element from equilibrium of the moments
// around it (shear_recovery.h). Where the moments around do not fix it, the
// shear-deformable element keeps its own and the Kirchhoff one has none
// (NaN). The shear-deformable triangle's own shear, constant from the shear
// gaps of one corner, errs most across its split: on the simply supported
// square slab of 4 m, 0.2 m thick, its qy is off by up to 92 % of the
// largest shear at 8 elements a side, 27 % at 16 and 8 % at 32, where the
// shear from the moments is off by up to 18 %, 7 % and 3 %.
void recover_shear(const KELD& doc, std::vector<ElementOutcome>& each) {
  if (std::ranges::none_of(each, &ElementOutcome::bending)) return;
  const std::size_t count = each.size();
  std::vector<plate_element::MomentSample> samples(count);
  std::vector<const std::vector<std::uint32_t>*> nodes(count);
  std::unique_ptr<bool[]> bending(new bool[count]);
  const std::vector<PlateElement>& plates = doc.model.plate_elements;
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = each[i].sample;
    nodes[i] = &plates[i].node_ids;
    bending[i] = each[i].bending;
  }
  const std::unordered_set<std::uint32_t> held = held_nodes(doc);
  const plate_element::ShearMesh mesh{.samples = samples, .nodes = nodes, .bending = {bending.get(), count}};
  const std::vector<std::optional<Eigen::Vector2d>> q =
      plate_element::recover_shear(mesh, [&](std::uint32_t id) { return held.contains(id); });
  for (std::size_t i = 0; i < count; ++i) {
    if (!each[i].bending || (!q[i] && each[i].own_shear)) continue;
    PlateResultants& r = each[i].result.resultants;
    r.qx = q[i] ? (*q[i])[0] : std::numeric_limits<double>::quiet_NaN();
    r.qy = q[i] ? (*q[i])[1] : std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

std::expected<PlateResultMap, std::string> compute_plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& selection, const Eigen::VectorXd& u, PlateRecovery what) {
  const bool with_resultants = what == PlateRecovery::Whole;
  const std::vector<PlateElement>& plates = doc.model.plate_elements;
  if (plates.empty()) return PlateResultMap{};
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const loads::PlateLoadList loads = loads::collect_plate_loads(doc, selection);
  for (const PlateElement& plate : plates) {
    for (const std::uint32_t id : plate.node_ids) {
      if (id == 0 || dof_layout::node_dof_start(id) + 7 > static_cast<std::uint64_t>(u.size())) {
        return std::unexpected(fmt::format(plate_element::kUnknownNode, plate.id, id));
      }
    }
  }
  std::expected<std::vector<ElementOutcome>, std::string> each = assembly::evaluate_elements<ElementOutcome>(
      plates.size(), [&](std::size_t i) {
        return plate_result(elements::ShellElement(plates[i], context), loads, u, with_resultants);
      });
  if (!each) return std::unexpected(std::move(each.error()));
  if (with_resultants) recover_shear(doc, *each);
  PlateResultMap out;
  for (ElementOutcome& r : *each) out.insert_or_assign(r.result.plate_id, std::move(r.result));
  return out;
}

std::expected<PlateResultMap, std::string> plate_results_from_displacement(const KELD& doc,
                                                                           const loads::LoadSelection& loads,
                                                                           const Eigen::VectorXd& u,
                                                                           PlateRecovery what) {
  return compute_plate_results_from_displacement(doc, loads, u, what);
}

std::optional<SolverMessage> unrecovered_shear_warning(const PlateResultMap& plates) {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, p] : plates) {
    if (std::isnan(p.resultants.qx) || std::isnan(p.resultants.qy)) ids.push_back(id);
  }
  if (ids.empty()) return std::nullopt;
  return SolverMessage{std::string(kShearNotRecoveredCode), fmt::format(kShearNotRecovered, fmt::join(ids, ", "))};
}

}  // namespace keld::results
