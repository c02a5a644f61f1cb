#pragma once
// Support springs: the elastic components of nodal supports as diagonal
// stiffness entries (global DOF, k) for the operator builder.
//
// A support gives each of a node's seven components a condition. Components
// and their global DOFs, for a node with id n and base b = 7 (n - 1):
//   translation X, Y, Z   kind "displacement", axis "X", "Y", "Z"  DOF b + 0, 1, 2
//   rotation    X, Y, Z   kind "rotation",     axis "X", "Y", "Z"  DOF b + 3, 4, 5
//   warping               kind "warping",      axis "Warp"         DOF b + 6
// Kind and axis labels appear only in messages.
//
// What a condition gives here (held components are constrained elsewhere and
// never produce an entry):
//   any type with a stiffness curve   the curve's secant stiffness at the
//                                     node's reaction component (engaged or
//                                     not; a `Fixed` component is also held)
//   Spring                            `stiffness`, required and > 0
//   PositiveOnly / NegativeOnly       `stiffness` while engaged, when given;
//                                     nothing while released or without one
//   Fixed / Free                      nothing
// A component the support leaves without a condition gives nothing.
//
// Units: SI of the working copy. k in N/m on translations, N·m/rad on
// rotations, N·m² on warping; reactions Fx, Fy, Fz in N and Mx, My, Mz in
// N·m, in global axes.
//
// Nothing here changes the model: the functions are safe to call from
// parallel tasks.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hashing.h"
#include "models/keld/model.h"
#include "models/members/hinge_secant_state.h"
#include "models/members/member_hinge.h"
#include "models/nodes/node.h"
#include "models/supports/nodal_support.h"

namespace keld::support_utils {

// One diagonal term of a support spring: k (> 0) added to K[dof, dof].
struct SpringEntry {
  std::uint64_t dof = 0;
  double stiffness = 0.0;

  bool operator==(const SpringEntry&) const = default;
};

// A node's support reactions Fx, Fy, Fz, Mx, My, Mz in global axes.
using SupportReactions = std::array<double, 6>;
// Node id -> its current support reactions.
using SupportReactionMap = std::unordered_map<std::uint32_t, SupportReactions, base::SeededHash<std::uint32_t>>;

// Global DOFs of the one-way support components that are lifted off; every
// other one-way component is in contact.
using ReleasedDofs = std::unordered_set<std::uint64_t, base::SeededHash<std::uint64_t>>;

// True when the one-way component on `dof` is in contact, i.e. not in
// `released`.
[[nodiscard]] bool contact_engaged(const ReleasedDofs& released, std::uint64_t dof);

// Whether a support component carries its reaction as a rigid restraint:
// absent (a condition left out is fixed), Fixed, or one-way while in contact
// (its DOF not in `released`). Free, spring and curve components do not: a
// spring's force is its own k·u, a free component's none.
[[nodiscard]] bool holds_rigidly(const std::optional<SupportCondition>& condition, std::uint64_t dof,
                                 const ReleasedDofs& released);

// The components that the supports of `nodes` hold rigidly, for those of
// them that name a support (as `visit_unique_supported_nodes` finds it) and
// hold at least one; the model's DOF numbering, node n owning 7(n-1)...
[[nodiscard]] std::unordered_map<std::uint32_t, std::array<bool, 6>, base::SeededHash<std::uint32_t>>
rigidly_held_components(const Model& model, std::span<const std::uint32_t> nodes, const ReleasedDofs& released);

// `k` when 0 < k; zero, negative and NaN give
// "Support {id} {kind} {axis} Spring stiffness must be positive.".
[[nodiscard]] std::expected<double, std::string> spring_stiffness_or_error(double k, std::uint32_t support_id,
                                                                          std::string_view kind,
                                                                          std::string_view axis);

// The spring stiffness of one component: none when the component is not a
// spring, else k > 0, or the text of the first failed check. `reactions` are
// the node's six reaction components when known (null: curves read 0.0).
[[nodiscard]] std::expected<std::optional<double>, std::string> resolve_spring_stiffness(
    const SupportCondition& condition, std::uint32_t support_id, std::string_view kind, std::string_view axis,
    const SupportReactions* reactions, bool engaged);

// Calls `visit(node, support)` for each node of the model, in list order,
// whose support id names one of `supports`. When several supports share an
// id the last one counts; when several nodes share an id only the first node
// is considered (a later one is skipped even if the first has no support).
// `visit` returns false to stop the walk.
template <class Visit>
void visit_unique_supported_nodes(const Model& model, std::span<const NodalSupport> supports, Visit&& visit) {
  std::unordered_map<std::uint32_t, const NodalSupport*, base::SeededHash<std::uint32_t>> by_id;
  by_id.reserve(supports.size());
  for (const NodalSupport& s : supports) by_id.insert_or_assign(s.id, &s);

  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> seen;
  seen.reserve(model.nodes.size());
  for (const Node& node : model.nodes) {
    if (!seen.insert(node.id).second) continue;
    if (!node.nodal_support) continue;
    const auto it = by_id.find(*node.nodal_support);
    if (it == by_id.end()) continue;
    if (!visit(node, *it->second)) return;
  }
}

// The spring entries of `supports` on the model's nodes, in node order and,
// per node, in component order X, Y, Z, RX, RY, RZ, warping. `reactions`
// (null: no map) supplies the reactions that drive curve springs; a node
// without an entry reads 0.0. One-way components in `released` give nothing.
// The first failing component ends the walk with its message and no entries.
[[nodiscard]] std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_entries_with_forces(
    const Model& model, std::span<const NodalSupport> supports, const SupportReactionMap* reactions,
    const ReleasedDofs& released);

// The reactions of the curve springs that follow their own force (a curve
// on X driven by Fx, on RZ by Mz, …) read at the state `u` (global DOFs):
// each spring's force as its curve has it at the spring's displacement
// (read_stiffness_curve_at_deformation), a reaction −k·u. Every other
// entry as in `current`. A spring whose curve cannot carry its
// displacement keeps its entry. `u` shorter than a DOF: that DOF reads 0.
[[nodiscard]] SupportReactionMap reactions_at_deformation(const Model& model, std::span<const NodalSupport> supports,
                                                          const SupportReactionMap& current,
                                                          const ReleasedDofs& released, std::span<const double> u);

// The tangents of the curve springs that follow their own force, at the
// state `u` whose reactions are `reactions` (reactions_at_deformation):
// each as its curve stiffens with the spring's displacement, k / (1 −
// e·dk/dx); one spring whose curve cannot carry its displacement, and
// every other spring, at its secant as collected above.
[[nodiscard]] std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_tangents(
    const Model& model, std::span<const NodalSupport> supports, const SupportReactionMap& reactions,
    const ReleasedDofs& released, std::span<const double> u);

// Which drivers the curve springs of `supports` on the model's nodes have:
// some their own component (a rotational spring by Mz), some another one
// (a rotational spring by Fy), whose stiffness then follows the reaction
// the rest of the state gives that component.
struct CurveDrivers {
  bool own = false;
  bool other = false;
};
[[nodiscard]] CurveDrivers curve_drivers(const Model& model, std::span<const NodalSupport> supports);

// A curve spring driven by another component of its node's reaction, as
// it stands at `reactions`: its DOF, the DOF of its driver, and how its
// stiffness changes with that reaction (dk/dr at the reaction there,
// central over 1e-7 of the table's reach).
struct DrivenSpring {
  std::uint64_t dof = 0;
  std::uint64_t driver_dof = 0;
  double slope = 0.0;
};

// Those of `supports` on the model's nodes, in contact.
[[nodiscard]] std::vector<DrivenSpring> driven_springs(const Model& model, std::span<const NodalSupport> supports,
                                                       const SupportReactionMap& reactions,
                                                       const ReleasedDofs& released);

// The same with no reactions: every curve spring takes its stiffness at 0.0.
[[nodiscard]] std::expected<std::vector<SpringEntry>, std::string> collect_support_spring_entries(
    const Model& model, std::span<const NodalSupport> supports, const ReleasedDofs& released);

}  // namespace keld::support_utils
