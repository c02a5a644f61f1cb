#include "analysis/modal/mass_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "base/lookup.h"
#include "functions/dof_layout/node_dof_index.h"
#include "models/keld/model_features.h"

namespace keld::modal {

namespace {

// Standard gravity, used when the model's gravity factor is (near) zero, so
// that a member's weight still gives it a mass.
constexpr double kStandardGravity = 9.81;

[[nodiscard]] double gravity_magnitude(const KELD& model) {
  const double g = std::abs(model.analysis.options.gravity_factor);
  return g > 1e-12 ? g : kStandardGravity;
}

[[nodiscard]] Eigen::Vector3d position(const Node& node) { return {node.x, node.y, node.z}; }

// The plate's mid-surface area from its corners: one triangle, or the two
// triangles p0 p1 p2 and p0 p2 p3 of a quadrilateral; none for any other
// corner count.
[[nodiscard]] std::optional<double> plate_area(const std::vector<const Node*>& corners) {
  if (corners.size() != 3 && corners.size() != 4) return std::nullopt;
  const Eigen::Vector3d p0 = position(*corners[0]);
  const Eigen::Vector3d p1 = position(*corners[1]);
  const Eigen::Vector3d p2 = position(*corners[2]);
  double area = 0.5 * (p1 - p0).cross(p2 - p0).norm();
  if (corners.size() == 4) area += 0.5 * (p2 - p0).cross(position(*corners[3]) - p0).norm();
  return area;
}

// The mass each corner of the plate receives; none for a plate without a
// usable material, thickness, corners or positive mass.
[[nodiscard]] std::optional<double> plate_corner_mass(const PlateElement& plate,
                                                      const dof_layout::AssemblyContext& context) {
  const Material* material = base::find_record(context.materials_by_id, plate.material);
  if (material == nullptr) return std::nullopt;
  const double density = material->density;
  if (!(density > 0.0)) return std::nullopt;
  const double thickness = plate.thickness;
  if (!(thickness > 0.0)) return std::nullopt;
  std::vector<const Node*> corners;
  corners.reserve(plate.node_ids.size());
  for (const std::uint32_t id : plate.node_ids) {
    const Node* node = base::find_record(context.nodes_by_id, id);
    if (node == nullptr) return std::nullopt;
    corners.push_back(node);
  }
  const std::optional<double> area = plate_area(corners);
  if (!area) return std::nullopt;
  const double corner_mass = density * thickness * *area / static_cast<double>(corners.size());
  if (!(corner_mass > 0.0)) return std::nullopt;
  return corner_mass;
}

void add_translations(sparse::SparseAssembler& assembler, std::uint32_t node_id, double mass) {
  const std::uint64_t b = dof_layout::node_dof_start(node_id);
  for (std::size_t c = 0; c < 3; ++c) assembler.add(b + c, b + c, mass);
}

}  // namespace

std::optional<MemberMass> member_mass_matrix_global(const KELD& model, const Member& member,
                                                    const dof_layout::AssemblyContext& context,
                                                    MassFormulation formulation) {
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model));
  const elements::MemberElement element = elements.element(member);
  std::optional<dofs::Matrix14> mass = element.mass(formulation, gravity_magnitude(model));
  if (!mass) return std::nullopt;
  return MemberMass{element.dofs(), *mass};
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_mass_matrix_sparse(const KELD& model,
                                                                                   MassFormulation formulation) {
  if (std::expected<void, std::string> valid = assembly::validate_node_ids(model); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const std::size_t n = context.layout->number_of_dofs();

  // One slot per member, so that assembly follows member order whatever the
  // scheduling was.
  const std::vector<Member>& members = model.model.members;
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model));
  const double gravity = gravity_magnitude(model);
  std::expected<std::vector<std::optional<MemberMass>>, std::string> masses =
      assembly::evaluate_elements<std::optional<MemberMass>>(
          members.size(), [&](std::size_t i) -> std::expected<std::optional<MemberMass>, std::string> {
            const elements::MemberElement element = elements.element(members[i]);
            std::optional<dofs::Matrix14> mass = element.mass(formulation, gravity);
            if (!mass) return std::optional<MemberMass>();
            return std::optional<MemberMass>(MemberMass{element.dofs(), *mass});
          });
  if (!masses) return std::unexpected(std::move(masses.error()));

  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, 196 * members.size());
  for (const std::optional<MemberMass>& member_mass : *masses) {
    if (member_mass) member_mass->dofs.assemble(member_mass->mass, assembler);
  }

  const std::uint32_t max_id = max_existing_node_id(model.model);
  for (const NodalMass& nodal : model.model.nodal_masses) {
    if (nodal.node == 0 || nodal.node > max_id) continue;
    const std::uint64_t b = dof_layout::node_dof_start(nodal.node);
    if (nodal.mass != 0.0) add_translations(assembler, nodal.node, nodal.mass);
    const std::optional<double> inertias[3] = {nodal.inertia_x, nodal.inertia_y, nodal.inertia_z};
    for (std::size_t c = 0; c < 3; ++c) {
      if (inertias[c] && *inertias[c] != 0.0) assembler.add(b + 3 + c, b + 3 + c, *inertias[c]);
    }
  }

  for (const PlateElement& plate : model.model.plate_elements) {
    const std::optional<double> corner_mass = plate_corner_mass(plate, context);
    if (!corner_mass) continue;
    for (const std::uint32_t id : plate.node_ids) {
      if (id >= 1 && id <= max_id) add_translations(assembler, id, *corner_mass);
    }
  }
  return assembler.to_csc();
}

}  // namespace keld::modal
