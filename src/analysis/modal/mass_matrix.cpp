/*
 * Sums the masses of members, nodes and plates into one sparse matrix over the model's DOFs, and
 * reports the nodal masses that were left out. The global assembly validates the node ids first,
 * then feeds a single SparseAssembler with the members, the nodal masses and the plates in that
 * order, and converts it at the end. member_mass_matrix_global gives one member's matrix from the
 * same element code, options and gravity, so it matches what the global matrix received for that
 * member.
 */
#include "analysis/modal/mass_matrix.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/shell_element.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::modal {

namespace {

// Standard gravity, used when the model's gravity factor is (near) zero, so
// that a member's weight still gives it a mass.
constexpr double kStandardGravity = 9.81;

// The result is above zero for any gravity factor: -9.81 gives 9.81, and 0 or NaN fails the
// comparison and gives the standard value. The mass taken from a member's weight relies on this,
// as it divides by g.
[[nodiscard]] double gravity_magnitude(const KELD& model) {
  const double g = std::abs(model.analysis.options.gravity_factor);
  return g > 1e-12 ? g : kStandardGravity;
}

// The same mass goes on the three translations, the first three of the node's seven DOFs. The node
// id must be at least 1; the caller has checked this through nodal_mass_assembled.
void add_translations(sparse::SparseAssembler& assembler, std::uint32_t node_id, double mass) {
  const std::uint64_t b = dof_layout::node_dof_start(node_id);
  for (std::size_t c = 0; c < 3; ++c) assembler.add(b + c, b + c, mass);
}

}  // namespace

// Element data is set up anew on each call, which suits single members; the global assembly below
// sets it up once for the whole list.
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
  // This must come first: the DOF layout and the range test on nodal masses both rely on the ids
  // having been checked.
  if (std::expected<void, std::string> valid = assembly::validate_node_ids(model); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const std::size_t n = context.layout->number_of_dofs();

  const std::vector<Member>& members = model.model.members;
  // 196 is 14 × 14, the entries of one full member matrix. It sizes the reservation only; nodal
  // and plate masses are added on top.
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, 196 * members.size());
  const assembly::MemberElements member_elements(model, context, assembly::member_stiffness_options(model));
  const double gravity = gravity_magnitude(model);
  std::expected<void, std::string> added = assembly::assemble_element_matrices(
      members, [&](const Member& m) { return member_elements.element(m); },
      [&](const elements::MemberElement& e) -> std::expected<std::optional<dofs::Matrix14>, std::string> {
        // An empty optional is passed on for a member without mass; it is not an error.
        return e.mass(formulation, gravity);
      },
      assembler);
  if (!added) return std::unexpected(std::move(added.error()));

  const std::uint32_t max_id = max_existing_node_id(model.model);
  for (const NodalMass& nodal : model.model.nodal_masses) {
    if (!nodal_mass_assembled(nodal.node, max_id)) continue;
    const std::uint64_t b = dof_layout::node_dof_start(nodal.node);
    if (nodal.mass != 0.0) add_translations(assembler, nodal.node, nodal.mass);
    const std::optional<double> inertias[3] = {nodal.inertia_x, nodal.inertia_y, nodal.inertia_z};
    for (std::size_t c = 0; c < 3; ++c) {
      // DOFs 3 to 5 of the node are its rotations about x, y and z. An inertia that is absent or
      // zero adds no entry, so no explicit zero is handed to the assembler.
      if (inertias[c] && *inertias[c] != 0.0) assembler.add(b + 3 + c, b + 3 + c, *inertias[c]);
    }
  }

  // Plates take no formulation argument: their mass is lumped whether the members' mass is
  // consistent or lumped.
  added = assembly::assemble_element_matrices(
      model.model.plate_elements, [&](const PlateElement& p) { return elements::ShellElement(p, context); },
      [](const elements::ShellElement& e) -> std::expected<std::optional<elements::ShellElement::Matrix>, std::string> {
        return e.mass();
      },
      assembler);
  if (!added) return std::unexpected(std::move(added.error()));
  return assembler.to_csc();
}

std::vector<SolverMessage> skipped_nodal_mass_warnings(const KELD& model, std::string_view analysis) {
  std::vector<SolverMessage> warnings;
  const std::uint32_t max_id = max_existing_node_id(model.model);
  const std::vector<NodalMass>& masses = model.model.nodal_masses;
  for (std::size_t i = 0; i < masses.size(); ++i) {
    // This is the same test the assembly uses, so a mass is either in the matrix or in the
    // warnings. Change the rule in nodal_mass_assembled, not here.
    if (nodal_mass_assembled(masses[i].node, max_id)) continue;
    // The index i in the message is the zero-based position in the list, which tells apart several
    // masses at the same node.
    warnings.push_back(SolverMessage{std::string(kNodalMassSkippedCode),
                                     fmt::format(kNodalMassSkippedText, analysis, masses[i].node, i)});
  }
  return warnings;
}

}  // namespace keld::modal
