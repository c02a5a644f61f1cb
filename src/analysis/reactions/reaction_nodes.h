#pragma once
// Reading a reaction vector (see support_reactions.h) per supported node.

#include <cstdint>
#include <map>
#include <span>

#include <Eigen/Core>

#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/node_results.h"

namespace keld::reactions {

// The `reaction_nodes` block of a result: for every node of the node list
// that names a nodal support (defined or not), keyed by node id, its seven
// entries {fx, fy, fz, mx, my, mz, bw}, the coordinates of the first node
// with that id and the support id; a later node with the same id replaces
// the entry. A node whose entries lie outside `r` (id 0, or past the layout)
// is a broken invariant: std::out_of_range.
[[nodiscard]] std::map<std::uint32_t, ReactionNodeResult> extract_reaction_nodes(const KELD& doc,
                                                                                const Eigen::VectorXd& r);

// The support forces that drive stiffness-curve supports: for the end nodes
// of the members (member order, start then end, each id once) that are in
// the node list and name a defined nodal support, the six entries Fx .. Mz.
// Nodes whose entries do not lie within `r` are skipped; plate-only nodes are
// not visited.
[[nodiscard]] support_utils::SupportReactionMap extract_support_node_forces(const KELD& doc,
                                                                           const Eigen::VectorXd& r);

// The support forces at a state: those of extract_support_node_forces read
// off the internal force vector `f_int`, except that a component held by one
// of `springs` (the support spring entries in use at the state) reads the
// spring's own force −k·u. The internal force vector holds k·u at a spring
// DOF, which balances the members there and is ≈ 0 at equilibrium. `u` and
// `f_int` have the same length (std::logic_error "Matrix index out of
// bounds." otherwise).
[[nodiscard]] support_utils::SupportReactionMap extract_support_node_forces_at_state(
    const KELD& doc, const Eigen::VectorXd& f_int, const Eigen::VectorXd& u,
    std::span<const support_utils::SpringEntry> springs);

}  // namespace keld::reactions
