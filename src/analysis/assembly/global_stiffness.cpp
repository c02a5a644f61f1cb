#include "analysis/assembly/global_stiffness.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "base/huge_pages.h"
#include "functions/elements/beam_element.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/element_transform.h"
#include "functions/geometry/member_geometry.h"
#include "functions/parallel/first_error.h"
#include "functions/parallel/thread_pool.h"

namespace keld::assembly {

namespace {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;
using dof_layout::DofLayout;
using ElementResult = std::expected<std::optional<dofs::Matrix14>, std::string>;

// Below this distance of the work points no local axes exist; the element
// codes treat it as coincident points.
constexpr double kMinimumWorkLength = 1e-12;

// Added to the rotation and warping diagonal of a cable, which has no
// stiffness there, so that a node held only by cables stays regular.
constexpr double kCableRegularisation = 1e-10;

[[nodiscard]] bool work_points_coincide(const Member& m, const AssemblyContext& context) {
  return geometry::distance(m.work_point_start(context.nodes_by_id), m.work_point_end(context.nodes_by_id)) <
         kMinimumWorkLength;
}

[[nodiscard]] bool is_active(const ActiveMap* active, std::uint32_t member_id) {
  if (active == nullptr) return true;
  const auto it = active->find(member_id);
  return it == active->end() || it->second;
}

[[nodiscard]] std::string failed_axial(const Member& m) {
  return fmt::format("Member {} ({}) failed to build truss stiffness.", m.id, to_string(m.member_type));
}

ElementResult normal_element(const Member& m, const AssemblyContext& context, const StiffnessRequest& request) {
  if (!m.section) return std::unexpected(fmt::format("Member {} (Normal) is missing a section id.", m.id));
  const double length = geometry::calculate_length(m, context.nodes_by_id);
  const elements::SectionProperties* section = context.section_properties(*m.section, m.mirror);
  if (section == nullptr) return std::unexpected(fmt::format("Member {} failed to build local stiffness.", m.id));
  const dofs::Matrix14 local = elements::beam_stiffness_matrix_local(*section, length);
  if (request.hinge_forces != nullptr && request.hinge_state == nullptr) {
    throw std::logic_error("A stiffness request with hinge forces needs the hinge state they were reached with.");
  }
  std::expected<dofs::Matrix14, std::string> global =
      request.hinge_forces != nullptr
          ? geometry::local_to_global_with_releases_and_forces(m, context.nodes_by_id, local, context.hinges_by_id,
                                                               std::nullopt, *request.hinge_forces,
                                                               hro::HingeStateRef(*request.hinge_state))
          : geometry::local_to_global_with_releases(m, context.nodes_by_id, local, context.hinges_by_id,
                                                    std::nullopt);
  if (!global) return std::unexpected(std::move(global.error()));
  return std::optional<dofs::Matrix14>(*global);
}

// The bar lies between the work points; its end forces act on the nodes
// through the rigid offset arms, as the axial force recovery takes them. So
// that a rigid motion of the nodes leaves it unstrained, the matrix moves
// from the work points to the nodes like a beam's.
[[nodiscard]] dofs::Matrix14 at_nodes(const Member& m, const dofs::Matrix14& k) {
  if (!m.has_offset()) return k;
  const dofs::Matrix14 o = geometry::build_offset_transformation(m);
  return o.transpose() * k * o;
}

// Truss, Tension and Compression: the bar stiffness plus the springs of
// translational hinge releases, which act between the end node and the
// ground rather than in series with the bar. A member whose stiffness
// cannot be built fails whatever its type: leaving it out would silently
// take a load path away.
ElementResult axial_element(const Member& m, const AssemblyContext& context, const ActiveMap* active) {
  if (!m.section || work_points_coincide(m, context)) return std::unexpected(failed_axial(m));
  std::optional<dofs::Matrix14> k = elements::calculate_truss_stiffness_matrix_3d(
      m, context.nodes_by_id, context.materials_by_id, context.sections_by_id);
  if (!k) return std::unexpected(failed_axial(m));
  *k = at_nodes(m, *k);
  // The hinge springs tie the end nodes themselves to the ground.
  if (const std::optional<dofs::Matrix14> springs = truss_grounded_hinge_springs(m, context)) *k += *springs;
  const bool one_way = m.member_type == MemberType::Tension || m.member_type == MemberType::Compression;
  if (one_way && !is_active(active, m.id)) *k *= kInactiveStiffnessFactor;
  return k;
}

ElementResult cable_element(const Member& m, const AssemblyContext& context) {
  const auto fail = [&m] {
    return std::unexpected(fmt::format("Member {} (Cable) failed to build cable stiffness.", m.id));
  };
  if (work_points_coincide(m, context)) return fail();
  const std::optional<Eigen::Matrix3d> tangent = elements::cable_reference_axial_tangent(
      m, context.nodes_by_id, context.materials_by_id, context.sections_by_id);
  if (!tangent || !tangent->allFinite()) return fail();
  return std::optional<dofs::Matrix14>(
      at_nodes(m, elements::expand_translational_k3(*tangent, kCableRegularisation)));
}

ElementResult rigid_element(const KELD& model, const Member& m, const AssemblyContext& context) {
  if (model.analysis.options.rigid_strategy != RigidStrategy::RigidMember) return std::optional<dofs::Matrix14>();
  std::expected<dofs::Matrix14, std::string> k = rigid_member_penalty_k_global(model, m, context);
  if (!k) return std::unexpected(std::move(k.error()));
  return std::optional<dofs::Matrix14>(*k);
}

// The plate element matrices join with the shell element; until the engine
// has it, a model with plate elements cannot be assembled. Each plate's
// matrix goes in through its own DOF map, like a member's.
std::expected<void, std::string> add_plate_stiffness(sparse::SparseAssembler& /*assembler*/, const KELD& model,
                                                     const AssemblyContext& context) {
  for (const PlateElement& plate : model.model.plate_elements) {
    const Material* material = base::find_record(context.materials_by_id, plate.material);
    if (material == nullptr) {
      return std::unexpected(fmt::format("Plate {} references unknown material {}", plate.id, plate.material));
    }
    const std::expected<double, std::string> nu = plate_poisson_ratio(*material);
    if (!nu) return std::unexpected(nu.error());
    return std::unexpected(
        fmt::format("Plate {}: plate element stiffness is not available in this version of the engine.", plate.id));
  }
  return {};
}

// The elastic stiffness K of the request's state: members, release springs,
// plates.
std::expected<sparse::SparseMatrix, std::string> assemble_elastic(const KELD& model, const AssemblyContext& context,
                                                                  const StiffnessRequest& request) {
  const DofLayout& layout = *context.layout;
  const std::vector<Member>& members = model.model.members;

  // Element matrices in per-member slots, so that the triplets below go in
  // member order whatever the scheduling was.
  std::vector<dofs::Matrix14> element;
  base::reserve_advised(element, members.size());
  element.resize(members.size());
  std::vector<unsigned char> present(members.size(), 0);
  parallel::FirstError first_error;
  parallel::parallel_for_ranges(members.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (first_error.stopped()) return;
      ElementResult ke = member_element_stiffness(model, members[i], context, request);
      if (!ke) {
        first_error.offer(std::move(ke.error()));
        return;
      }
      if (*ke) {
        element[i] = **ke;
        present[i] = 1;
      }
    }
  });
  if (std::optional<std::string> error = first_error.take()) return std::unexpected(std::move(*error));

  const std::size_t plates = model.model.plate_elements.size();
  sparse::SparseAssembler assembler =
      sparse::SparseAssembler::with_capacity(layout.number_of_dofs(), 196 * (members.size() + plates));
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (present[i] != 0) layout.member_dofs(members[i]).assemble(element[i], assembler);
  }
  for (const dof_layout::StiffnessTriplet& t : layout.spring_entries()) assembler.add(t.row, t.col, t.value);
  if (auto added = add_plate_stiffness(assembler, model, context); !added) {
    return std::unexpected(std::move(added.error()));
  }
  return assembler.to_csc();
}

}  // namespace

ElementResult member_element_stiffness(const KELD& model, const Member& member, const AssemblyContext& context,
                                       const StiffnessRequest& request) {
  switch (member.member_type) {
    case MemberType::Normal:
      return normal_element(member, context, request);
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
      return axial_element(member, context, request.active);
    case MemberType::Rigid:
      return rigid_element(model, member, context);
    case MemberType::Cable:
      return cable_element(member, context);
  }
  return std::optional<dofs::Matrix14>();
}

std::expected<sparse::SparseMatrix, std::string> assemble_stiffness(const KELD& model,
                                                                   const StiffnessRequest& request) {
  // The node-id check before any index is derived from a node id.
  if (auto valid = validate_node_ids(model); !valid) return std::unexpected(std::move(valid.error()));
  const AssemblyContext context = assembly_context(model);
  std::expected<sparse::SparseMatrix, std::string> k = assemble_elastic(model, context, request);
  if (!k) return k;

  if (request.displacement) {
    const ActiveMap all_engaged;
    std::expected<sparse::SparseMatrix, std::string> kg = assemble_geometric_stiffness_matrix_sparse(
        model, context, *request.displacement, request.active != nullptr ? *request.active : all_engaged);
    if (!kg) return kg;
    *k = sparse::sparse_add(*k, *kg);
  }

  if (request.support_springs) {
    std::expected<std::vector<support_utils::SpringEntry>, std::string> springs =
        support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports,
                                                                  request.support_forces, model.runtime.released_contact_dofs);
    if (!springs) return std::unexpected(std::move(springs.error()));
    if (!springs->empty()) {
      std::vector<std::pair<std::size_t, double>> diagonal;
      diagonal.reserve(springs->size());
      for (const support_utils::SpringEntry& s : *springs) diagonal.emplace_back(s.dof, s.stiffness);
      *k = sparse::sparse_add_diagonal(*k, diagonal);
    }
  }
  return k;
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse(const KELD& model,
                                                                                         const ActiveMap& active) {
  return assemble_stiffness(model, {.active = &active});
}

std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse_with_hinge_forces(
    const KELD& model, const ActiveMap& active, const hro::HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state) {
  return assemble_stiffness(model, {.active = &active, .hinge_forces = &hinge_forces, .hinge_state = &hinge_state});
}

std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_with_forces_and_hinges(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement,
    const support_utils::SupportReactionMap& support_forces, const hro::HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state) {
  // An empty hinge-force map means no forces known: curve hinges at their
  // initial mode, whatever state is passed.
  const bool forces = !hinge_forces.empty();
  return assemble_stiffness(model, {.active = &active,
                                    .hinge_forces = forces ? &hinge_forces : nullptr,
                                    .hinge_state = forces ? &hinge_state : nullptr,
                                    .displacement = displacement,
                                    .support_springs = true,
                                    .support_forces = &support_forces});
}

std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_internal(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement) {
  return assemble_stiffness(model, {.active = &active, .displacement = displacement, .support_springs = true});
}

std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active) {
  return assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(model, context, u, active, false, nullptr,
                                                                    model.runtime.hinge_secant_state);
}

std::expected<double, std::string> plate_poisson_ratio(const Material& material) {
  if (std::abs(material.g_mod) <= 1e-9) {
    return std::unexpected(fmt::format("Material {} has zero shear modulus.", material.id));
  }
  return material.e_mod / (2.0 * material.g_mod) - 1.0;
}

}  // namespace keld::assembly
