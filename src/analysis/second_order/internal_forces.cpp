#include "analysis/second_order/internal_forces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/loads/load_vectors.h"
#include "base/lookup.h"
#include "functions/elements/truss_element.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/parallel/first_error.h"
#include "functions/parallel/thread_pool.h"

namespace keld::second_order {

namespace {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;

[[nodiscard]] bool is_engaged(const assembly::ActiveMap& active, std::uint32_t member_id) {
  const auto it = active.find(member_id);
  return it == active.end() || it->second;
}

// A cable's end forces come from its catenary state between its displaced
// ends; it has neither a linear elastic term nor a geometric one.
ElementInternalForce cable_end_forces(const KELD& model, const AssemblyContext& context, const Member& member,
                                      dof_layout::MemberDofs member_dofs,
                                      const Eigen::Ref<const Eigen::VectorXd>& u) {
  const assembly::GravityParams gravity = assembly::gravity_params(model);
  const dofs::Vector14 u_e = member_dofs.gather(u);
  const Eigen::Vector3d direction(gravity.direction[0], gravity.direction[1], gravity.direction[2]);
  ElementInternalForce out{std::move(member_dofs)};
  if (const std::optional<elements::CableState> state =
          elements::solve_cable_state(member, context.nodes_by_id, context.materials_by_id, context.sections_by_id,
                                      u_e, gravity.magnitude, direction, gravity.self_weight)) {
    out.forces.segment<3>(0) = state->start_force;
    out.forces.segment<3>(7) = state->end_force;
  }
  return out;
}

// The elastic matrix in global axes, the one the tangent assembles for the
// member, so that f_int and the tangent never disagree; the texts of the
// second-order path where it names its own.
std::expected<std::optional<dofs::Matrix14>, std::string> elastic_matrix(
    const KELD& model, const AssemblyContext& context, const Member& member, const assembly::ActiveMap& active,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state) {
  const bool with_forces = !hinge_forces.empty();
  const assembly::StiffnessRequest request{.active = &active,
                                           .hinge_forces = with_forces ? &hinge_forces : nullptr,
                                           .hinge_state = with_forces ? &hinge_state : nullptr};
  std::expected<std::optional<dofs::Matrix14>, std::string> k =
      assembly::member_element_stiffness(model, member, context, request);
  if (k) return k;
  if (member.member_type == MemberType::Normal && !member.section) {
    return std::unexpected(fmt::format("Member {} failed to build local stiffness.", member.id));
  }
  if (member.member_type == MemberType::Truss) return std::unexpected(fmt::format("Member {} (Truss) failed.", member.id));
  return k;
}

}  // namespace

std::expected<ElementInternalForce, std::string> element_internal_force(
    const KELD& model, const AssemblyContext& context, const Member& member,
    const Eigen::Ref<const Eigen::VectorXd>& u, const assembly::ActiveMap& active, bool include_geometric,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state) {
  dof_layout::MemberDofs member_dofs = context.layout->member_dofs(member);
  if (member.member_type == MemberType::Cable) return cable_end_forces(model, context, member, std::move(member_dofs), u);

  std::expected<std::optional<dofs::Matrix14>, std::string> k =
      elastic_matrix(model, context, member, active, hinge_forces, hinge_state);
  if (!k) return std::unexpected(std::move(k.error()));

  std::optional<dofs::Matrix14> kg;
  const bool one_way = member.member_type == MemberType::Tension || member.member_type == MemberType::Compression;
  if (include_geometric && member.member_type != MemberType::Rigid && (!one_way || is_engaged(active, member.id))) {
    if (const std::optional<dofs::Matrix14> local =
            assembly::tl_kg_local(model, member, context, u, hinge_forces, hinge_state)) {
      std::expected<dofs::Matrix14, std::string> global = assembly::kg_global_hinge_consistent_with_forces(
          member, context, *local, hinge_forces.empty() ? nullptr : &hinge_forces, hinge_state);
      if (!global) return std::unexpected(std::move(global.error()));
      assembly::suppress_kg_axes(model, *global);
      kg = *global;
    }
  }

  const dofs::Vector14 u_e = member_dofs.gather(u);
  ElementInternalForce out{std::move(member_dofs)};
  if (*k) {
    const dofs::Matrix14 products = (**k) * u_e.asDiagonal();
    out.forces = products.rowwise().sum();
    out.abs_sum = products.cwiseAbs().sum();
  }
  if (kg) out.forces += *kg * u_e;
  return out;
}

std::expected<Eigen::VectorXd, std::string> compute_internal_force_vector_with_forces_and_hinges_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, bool include_geometric, const support_utils::SupportReactionMap& support_forces,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state) {
  const std::vector<Member>& members = model.model.members;
  // One slot per member: the scatter below runs in member order on this
  // thread, so the sums never depend on the scheduling.
  std::vector<std::optional<ElementInternalForce>> element(members.size());
  parallel::FirstError first_error;
  parallel::parallel_for_ranges(members.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (first_error.stopped()) return;
      std::expected<ElementInternalForce, std::string> f =
          element_internal_force(model, context, members[i], u, active, include_geometric, hinge_forces, hinge_state);
      if (!f) {
        first_error.offer(std::move(f.error()));
        return;
      }
      element[i] = std::move(*f);
    }
  });
  if (std::optional<std::string> error = first_error.take()) return std::unexpected(std::move(*error));

  const dof_layout::DofLayout& layout = *context.layout;
  Eigen::VectorXd f_int = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.number_of_dofs()));
  for (const std::optional<ElementInternalForce>& e : element) e->dofs.scatter_add(e->forces, f_int);
  layout.add_spring_forces(u, f_int);

  std::expected<std::vector<support_utils::SpringEntry>, std::string> springs =
      support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports, &support_forces, model.runtime.released_contact_dofs);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& s : *springs) {
    const auto dof = static_cast<Eigen::Index>(s.dof);
    f_int[dof] += s.stiffness * u[dof];
  }
  return f_int;
}

std::vector<const Member*> hinged_span_loaded_members(const KELD& model, const LoadSelector& selector) {
  std::vector<std::uint32_t> case_ids;
  if (selector.is_load_combination()) {
    const LoadCombination* combination = base::first_with_id(model.analysis.load_combinations, selector.id);
    if (combination == nullptr) return {};
    for (const LoadCaseFactor& term : combination->load_case_factors) case_ids.push_back(term.load_case_id);
  } else {
    case_ids.push_back(selector.id);
  }

  std::unordered_set<std::uint32_t> loaded;
  for (const LoadCase& load_case : model.analysis.load_cases) {
    if (std::find(case_ids.begin(), case_ids.end(), load_case.id) == case_ids.end()) continue;
    for (const DistributedLoad& load : load_case.all_distributed_loads()) loaded.insert(load.member);
  }

  std::vector<const Member*> members;
  if (loaded.empty()) return members;
  for (const Member& m : model.model.members) {
    if (loaded.contains(m.id) && (m.start_hinge || m.end_hinge) && !m.is_axial_only()) members.push_back(&m);
  }
  return members;
}

std::optional<Eigen::VectorXd> load_vector_at_state(const KELD& model, const LoadSelector& selector,
                                                    const Eigen::Ref<const Eigen::VectorXd>& u,
                                                    const hro::HingeForceMap& hinge_forces,
                                                    const HingeSecantState& hinge_state) {
  const AssemblyContext context = assembly::assembly_context(model);
  // The span loads of a hinged member are shared out between its ends by
  // the stiffness of the current state, geometric part included.
  load_assembler::ExtraLocalStiffness kg_by_member;
  for (const Member* m : hinged_span_loaded_members(model, selector)) {
    if (std::optional<dofs::Matrix14> kg = assembly::tl_kg_local(model, *m, context, u, hinge_forces, hinge_state)) {
      kg_by_member.emplace(m->id, *kg);
    }
  }
  const loads::HingeLoadState state{
      .hinge_forces = &hinge_forces, .hinge_state = &hinge_state, .extra_stiffness = &kg_by_member};
  if (selector.is_load_combination()) {
    std::expected<Eigen::VectorXd, std::string> f =
        loads::assemble_load_vector_for_combination_with_hinges(model, selector.id, state);
    if (!f) return std::nullopt;
    return std::move(*f);
  }
  Eigen::VectorXd f = loads::assemble_load_vector_for_case_core_with_hinges(model, selector.id, state);
  loads::add_pretension_equiv_load(model, f);
  return f;
}

}  // namespace keld::second_order
