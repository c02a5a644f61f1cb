#pragma once

// The state-dependent vectors of the Total-Lagrangian P-delta formulation:
// member end forces and the global internal force vector f_int(u), and the
// external loads at a displaced state.
//
// Every member is evaluated in its undeformed geometry; the effect of its
// axial force on transverse equilibrium is the geometric stiffness of
// assembly/geometric_stiffness.h built from the axial force of u. The
// residual of a second-order iteration is f_int(u) − λ F.
//
// Vectors have one entry per DOF of the document's layout. Nothing here
// keeps state or changes the document.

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
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::second_order {

// The loads meant: a load case (ResultType::load_case(id)) or a load
// combination (ResultType::load_combination(id)).
using LoadSelector = ResultType;

// One member's end forces in global axes at a state.
struct ElementInternalForce {
  dof_layout::MemberDofs dofs;
  dofs::Vector14 forces = dofs::Vector14::Zero();  // K u_e (+ Kg u_e), or the cable's end forces
  double abs_sum = 0.0;                            // Σ |K_ij u_e,j| over the elastic matrix only
};

// The end forces of `member` at u: the elastic matrix by member type (Normal
// with its releases at `hinge_forces` when not empty; Truss, Tension and
// Compression the truss matrix with grounded hinge springs, a disengaged tie
// or strut 1e-10 of it; Rigid its stand-in under RigidMember and nothing
// under LinearMpc), plus, with `include_geometric`, Kg u_e of
// tl_kg_local turned hinge-consistently and suppressed; a Cable its
// catenary end forces only, its self weight scaled by `self_weight_factor`.
// Errors: "Member {} failed to build local
// stiffness.", "Member {} (Truss) failed.", and those of the condensation
// and the rigid stand-in, unchanged.
[[nodiscard]] std::expected<ElementInternalForce, std::string> element_internal_force(
    const KELD& model, const dof_layout::AssemblyContext& context, const Member& member,
    const Eigen::Ref<const Eigen::VectorXd>& u, const assembly::ActiveMap& active, bool include_geometric,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    double self_weight_factor, const assembly::StandInTable* stand_ins = nullptr);

// f_int(u): every member's end forces (members in parallel on the shared
// pool, scattered in member order so the sum never depends on scheduling),
// the scissor-hinge release springs, and the support springs k·u with the
// curve springs at `support_forces` and the one-way components in
// `released` lifted off. The offset arms of the geometric terms carry
// the members' K u less `span_forces` (the span loads at the state's load
// factor). One error text, no partial vector. `stand_ins` (both
// functions): the solve's stand-ins; null: each built where it is needed.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> compute_internal_force_vector_with_forces_and_hinges_ctx(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, bool include_geometric, const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces = {}, const assembly::StandInTable* stand_ins = nullptr);

// The members (model order) that carry distributed loads of the selected
// case or combination, have a start or end hinge and are not axial-only.
[[nodiscard]] std::vector<const Member*> hinged_span_loaded_members(const KELD& model, const LoadSelector& selector);

// The load vector of the selection at state u: the span loads of the
// members above condensed at their releases with their current local
// geometric stiffness added; pretension included. None when the
// combination does not exist.
[[nodiscard]] std::optional<Eigen::VectorXd> load_vector_at_state(
    const KELD& model, const LoadSelector& selector, const Eigen::Ref<const Eigen::VectorXd>& u,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state);

}  // namespace keld::second_order
