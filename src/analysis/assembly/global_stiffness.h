#pragma once
// The global stiffness of the whole structure and the operator every static
// solve factorises.
//
// K is the sum of the member element matrices (14 × 14 in global axes,
// paired with the member's DOF map), the springs of scissor-hinge releases
// and the plate element matrices (paired with their nodes' DOFs). The
// operator adds the geometric stiffness of a displaced state, when one is
// given, and the support springs.
//
// One entry point, `assemble_stiffness`, builds every form from a request;
// the other functions are the request forms the solvers name. Each takes the
// document read-only and returns the matrix or an error text that callers
// pass on unchanged; no partial matrix is ever returned. The first thing an
// assembly does is the node-id check, so no index is ever derived from an
// unknown node id.
//
// The element rule by member type:
//   Normal        beam stiffness, condensed for releases, to global axes,
//                 moved to the nodes through the end offsets
//   Truss         truss stiffness plus grounded hinge springs
//   Tension,      as Truss; an inactive member keeps 1e-10 of it
//   Compression
//   Rigid         the stiff beam stand-in under `RigidMember`; nothing under
//                 `LinearMpc` (rigid links are eliminated from the system)
//   Cable         the reference axial tangent on the translations, with a
//                 1e-10 regularisation on the other diagonal entries
// A Truss, Tension, Compression or Cable member whose stiffness cannot be
// built fails the assembly rather than leaving its nodes without it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>

#include <Eigen/Core>

#include "analysis/assembly/element_assembly.h"
#include "base/hashing.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/dofs/element_dofs.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::assembly {

// A displacement state (all `number_of_dofs` entries), or none.
using OptionalDisplacement = std::optional<Eigen::Ref<const Eigen::VectorXd>>;

// What to assemble. The default is the elastic stiffness K with every member
// engaged, curve hinges at their initial mode, and no supports.
struct StiffnessRequest {
  // Engagement of Tension and Compression members; null: all engaged.
  const ActiveMap* active = nullptr;
  // The members' current hinge forces, which set the modes of curve hinges
  // (read with `hinge_state`); null: curve hinges at their initial mode and
  // no hinge state read.
  const hinge_and_release_operations::HingeForceMap* hinge_forces = nullptr;
  // The hinge secant state read with `hinge_forces`, required with them (a
  // request with forces and no state is a caller error: std::logic_error),
  // and by the geometric stiffness, which takes no hinge forces; null there:
  // every hinge at its empty memory.
  const HingeSecantState* hinge_state = nullptr;
  // Adds the geometric stiffness of the members at this displacement state,
  // the self weight of cables scaled by `self_weight_factor`.
  OptionalDisplacement displacement;
  double self_weight_factor = 1.0;
  // The span loads of that state at its load factor, which the members'
  // offset arms carry with K u; none: K u alone.
  load_assembler::ScaledSpanForces span_forces;
  // Adds the support springs (the operator), driven by `support_forces`
  // when given, with the one-way components in `released` lifted off
  // (required with the springs: std::logic_error without).
  bool support_springs = false;
  const support_utils::SupportReactionMap* support_forces = nullptr;
  const support_utils::ReleasedDofs* released = nullptr;
  // The solve's stand-ins of the model's Rigid members; null: each built
  // where it is needed.
  const StandInTable* stand_ins = nullptr;
  // Stores whole the blocks the members' geometric stiffness may reach
  // (MemberElement::geometric_blocks): the elastic stiffness of a P-delta
  // tangent, which then keeps one pattern at every state.
  bool geometric_pattern = false;
};

// The sparse n × n matrix the request asks for (n = number of DOFs of the
// layout). Members are evaluated in parallel on the shared pool; their
// triplets are added in member order, so the matrix never depends on
// scheduling.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_stiffness(const KELD& model,
                                                                                const StiffnessRequest& request);

// The element matrix of one member in global axes: nothing when the member
// adds no stiffness (a rigid link under `LinearMpc`), or the error that ends
// the assembly. Reads the request's engagement and hinge fields.
[[nodiscard]] std::expected<std::optional<dofs::Matrix14>, std::string> member_element_stiffness(
    const KELD& model, const Member& member, const dof_layout::AssemblyContext& context,
    const StiffnessRequest& request);

// K with no hinge forces.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse(
    const KELD& model, const ActiveMap& active);

// K with the given hinge forces and hinge state.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string>
assemble_global_stiffness_matrix_sparse_with_hinge_forces(
    const KELD& model, const ActiveMap& active, const hinge_and_release_operations::HingeForceMap& hinge_forces,
    const HingeSecantState& hinge_state);

// The operator: K (with the given hinge forces and state when the map is not
// empty, else with none), plus the geometric stiffness at `displacement`
// when one is given (with `hinge_state`), plus the support springs driven by
// `support_forces`, the one-way components in `released` lifted off.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string>
build_operator_with_supports_sparse_with_forces_and_hinges(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement,
    const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released);

// The operator with no support forces and no hinge forces; the geometric
// stiffness at `displacement`, when given, with every hinge at its empty
// memory.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_internal(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement,
    const support_utils::ReleasedDofs& released);

// The geometric stiffness of the members at displacement u, the term the
// operator adds for a displaced state: the second-order form (the
// formulation option decides the beam matrix, the P-delta suppressed axes
// removed), no hinge forces, the hinge secant state given, the self
// weight of cables scaled by `self_weight_factor`, and the offset arms
// carrying K u less `span_forces`; the stand-ins from `stand_ins` when
// given.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse(
    const KELD& model, const dof_layout::AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active, const HingeSecantState& hinge_state, double self_weight_factor,
    const load_assembler::ScaledSpanForces& span_forces = {}, const StandInTable* stand_ins = nullptr);

}  // namespace keld::assembly
