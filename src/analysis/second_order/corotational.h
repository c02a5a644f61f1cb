#pragma once

// The corotational correction of a second-order solve: after the
// Total-Lagrangian P-delta load steps, the same load is solved again with
// every member evaluated in a frame that rides with its chord, so that
// rigid-body rotations of any size drop out and only the natural
// deformations produce forces.
//
// The correction starts from zero displacement with its own load increments
// (max(N, 10), doubled for each of at most four attempts), a Newton
// iteration on the plain Euclidean residual, and a backtracking line search
// from the second attempt on. It either converges (its displacement replaces
// the Total-Lagrangian one) or not (the caller keeps its own state).
//
// Element loops run sequentially in member order, so sums never depend on
// scheduling. Nothing here changes the document.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/second_order/internal_forces.h"
#include "analysis/second_order/newton_iteration.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::second_order {

// Whether a solve of this document runs the correction: no Cable member,
// and `nonlinear_method` Corotational given, or absent with no member
// hinges and no scissor hinges.
[[nodiscard]] bool corotational_correction_runs(const KELD& model);

// N = k_a × series factor × e, k_a = E·A/L0 (L0 between the undeformed work
// points); 0 for a member without section or material data or with an
// axially free end.
[[nodiscard]] double corotational_axial_force(const Member& member, const dof_layout::AssemblyContext& context,
                                              const hinge_and_release_operations::EndModes& modes, double elongation);

// The member's stiffness in member axes and whether it is treated as a beam
// (Normal, Cable, Rigid's stand-in) or a bar (Truss, Tension, Compression);
// none when it cannot be built; the rigid stand-in's error text.
[[nodiscard]] std::expected<std::optional<std::pair<dofs::Matrix14, bool>>, std::string>
corotational_element_stiffness(const KELD& model, const Member& member, const dof_layout::AssemblyContext& context);

// f_int at u in the corotational formulation (disengaged ties and struts and
// Rigid members under LinearMpc left out), plus the scissor-hinge release
// springs and the support springs at `support_forces` (the one-way
// components in `released` lifted off). The offset arms turn carrying the
// span loads in `span_forces` (the increment's share) with the rest of
// their members' end forces. `stand_ins` (here and below): the solve's
// stand-ins; null: each built where it is needed.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> assemble_corotational_internal_forces_ctx(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, const load_assembler::ScaledSpanForces& span_forces = {},
    const assembly::StandInTable* stand_ins = nullptr);

// The consistent tangent at u of the same formulation (n × n, both
// triangles stored). A condensation error e comes back as "{e} [member {}]".
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_corotational_tangent_stiffness_sparse_ctx(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, const load_assembler::ScaledSpanForces& span_forces = {},
    const assembly::StandInTable* stand_ins = nullptr);

// The fixed-end forces of the selection's span loads resolved on the
// current member axes at u (global axes, factored for a combination).
[[nodiscard]] Eigen::VectorXd span_load_vector(const KELD& model, const dof_layout::AssemblyContext& context,
                                               const LoadSelector& selector,
                                               const Eigen::Ref<const Eigen::VectorXd>& u,
                                               const hinge_and_release_operations::HingeForceMap& hinge_forces,
                                               const HingeSecantState& hinge_state);

// Whether the support stiffness-curve secants at the reactions read off the
// internal force vector `f_int` of state `u` equal (within `tolerance`,
// relative) those at `recorded`; when not, `recorded` takes the new
// reactions. Errors of the spring collection come back unchanged.
[[nodiscard]] std::expected<bool, std::string> support_springs_settled(const KELD& model,
                                                                       const Eigen::VectorXd& f_int,
                                                                       const Eigen::VectorXd& u,
                                                                       support_utils::SupportReactionMap& recorded,
                                                                       const support_utils::ReleasedDofs& released,
                                                                       double tolerance);

// What the correction is given by the second-order solve.
struct CorotationalInputs {
  const Eigen::VectorXd* f = nullptr;  // reference load at load factor 1
  LoadSelector selector;
  // The span loads of the members with end offsets at factor 1; null: none.
  const load_assembler::MemberSpanForces* span_forces = nullptr;
  const assembly::ActiveMap* active = nullptr;
  const hinge_and_release_operations::HingeForceMap* hinge_forces = nullptr;
  const HingeSecantState* hinge_state = nullptr;
  // The one-way support components lifted off.
  const support_utils::ReleasedDofs* released = nullptr;
  // Exactly one of: the held DOFs (ascending), or the rigid elimination.
  std::optional<std::span<const std::uint64_t>> constrained;
  const rigid_graph::RigidElimination* elimination = nullptr;
  unsigned base_steps = 20;        // the solve's base number of load steps
  double tolerance_eff = 1e-6;     // max(tolerance, 1e-6)
  bool has_distributed_loads = false;
  bool has_support_curves = false;
  // Curve hinges follow their curves at every state of the correction, read
  // from the natural deformations (settle_hinges_at).
  bool has_hinge_curves = false;
  // The solve's stand-ins; null: each built where it is needed.
  const assembly::StandInTable* stand_ins = nullptr;
};

struct CorotationalOutcome {
  // Every increment ended, at the tolerance or at the residual floor: the
  // state replaces the Total-Lagrangian one.
  bool converged = false;
  Eigen::VectorXd u;  // the corotational displacement when converged
  // The increment that ended at the residual floor when no later one met
  // the tolerance: the state stands out of equilibrium by its ratio.
  std::optional<FloorRecord> floor;
  std::uint32_t iterations = 0;  // every iteration of every attempt
  double last_ratio = 0.0;       // the ratio of the last iteration
  // The support reactions that select the curve secants at `u`.
  support_utils::SupportReactionMap support_forces;
  // The curve hinges' forces and secants at `u`.
  hinge_and_release_operations::HingeForceMap hinge_forces;
  HingeSecantState hinge_state;
};

// Runs the correction. Errors of the element operations, the constraints
// and the settle check end the solve; a failed linear solve or four failed
// attempts are an unconverged outcome, not an error.
[[nodiscard]] std::expected<CorotationalOutcome, std::string> run_corotational_correction(
    const KELD& model, const dof_layout::AssemblyContext& context, const CorotationalInputs& inputs);

}  // namespace keld::second_order
