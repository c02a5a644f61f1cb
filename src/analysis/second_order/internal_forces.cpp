/*
 * Turns a displacement state u into the vectors a second-order iteration balances: member end
 * forces, the global internal force and the load at that state. Both force functions pass through
 * one per-member helper, which gathers the member's share of u, evaluates the element and returns
 * the forces with the DOFs they belong to. The global version then scatters those results and adds
 * the springs, which act on u directly. The load side first finds the members whose span loads
 * depend on the state, then hands their geometric stiffness to the load assembly. Errors travel up
 * as text until the load vector, which reports only presence or absence.
 */
#include "analysis/second_order/internal_forces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_set>
#include <utility>


#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/loads/load_vectors.h"
#include "base/lookup.h"
#include "functions/load_assembler/member_loads.h"

namespace keld::second_order {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;

namespace {

// The elastic part reads the hinge forces and the remembered secants only
// when there are forces; the geometric part always reads the secants.
[[nodiscard]] assembly::ElementStateInputs state_inputs(const assembly::ActiveMap& active,
                                                        const hro::HingeForceMap& hinge_forces,
                                                        const HingeSecantState& hinge_state,
                                                        const load_assembler::ScaledSpanForces& span_forces = {}) {
  // The active map, hinge forces and hinge state are borrowed by address, so the caller's objects
  // must outlive the returned inputs.
  return {.active = &active,
          .hinge_forces = hinge_forces.empty() ? nullptr : &hinge_forces,
          .hinge_state = &hinge_state,
          .span_forces = span_forces};
}

std::expected<ElementInternalForce, std::string> internal_force(const assembly::MemberElements& elements,
                                                                const AssemblyContext& context, const Member& member,
                                                                const Eigen::Ref<const Eigen::VectorXd>& u,
                                                                const assembly::ElementStateInputs& inputs,
                                                                bool include_geometric) {
  dof_layout::MemberDofs member_dofs = context.layout->member_dofs(member);
  std::expected<elements::MemberInternalForce, std::string> f =
      elements.internal_force(member, member_dofs.gather(u), assembly::member_state(member, inputs), include_geometric);
  if (!f) return std::unexpected(std::move(f.error()));
  // The DOF map is moved out only here, after `gather` has used it; the caller needs it to scatter
  // the forces.
  return ElementInternalForce{std::move(member_dofs), f->forces, f->abs_sum};
}

}  // namespace

std::expected<ElementInternalForce, std::string> element_internal_force(
    const KELD& model, const AssemblyContext& context, const Member& member,
    const Eigen::Ref<const Eigen::VectorXd>& u, const assembly::ActiveMap& active, bool include_geometric,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state, double self_weight_factor,
    const assembly::StandInTable* stand_ins) {
  // Sets up the element evaluator for this one member, so a loop over members repeats that work,
  // which the global version does once. No span forces are passed on, so the geometric terms here
  // see none.
  return internal_force(assembly::MemberElements(model, context, assembly::member_element_options(model, self_weight_factor),
                                                 stand_ins),
                        context, member, u,
                        state_inputs(active, hinge_forces, hinge_state), include_geometric);
}

std::expected<Eigen::VectorXd, std::string> compute_internal_force_vector_with_forces_and_hinges_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, bool include_geometric, const support_utils::SupportReactionMap& support_forces,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces, const assembly::StandInTable* stand_ins) {
  const assembly::MemberElements elements(model, context, assembly::member_element_options(model, self_weight_factor),
                                         stand_ins);
  const std::vector<Member>& members = elements.members();
  const assembly::ElementStateInputs inputs = state_inputs(active, hinge_forces, hinge_state, span_forces);
  // The callback runs in parallel: it may only read the shared inputs and must return its result,
  // never add to a common vector. It gives either an error or a filled optional, which is why the
  // scatter below dereferences without a test.
  std::expected<std::vector<std::optional<ElementInternalForce>>, std::string> element =
      assembly::evaluate_elements<std::optional<ElementInternalForce>>(
          members.size(), [&](std::size_t i) -> std::expected<std::optional<ElementInternalForce>, std::string> {
            std::expected<ElementInternalForce, std::string> f =
                internal_force(elements, context, members[i], u, inputs, include_geometric);
            if (!f) return std::unexpected(std::move(f.error()));
            return std::optional<ElementInternalForce>(std::move(*f));
          });
  if (!element) return std::unexpected(std::move(element.error()));

  const dof_layout::DofLayout& layout = *context.layout;
  // Held DOFs keep their entries: the support reactions are read from this vector, and the Newton
  // residual zeroes those rows itself.
  Eigen::VectorXd f_int = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.number_of_dofs()));
  for (const std::optional<ElementInternalForce>& e : *element) e->dofs.scatter_add(e->forces, f_int);
  layout.add_spring_forces(u, f_int);

  std::expected<std::vector<support_utils::SpringEntry>, std::string> springs =
      support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports, &support_forces, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& s : *springs) {
    const auto dof = static_cast<Eigen::Index>(s.dof);
    // The stiffness multiplies the whole displacement, so a curve spring must come as its secant,
    // not its tangent: 1000 at u = 0.002 adds 2.0. Entries sharing a DOF add up.
    f_int[dof] += s.stiffness * u[dof];
  }
  return f_int;
}

std::vector<const Member*> hinged_span_loaded_members(const KELD& model, const LoadSelector& selector) {
  std::vector<std::uint32_t> case_ids;
  if (selector.is_load_combination()) {
    const LoadCombination* combination = base::first_with_id(model.analysis.load_combinations, selector.id);
    if (combination == nullptr) return {};
    // Factors are ignored: a case listed with factor 0 still marks its members as loaded.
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
  // Walking the model rather than the set gives model order and drops loads that name no member.
  // The pointers refer into the model's member list and last only while it is unchanged.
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
    // A member without a geometric stiffness gets no entry, and the loop goes on.
    if (std::optional<dofs::Matrix14> kg = assembly::tl_kg_local(model, *m, context, u, hinge_forces, hinge_state)) {
      kg_by_member.emplace(m->id, *kg);
    }
  }
  // Holds pointers to the arguments and to the local map, so it must not outlive this call.
  const loads::HingeLoadState state{
      .hinge_forces = &hinge_forces, .hinge_state = &hinge_state, .extra_stiffness = &kg_by_member};
  if (selector.is_load_combination()) {
    std::expected<Eigen::VectorXd, std::string> f =
        loads::assemble_load_vector_for_combination_with_hinges(model, selector.id, state);
    // The error text is dropped; the Newton update then keeps the load vector it already had.
    if (!f) return std::nullopt;
    return std::move(*f);
  }
  Eigen::VectorXd f = loads::assemble_load_vector_for_case_core_with_hinges(model, selector.id, state);
  loads::add_pretension_equiv_load(model, f);
  return f;
}

}  // namespace keld::second_order
