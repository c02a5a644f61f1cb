#include "analysis/results/plate_results.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/loads/plate_loads.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/shell_element.h"
#include "functions/plate_element/plate_element.h"

namespace keld::results {

namespace {

NodeDisplacement node_displacement(const Eigen::VectorXd& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

std::expected<PlateResult, std::string> plate_result(const elements::ShellElement& element,
                                                     const loads::PlateLoadList& loads, const Eigen::VectorXd& u) {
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

  PlateResult out;
  out.plate_id = plate.id;
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<Eigen::Index>(7 * i);
    out.nodal_forces_global[plate.node_ids[i]] = NodeForces{f[b], f[b + 1], f[b + 2], f[b + 3], f[b + 4], f[b + 5], 0.0};
  }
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
  return out;
}

}  // namespace

std::expected<PlateResultMap, std::string> compute_plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& selection, const Eigen::VectorXd& u) {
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
  std::expected<std::vector<PlateResult>, std::string> each = assembly::evaluate_elements<PlateResult>(
      plates.size(), [&](std::size_t i) { return plate_result(elements::ShellElement(plates[i], context), loads, u); });
  if (!each) return std::unexpected(std::move(each.error()));
  PlateResultMap out;
  for (PlateResult& r : *each) out.insert_or_assign(r.plate_id, std::move(r));
  return out;
}

std::expected<PlateResultMap, std::string> plate_results_from_displacement(const KELD& doc,
                                                                           const loads::LoadSelection& loads,
                                                                           const Eigen::VectorXd& u) {
  return compute_plate_results_from_displacement(doc, loads, u);
}

}  // namespace keld::results
