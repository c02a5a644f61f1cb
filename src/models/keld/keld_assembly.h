#pragma once
// The global stiffness of the whole structure and the operator every static
// solve factorises.
//
// K is the sum of the member element matrices (14 × 14 in global axes,
// paired with the member's DOF map), the springs of scissor-hinge releases
// and, for models with plate elements, the plate element matrices. The
// operator adds the geometric stiffness of a displaced state, when one is
// given, and the support springs.
//
// Every function takes the document read-only and returns the matrix or an
// error text that callers pass on unchanged; no partial matrix is ever
// returned. The first thing each assembly does is the node-id check, so no
// index is ever derived from an unknown node id.
//
// The element rule by member type (the same in the sparse and dense paths):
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

#include "functions/dof_layout/assembly_context.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld {

// Member id -> engaged, for Tension and Compression members. A member that
// is not in the map counts as engaged.
using ActiveMap = std::unordered_map<std::uint32_t, bool, SeededHash<std::uint32_t>>;

// A displacement state (all `number_of_dofs` entries), or none.
using OptionalDisplacement = std::optional<Eigen::Ref<const Eigen::VectorXd>>;

// The factor an inactive tension- or compression-only member keeps of its
// stiffness: small enough to carry nothing, large enough to keep its nodes
// from becoming singular when nothing else holds them.
inline constexpr double kInactiveStiffnessFactor = 1e-10;

// The element matrix of one member in global axes: nothing when the member
// adds no stiffness (a rigid link under `LinearMpc`), or the error that ends
// the assembly. `hinge_forces` null: curve hinges at their initial mode and
// the hinge state unused.
[[nodiscard]] std::expected<std::optional<Matrix14>, std::string> member_element_stiffness(
    const KELD& model, const Member& member, const AssemblyContext& context, const ActiveMap& active,
    const HingeForceMap* hinge_forces, const HingeSecantState& hinge_state);

// The sparse n × n stiffness (n = number of DOFs of the layout). Members are
// evaluated in parallel on the shared pool; their triplets are added in
// member order, so the matrix never depends on scheduling. A model with
// plate elements goes through the dense path and is then compressed.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse_impl(
    const KELD& model, const ActiveMap& active, const HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state);

// The same as a dense n × n matrix, sequentially in model order. Costs n²
// storage: for plate models and for reaction recovery.
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> assemble_global_stiffness_matrix_impl(
    const KELD& model, const ActiveMap& active, const HingeForceMap* hinge_forces,
    const HingeSecantState& hinge_state);

// The sparse entry with no hinge forces.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_global_stiffness_matrix_sparse(
    const KELD& model, const ActiveMap& active);

// The sparse entry with the given hinge forces and hinge state.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string>
assemble_global_stiffness_matrix_sparse_with_hinge_forces(const KELD& model, const ActiveMap& active,
                                                          const HingeForceMap& hinge_forces,
                                                          const HingeSecantState& hinge_state);

// K (with the given hinge forces and state when the map is not empty, else
// with none and the model's own state), plus the geometric stiffness at
// `displacement` when one is given, plus the support springs driven by
// `support_forces`.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string>
build_operator_with_supports_sparse_with_forces_and_hinges(const KELD& model, const ActiveMap& active,
                                                           const OptionalDisplacement& displacement,
                                                           const support_utils::SupportReactionMap& support_forces,
                                                           const HingeForceMap& hinge_forces,
                                                           const HingeSecantState& hinge_state);

// The operator with no support forces, no hinge forces and the model's own
// hinge state.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> build_operator_with_supports_sparse_internal(
    const KELD& model, const ActiveMap& active, const OptionalDisplacement& displacement);

// The geometric stiffness of the members at displacement u, the term the
// operator adds for a displaced state. It is formed by the second-order
// analysis, which this version of the engine does not have yet: the call
// reports that as its error text.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_geometric_stiffness_matrix_sparse(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const ActiveMap& active);

// Dense helpers.
// K += the member's element matrix through its DOF map.
void assemble_element_into_global(Eigen::Ref<Eigen::MatrixXd> k, const MemberDofs& dofs, const Matrix14& ke);
// K += a plate element matrix (seven DOFs per plate node, node-major). Plate
// DOFs are always the nodes' own seven DOFs.
void assemble_plate_into_global(Eigen::Ref<Eigen::MatrixXd> k, const PlateElement& plate,
                                const Eigen::Ref<const Eigen::MatrixXd>& ke);

// Poisson's ratio of a material from E and G: E / (2G) - 1, or "Material {}
// has zero shear modulus." when |G| <= 1e-9.
[[nodiscard]] std::expected<double, std::string> plate_poisson_ratio(const Material& material);

}  // namespace keld
