/*
 * Builds the structure's sparse stiffness matrix in layers from one request. The elastic part sums
 * members, release springs and plates in a single assembler; the geometric stiffness at a
 * displacement and the support springs are then added when the request asks for them. A layer that
 * fails returns its error text in place of a matrix, while an inconsistent request throws. The
 * other functions mostly fill in a request for their callers; the single-member one goes straight
 * to the member element, and the geometric one forwards to the hinge-aware assembly.
 */
#include "analysis/assembly/global_stiffness.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "base/lookup.h"
#include "functions/elements/shell_element.h"

namespace keld::assembly {

namespace hro = hinge_and_release_operations;

namespace {

using dof_layout::AssemblyContext;
using dof_layout::DofLayout;
using ElementResult = std::expected<std::optional<dofs::Matrix14>, std::string>;

// The element state of a request; forces without the state they were
// reached with are a caller error.
ElementStateInputs state_inputs(const StiffnessRequest& request) {
  // Only this direction is checked. A state without forces is accepted, because the geometric
  // stiffness reads the state on its own.
  if (request.hinge_forces != nullptr && request.hinge_state == nullptr) {
    throw std::logic_error("A stiffness request with hinge forces needs the hinge state they were reached with.");
  }
  // The request's `span_forces` are left out here; they go to the geometric stiffness alone.
  return {.active = request.active, .hinge_forces = request.hinge_forces, .hinge_state = request.hinge_state};
}

// The elastic stiffness K of the request's state: members, release springs,
// plates; with the request's geometric_pattern, the members store whole the
// blocks their geometric stiffness may reach, so that K + Kg has K's
// pattern at every state.
std::expected<sparse::SparseMatrix, std::string> assemble_elastic(const KELD& model, const AssemblyContext& context,
                                                                  const StiffnessRequest& request) {
  const DofLayout& layout = *context.layout;
  const std::vector<Member>& members = model.model.members;
  const std::vector<PlateElement>& plates = model.model.plate_elements;
  // Room for full matrices, 14 × 14 = 196 entries per member and 784 per plate: 10 members and 5
  // plates give 1960 + 3920 = 5880.
  sparse::SparseAssembler assembler =
      sparse::SparseAssembler::with_capacity(layout.number_of_dofs(), 196 * members.size() + 784 * plates.size());

  // Options without the cable self weight are enough, since neither a geometric stiffness nor an
  // internal force is evaluated from these elements.
  const MemberElements member_elements(model, context, member_stiffness_options(model), request.stand_ins);
  const ElementStateInputs inputs = state_inputs(request);
  std::expected<void, std::string> added = assemble_element_matrices(
      members, [&](const Member& m) { return member_elements.element(m); },
      [&](const elements::MemberElement& e) {
        return member_elements.elastic_stiffness(e.member(), member_state(e.member(), inputs));
      },
      assembler, request.geometric_pattern);
  if (!added) return std::unexpected(std::move(added.error()));
  // These entries already name global rows and columns, so they are added without a DOF map.
  for (const dof_layout::StiffnessTriplet& t : layout.spring_entries()) assembler.add(t.row, t.col, t.value);
  // Plates leave `geometric_blocks` at false, as the geometric stiffness added to K comes from
  // members only.
  added = assemble_element_matrices(
      plates, [&](const PlateElement& p) { return elements::ShellElement(p, context); },
      [](const elements::ShellElement& e) { return e.elastic_stiffness(); }, assembler);
  if (!added) return std::unexpected(std::move(added.error()));
  return assembler.to_csc();
}

}  // namespace

ElementResult member_element_stiffness(const KELD& model, const Member& member, const AssemblyContext& context,
                                       const StiffnessRequest& request) {
  return MemberElements(model, context, member_stiffness_options(model)).elastic_stiffness(member, member_state(member, state_inputs(request)));
}

std::expected<sparse::SparseMatrix, std::string> assemble_stiffness(const KELD& model,
                                                                   const StiffnessRequest& request) {
  // The node-id check before any index is derived from a node id.
  if (auto valid = validate_node_ids(model); !valid) return std::unexpected(std::move(valid.error()));
  const AssemblyContext context = assembly_context(model);
  std::expected<sparse::SparseMatrix, std::string> k = assemble_elastic(model, context, request);
  if (!k) return k;

  if (request.displacement) {
    // These two replace null request fields: an empty map counts every member as engaged, and an
    // empty state remembers nothing. As named locals they outlive the call that takes them by
    // reference.
    const ActiveMap all_engaged;
    const HingeSecantState empty_memory;
    // The request's hinge forces are not passed on: they have shaped K above, while this term
    // takes the hinge state alone.
    std::expected<sparse::SparseMatrix, std::string> kg = assemble_geometric_stiffness_matrix_sparse(
        model, context, *request.displacement, request.active != nullptr ? *request.active : all_engaged,
        request.hinge_state != nullptr ? *request.hinge_state : empty_memory, request.self_weight_factor,
        request.span_forces, request.stand_ins);
    if (!kg) return kg;
    *k = sparse::sparse_add(*k, *kg);
  }

  if (request.support_springs) {
    // A caller with nothing lifted off still has to pass an empty collection, not null.
    if (request.released == nullptr) {
      throw std::logic_error("A stiffness request with support springs needs the released one-way components.");
    }
    std::expected<std::vector<support_utils::SpringEntry>, std::string> springs =
        support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports,
                                                                  request.support_forces, *request.released);
    if (!springs) return std::unexpected(std::move(springs.error()));
    // Each spring acts on a single DOF, so only diagonal entries change; without springs the
    // matrix goes back as it is.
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
    const HingeSecantState& hinge_state, const support_utils::ReleasedDofs& released) {
  // An empty hinge-force map means no forces known: curve hinges at their
  // initial mode, whatever state is passed.
  const bool forces = !hinge_forces.empty();
  // `hinge_state` is handed on even when the forces are null, because the geometric stiffness at
  // `displacement` reads it. The self-weight factor stays at its default of 1.0, and no span
  // forces are given.
  return assemble_stiffness(model, {.active = &active,
                                    .hinge_forces = forces ? &hinge_forces : nullptr,
                                    .hinge_state = &hinge_state,
                                    .displacement = displacement,
                                    .support_springs = true,
                                    .support_forces = &support_forces,
                                    .released = &released});
}

std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_internal(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement,
    const support_utils::ReleasedDofs& released) {
  // Leaving `hinge_state` null is valid because no hinge forces are given; with a displacement,
  // assemble_stiffness puts an empty state in its place.
  return assemble_stiffness(
      model, {.active = &active, .displacement = displacement, .support_springs = true, .released = &released});
}

std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces, const StandInTable* stand_ins) {
  // `false` selects the second-order form rather than the eigen one, and `nullptr` says that no
  // hinge forces are known.
  return assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(model, context, u, active, false, nullptr,
                                                                    hinge_state, self_weight_factor, span_forces,
                                                                    stand_ins);
}

}  // namespace keld::assembly
