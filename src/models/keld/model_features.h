#pragma once
// What kinds of record a model holds, where that choice decides which solve
// path runs (contact loop, active-set loop, rigid elimination, nonlinear
// solve). One predicate per feature, so that every path asks the same
// question the same way.

#include <cstdint>

#include "models/keld/model.h"

namespace keld {

// Some member has `member_type` `Cable`.
[[nodiscard]] bool has_cable_members(const Model& model);

// Some member has `member_type` `Rigid`.
[[nodiscard]] bool has_rigid_members(const Model& model);

// Some member is a tie (`Tension`) or a strut (`Compression`).
[[nodiscard]] bool has_tension_compression_members(const Model& model);

// Some member has a start or an end hinge.
[[nodiscard]] bool has_hinged_member_ends(const Model& model);

// Some nodal support has a condition, of any of its seven DOFs, of type
// `PositiveOnly` or `NegativeOnly`.
[[nodiscard]] bool has_one_way_supports(const Model& model);

// Some nodal support has a stiffness curve on any of its seven conditions.
[[nodiscard]] bool has_support_stiffness_curves(const Model& model);

// Some member hinge carries any of its nine curves.
[[nodiscard]] bool has_hinge_stiffness_curves(const Model& model);

// The largest node id of the model, 0 when it has no nodes: ids above it
// are free for new nodes.
[[nodiscard]] std::uint32_t max_existing_node_id(const Model& model);

}  // namespace keld
