/*
 * Turns a displacement state into stress-stiffening matrices, for one member or for the whole
 * structure. Member by member, the global displacements are gathered through the DOF map, the
 * element computes its matrix, and a record keeps that matrix with the map it belongs to. The
 * assembly then adds the records one after the other into a sparse matrix. The single-member
 * functions build the same kind of element directly, with options made for their own call.
 */
#include "analysis/assembly/geometric_stiffness.h"

#include <cstddef>
#include <utility>

#include "analysis/assembly/element_assembly.h"

namespace keld::assembly {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;

namespace {

// The state the geometric stiffness reads: the forces when there are any,
// and the hinge state always.
[[nodiscard]] elements::MemberState geometric_state(const Member& member, const ActiveMap* active,
                                                    const hro::HingeForceMap* hinge_forces,
                                                    const HingeSecantState& hinge_state,
                                                    const load_assembler::ScaledSpanForces& span_forces = {}) {
  // The single-member functions pass null for `active`, so a tie or strut counts as engaged there;
  // the evaluation over the whole model passes the real engagement and the span forces.
  return member_state(member, {.active = active,
                               .hinge_forces = hinge_forces,
                               .hinge_state = &hinge_state,
                               .span_forces = span_forces});
}

}  // namespace

std::optional<dofs::Matrix14> tl_kg_local(const KELD& model, const Member& member, const AssemblyContext& context,
                                          const Eigen::Ref<const Eigen::VectorXd>& u,
                                          const hro::HingeForceMap& hinge_forces,
                                          const HingeSecantState& hinge_state) {
  // A member without the section it needs has no stiffness to share a load
  // by; the assembly reports it ("... is missing a section id.").
  if (!member.section && member.member_type != MemberType::Rigid) return std::nullopt;
  // The local matrix of a beam or bar reads no self weight.
  const elements::MemberElementOptions options = member_stiffness_options(model);
  // The element points at `options`, which therefore has to be a named local: a temporary in the
  // constructor call would be gone before the calls below.
  const elements::MemberElement element(member, context, options);
  // An empty map goes in as null, which means that no forces are known, rather than as a map in
  // which this member happens to be missing.
  return element.local_geometric_stiffness(
      element.dofs().gather(u),
      geometric_state(member, nullptr, hinge_forces.empty() ? nullptr : &hinge_forces, hinge_state),
      elements::GeometricForm::SecondOrder);
}

std::expected<dofs::Matrix14, std::string> kg_global_hinge_consistent_with_forces(
    const Member& member, const AssemblyContext& context, const dofs::Matrix14& kg_local,
    const hro::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state) {
  // The turn to global axes reads no analysis option.
  const elements::MemberElementOptions options;
  return elements::MemberElement(member, context, options)
      .geometric_to_global(kg_local, geometric_state(member, nullptr, hinge_forces, hinge_state));
}

void suppress_kg_axes(const KELD& model, dofs::Matrix14& kg) {
  elements::suppress_axes(member_stiffness_options(model).suppressed_axes, kg);
}

std::expected<std::vector<std::optional<ElementKg>>, std::string> element_kg_matrices_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hro::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces, const StandInTable* stand_ins) {
  // Cables read the self weight for their catenary, so member_stiffness_options would not be
  // enough here. `elements` holds the options its elements point at and stays alive until the
  // parallel evaluation has returned.
  const MemberElements elements(model, context, member_element_options(model, self_weight_factor), stand_ins);
  const std::vector<Member>& members = elements.members();
  const elements::GeometricForm form =
      eigen_analysis ? elements::GeometricForm::Eigen : elements::GeometricForm::SecondOrder;
  return evaluate_elements<std::optional<ElementKg>>(
      members.size(), [&](std::size_t i) -> std::expected<std::optional<ElementKg>, std::string> {
        const Member& member = members[i];
        dof_layout::MemberDofs dofs = elements.element(member).dofs();
        const auto evaluate = [&](const elements::MemberElement& element)
            -> std::expected<std::optional<ElementKg>, std::string> {
          auto kg = element.geometric_stiffness(dofs.gather(u),
                                                geometric_state(member, &active, hinge_forces, hinge_state,
                                                                span_forces),
                                                form);
          // Two levels of result: an error fails the whole evaluation, while an empty optional
          // just fills the member's slot, so that record i still belongs to member i.
          if (!kg) return std::unexpected(std::move(kg.error()));
          if (!*kg) return std::optional<ElementKg>();
          return std::optional<ElementKg>(ElementKg{dofs, (*kg)->axial_force, (*kg)->matrix});
        };
        // Only a Rigid member has a stand-in: the others skip looking for one.
        if (member.member_type == MemberType::Rigid) return elements.with_stand_in(member, evaluate);
        return evaluate(elements.element(member));
      });
}

std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hro::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces, const StandInTable* stand_ins) {
  std::expected<std::vector<std::optional<ElementKg>>, std::string> records = element_kg_matrices_ctx(
      model, context, u, active, eigen_analysis, hinge_forces, hinge_state, self_weight_factor, span_forces,
      stand_ins);
  if (!records) return std::unexpected(std::move(records.error()));
  // 196 is 14 × 14, the entries of one full member matrix: 10 members reserve room for 1960.
  sparse::SparseAssembler assembler =
      sparse::SparseAssembler::with_capacity(context.layout->number_of_dofs(), 196 * model.model.members.size());
  // One thread, in member order: rounding makes a floating-point sum depend on the order of its
  // terms.
  for (const std::optional<ElementKg>& record : *records) {
    if (record) record->dofs.assemble(record->kg, assembler);
  }
  return assembler.to_csc();
}

}  // namespace keld::assembly
