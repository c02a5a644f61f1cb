#pragma once

// Geometric stiffness (stress stiffening) of the members at a displaced
// state: per member a 14 × 14 matrix from its axial force in that state, in
// local axes, turned to global axes consistently with the member's end
// releases, and the global sparse matrix assembled from them.
//
// Two families of callers: the second-order path (`eigen_analysis` false:
// the formulation option decides between the consistent and the simplified
// beam matrix, and the P-delta suppressed axes are removed) and the eigen
// analyses (`eigen_analysis` true: always the consistent beam matrix,
// nothing suppressed).
//
// Axial forces below max(0.5 × axial_slack, 1e-6) give no geometric
// stiffness. Each member's matrix is its member element's
// (functions/elements/member_element.h); these are the forms the analyses
// name.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/member_dofs.h"
#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::assembly {

// The local geometric stiffness of the second-order internal forces: none
// for a Rigid member and below the force cut-off; the truss matrix for
// Truss, Tension and Compression members; for Normal and Cable members the
// simplified beam matrix under `pdelta_formulation` Simplified, else the
// consistent one with the section's `wagner_coeff`. N is the linear axial
// force of the element displacement in the undeformed geometry, in series
// with axial end springs (release modes at `hinge_forces`, when not empty,
// and `hinge_state`), plus pretension for ties and struts. None for a
// member other than Rigid without a section id.
[[nodiscard]] std::optional<dofs::Matrix14> tl_kg_local(const KELD& model, const Member& member,
                                                        const dof_layout::AssemblyContext& context,
                                                        const Eigen::Ref<const Eigen::VectorXd>& u,
                                                        const hinge_and_release_operations::HingeForceMap& hinge_forces,
                                                        const HingeSecantState& hinge_state);

// A local geometric stiffness in global axes (undeformed geometry), with
// the member's release modes (curve hinges at `hinge_forces` when given, and
// `hinge_state`) and release frames: a member that is not Normal is turned
// with every DOF held; a Normal member without hinges with its modes; a
// Normal member with a hinge as condense(K + Kg) − condense(K), axial
// springs taken as held, so that Kg is consistent with the condensation of
// its releases. Errors of the condensation come back unchanged.
[[nodiscard]] std::expected<dofs::Matrix14, std::string> kg_global_hinge_consistent_with_forces(
    const Member& member, const dof_layout::AssemblyContext& context, const dofs::Matrix14& kg_local,
    const hinge_and_release_operations::HingeForceMap* hinge_forces, const HingeSecantState& hinge_state);

// Zeroes, in a global element matrix, the rows and columns of the global
// translations named by `pdelta_suppress_axes` ("X", "Y", "Z" in any case;
// other texts ignored).
void suppress_kg_axes(const KELD& model, dofs::Matrix14& kg);


// One member's geometric stiffness in global axes.
struct ElementKg {
  dof_layout::MemberDofs dofs;
  std::optional<double> axial_force;  // none for cables
  dofs::Matrix14 kg;
};

// One entry per member of the model, in member order: none for a member
// without geometric stiffness (Rigid without stand-in, disengaged tie or
// strut, force below the cut-off, cable without section data); a Rigid
// member's stand-in (RigidMember strategy) carries its whole end force over
// its length, as an eliminated link does. Beam and truss members through
// kg_global_hinge_consistent_with_forces (then suppressed on the
// second-order path); cables get their catenary tangent minus the elastic
// reference tangent on the translations, their self weight scaled by
// `self_weight_factor`. The offset arms carry the members' end forces, K u
// less `span_forces` (the span loads of the state's load, at its factor;
// none: K u alone). Members are evaluated in parallel
// on the shared pool; one error text (the first that reached the slot) and
// no records when any member fails. `stand_ins`: the solve's stand-ins
// (null: each built where it is needed).
[[nodiscard]] std::expected<std::vector<std::optional<ElementKg>>, std::string> element_kg_matrices_ctx(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hinge_and_release_operations::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces = {}, const StandInTable* stand_ins = nullptr);

// The records above added into the global n × n matrix (n = number of DOFs
// of the layout), in member order.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string>
assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, bool eigen_analysis, const hinge_and_release_operations::HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces = {}, const StandInTable* stand_ins = nullptr);

}  // namespace keld::assembly
