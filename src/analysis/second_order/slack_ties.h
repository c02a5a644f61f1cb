#pragma once
// Whether ties and struts that carry nothing hold the structure that the
// tangent alone says is unstable.
//
// A Tension or Compression member that is slack at the solved state adds
// nothing to the tangent; under gravity alone a pin-jointed frame braced by
// tension-only diagonals then has no sway stiffness at all, although any
// sway stretches a diagonal, which engages and holds it. The structure is
// stable when every direction of non-positive curvature of the tangent,
// taken either way, engages enough of the slack members to make the energy
// positive.
//
// Those directions lie in the span of K_all⁻¹ B, where B holds one column
// per slack member (√(EA/L) times its axial direction at its two nodes) and
// K_all = K + B Bᵀ is the tangent with every slack member engaged: a
// direction K-orthogonal to that span leaves the members' elongations alone
// and costs energy. So one factorisation of K_all, r solves (r slack
// members) and r × r eigenproblems in G = Bᵀ K_all⁻¹ B decide. A direction
// v = K_all⁻¹ B c has the energy cᵀ G c − Σ_{t slack at v} ((G c)_t)², the
// members it stretches (a tie) or shortens (a strut) engaged. Starting from
// each eigenvector of G with eigenvalue γ ≥ 1 (curvature γ(1 − γ) ≤ 0 of K
// alone), either way, the members it leaves slack are lifted off and the
// softest direction of what remains is found; when that direction leaves
// the same members slack, its energy decides; when it engages others, the
// search goes on from it, like the engagement iteration of the solve. A
// search that does not settle counts as unstable.
//
// The judgement costs nothing when no member is slack.

#include <cstdint>
#include <span>

#include <Eigen/Core>

#include "analysis/assembly/element_assembly.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::second_order {

// `tangent` (n × n, the slack members left out, as `active` says) with the
// DOFs `constrained` held; `u` the solved displacement. With `reduction` C
// the tangent is the reduced one of the rigid-link elimination, Cᵀ K C
// with its supports, `constrained` lists reduced variables and each
// member's column of B is taken as Cᵀ b. False also when the tangent with
// every slack member engaged is not positive definite, or when no slack
// member exists.
[[nodiscard]] bool slack_members_hold_every_sway(const KELD& model, const dof_layout::AssemblyContext& context,
                                                 const sparse::SparseMatrix& tangent,
                                                 std::span<const std::uint64_t> constrained,
                                                 const assembly::ActiveMap& active, const Eigen::VectorXd& u,
                                                 const rigid_graph::RigidTransform* reduction = nullptr);

}  // namespace keld::second_order
