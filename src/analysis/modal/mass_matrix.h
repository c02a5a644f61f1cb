#pragma once
// The global mass matrix of the eigen analyses: member masses (consistent
// or lumped), nodal masses and the masses of plate elements lumped to their
// corners, over all global DOFs.
//
// Member translational mass per length is `weight` / g when the member has a
// weight, else density × area of its section; its torsional mass moment per
// length density × (I_y + I_z). Rigid and Cable members carry no mass here.
// Plates add translational mass only; nodal masses add to their node's
// diagonal without coupling; warping DOFs get nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/member_dofs.h"
#include "functions/dofs/element_dofs.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/results/solver_messages.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::modal {

// One member's mass in global axes with its DOF map; none for a member
// without mass (Rigid, Cable, no weight and no section data).
struct MemberMass {
  dof_layout::MemberDofs dofs;
  dofs::Matrix14 mass;
};
[[nodiscard]] std::optional<MemberMass> member_mass_matrix_global(const KELD& model, const Member& member,
                                                                  const dof_layout::AssemblyContext& context,
                                                                  MassFormulation formulation);

// The n × n matrix (n = number of DOFs of the layout), members in parallel
// on the shared pool and assembled in member order. Errors: those of the
// node-id validation, unchanged.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_global_mass_matrix_sparse(
    const KELD& model, MassFormulation formulation);

// Whether the assembly adds a nodal mass at `node` in a model whose largest
// node id is `largest_node_id`: only when the node lies in 1 … that id, where
// the assembly's node-id check has found every id present. A mass at any
// other node adds nothing.
[[nodiscard]] constexpr bool nodal_mass_assembled(std::uint32_t node, std::uint32_t largest_node_id) {
  return node != 0 && node <= largest_node_id;
}

// The warnings "nodal_mass_skipped" of `analysis` ("Modal analysis",
// "Seismic analysis"), one for each nodal mass the assembly leaves out, in
// list order, naming its node.
[[nodiscard]] std::vector<SolverMessage> skipped_nodal_mass_warnings(const KELD& model, std::string_view analysis);

}  // namespace keld::modal
