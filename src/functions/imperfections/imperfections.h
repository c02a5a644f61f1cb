#pragma once
// Imperfect geometry: the node positions on which a load combination named
// by imperfection cases is solved.
//
// Every contribution (an overall lean of the structure, a bow of a member
// set) is computed from the unmoved positions and summed per node; the nodes
// move only at the end, so contributions superpose whatever their order.
// All values are SI (the working copy): translation magnitudes and the sway
// reference point are metres, sway magnitudes radians.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hashing.h"
#include "models/imperfections/imperfection_case.h"
#include "models/keld/model.h"

namespace keld::imperfections {

using Position = std::array<double, 3>;
// Node id -> position, before anything moves.
using PositionMap = std::unordered_map<std::uint32_t, Position, base::SeededHash<std::uint32_t>>;
// Node id -> accumulated offset; an entry starts at zero when a node first
// receives a contribution.
using DisplacementMap = std::unordered_map<std::uint32_t, Position, base::SeededHash<std::uint32_t>>;
using MemberSetMap = std::unordered_map<std::uint32_t, const MemberSet*, base::SeededHash<std::uint32_t>>;
using MemberMap = std::unordered_map<std::uint32_t, const Member*, base::SeededHash<std::uint32_t>>;

// (node id, distance from the set's base point)
using SetNode = std::pair<std::uint32_t, double>;

// The nodes of a member set, each once, with their distances from the start
// node of the member listed first, in ascending distance (a stable sort:
// equal distances keep the order of first appearance, start node before end
// node, member by member). Members missing from `members` are passed over,
// nodes without a position dropped. Empty when the set lists no member or
// its first member (or that member's start position) is missing.
[[nodiscard]] std::vector<SetNode> ordered_set_nodes(const MemberSet& set, const MemberMap& members,
                                                     const PositionMap& positions);

// Adds a bow of the listed member sets: each node of a set moves by
// (d / d_max) × magnitude along unit(axis), d its distance from the set's
// base point and d_max the largest. A set that is missing or empty, an axis
// shorter than 1e-12 or a d_max ≤ 1e-12 adds nothing.
void apply_translation_sway(const TranslationImperfection& imperfection, const MemberSetMap& sets,
                            const MemberMap& members, const PositionMap& positions, DisplacementMap& offsets);

// Adds a lean of the whole structure: every node of `node_order` that has a
// position moves by SwayImperfection::displacement_at (the small rotation by
// `magnitude` about `axis` through the reference point).
void apply_sway_lean(const SwayImperfection& imperfection, const std::vector<std::uint32_t>& node_order,
                     const PositionMap& positions, DisplacementMap& offsets);

// Moves the nodes of `model` by the imperfections of every case of `cases`
// (the document's imperfection cases) that lists `combination_id`, in the
// order of the cases (within a case, its translation imperfections, then its
// sway imperfections). Missing member sets, members and nodes are passed
// over; a combination no case lists leaves the model as it is.
void apply_imperfections_for_combination(const std::vector<ImperfectionCase>& cases, Model& model,
                                         std::uint32_t combination_id);

}  // namespace keld::imperfections
