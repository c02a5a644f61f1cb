#pragma once
// Supports on the reduced system of the rigid-link elimination (u = C u_r,
// K_r = Cᵀ K C, f_r = Cᵀ f), both sparse.
//
// Every node that has a support is walked, whatever reaches it (members,
// plates, springs, scissor-hinge DOFs or nothing); its held components are
// the translations and rotations that are absent or `Fixed` and the warping
// component when it is `Fixed`. A held full DOF d:
//   - that is a reduced variable j: fixed exactly ("ExactRetained");
//   - whose row c of C ties one variable p: p fixed exactly
//     ("ExactOneHot"). The variables that other supports fix exactly are
//     zero and left out of c first, so a support at a node slaved to a held
//     master fixes the one variable it still ties. What is left must be one
//     variable: a translation and a rotation tied by a lever are no single
//     variable, however short or long the lever (a lever's round-off is
//     already dropped by the elimination). A row whose variables are all fixed already is
//     judged whole by the one-hot test of support_utils (it adds nothing);
//   - otherwise: the penalty α ĉ ĉᵀ ("Penalty"), α taken once from K_r as
//     given. A dropped DOF (zero row) adds nothing: it is already held.
// Each DOF is decided once, even when several nodes or members share it, and
// each decision is one `Constraint` event, returned and written to the
// diagnostics log (functions/diagnostics/diagnostics.h).
//
// One-way supports are not handled here (validation accepts them only
// without rigid-link elimination), nor are zero-energy DOFs (the
// elimination drops them).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "functions/diagnostics/diagnostics.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/reduced_constraints.h"
#include "models/keld/keld.h"

namespace keld::constraints {

// Each decision, as the diagnostics log records it.
using ConstraintEvent = diagnostics::Constraint;

// One held full DOF of a supported node, in walk order.
struct HeldFullDof {
  std::uint32_t node_id = 0;
  std::uint64_t component = 0;  // 0..6
  std::uint64_t dof = 0;        // 7 (node id - 1) + component
};

// The held full DOFs of every supported node: nodes in list order (the first
// node with an id), components in order X, Y, Z, RX, RY, RZ, warping.
[[nodiscard]] std::vector<HeldFullDof> held_support_dofs(const KELD& doc);

// Applies the supports to (K_r, f_r) in place. `full_to_reduced(d)` gives
// the reduced index of a retained full DOF d, or nothing. C must have a row
// for every held DOF and K_r, f_r one entry per column of C (a mismatch is a
// caller error: std::logic_error). Returns the events; never fails.
// `penalties`, when given, receives the penalties alone
// (support_utils::penalty_matrix), nothing where every support is held
// exactly.
template <class FullToReduced>
[[nodiscard]] std::expected<std::vector<ConstraintEvent>, std::string> apply_boundary_conditions_reduced(
    const KELD& doc, const support_utils::ReductionMatrix& c, const FullToReduced& full_to_reduced,
    sparse::SparseMatrix& k_r, Eigen::VectorXd& f_r, std::optional<sparse::SparseMatrix>* penalties = nullptr);

// The reduced variables the supports fix exactly (the pivots of the exact
// events), in event order. Their rows carry support reactions; penalty rows
// are not among them.
[[nodiscard]] std::vector<std::uint64_t> exactly_fixed_variables(const std::vector<ConstraintEvent>& events);

// How a held full DOF is held on the reduced system, in the order the
// supports are applied.
struct HeldJudgement {
  std::optional<std::uint64_t> retained;  // its own reduced variable, fixed exactly
  std::optional<std::size_t> pivot;       // the one variable its row fixes exactly
  // Every variable of its row was held exactly by other supports already:
  // it holds nothing more.
  bool already_held = false;
  support_utils::ConstraintRow row;  // its row of C, when not retained
};

// The judgement apply_held_dofs_reduced imposes, without a system:
// `retained[t]` is the reduced index of held[t], if any; one entry per held
// DOF. A penalty row has neither `retained` nor `pivot`.
[[nodiscard]] std::vector<HeldJudgement> judge_held_dofs(const std::vector<HeldFullDof>& held,
                                                         const std::vector<std::optional<std::uint64_t>>& retained,
                                                         const support_utils::ReductionMatrix& c);

// The non-template core: `retained[t]` is the reduced index of held[t], if
// any.
[[nodiscard]] std::vector<ConstraintEvent> apply_held_dofs_reduced(
    const std::vector<HeldFullDof>& held, const std::vector<std::optional<std::uint64_t>>& retained,
    const support_utils::ReductionMatrix& c, sparse::SparseMatrix& k_r, Eigen::VectorXd& f_r,
    std::optional<sparse::SparseMatrix>* penalties = nullptr);

// The reduced index of each held DOF that is a reduced variable.
template <class FullToReduced>
std::vector<std::optional<std::uint64_t>> retained_variables(const std::vector<HeldFullDof>& held,
                                                             const FullToReduced& full_to_reduced) {
  std::vector<std::optional<std::uint64_t>> retained;
  retained.reserve(held.size());
  for (const HeldFullDof& h : held) {
    const auto it = full_to_reduced.find(h.dof);
    retained.push_back(it == full_to_reduced.end() ? std::nullopt
                                                   : std::optional<std::uint64_t>(it->second));
  }
  return retained;
}

template <class FullToReduced>
std::expected<std::vector<ConstraintEvent>, std::string> apply_boundary_conditions_reduced(
    const KELD& doc, const support_utils::ReductionMatrix& c, const FullToReduced& full_to_reduced,
    sparse::SparseMatrix& k_r, Eigen::VectorXd& f_r, std::optional<sparse::SparseMatrix>* penalties) {
  const std::vector<HeldFullDof> held = held_support_dofs(doc);
  return apply_held_dofs_reduced(held, retained_variables(held, full_to_reduced), c, k_r, f_r, penalties);
}

}  // namespace keld::constraints
