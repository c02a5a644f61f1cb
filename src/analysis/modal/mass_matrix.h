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

#include <expected>
#include <optional>
#include <string>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/member_dofs.h"
#include "functions/dofs/element_dofs.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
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

}  // namespace keld::modal
