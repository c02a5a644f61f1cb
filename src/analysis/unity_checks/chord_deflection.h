#pragma once
// Where a member, or a chain of members, lies relative to the straight line
// (the chord) between the chain's two ends in the displaced state, for one
// solved load combination.
//
// Runs on the SI working copy: positions, displacements and the returned
// deflection are in metres, rotations in radians.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/results/fixed_end_forces.h"
#include "analysis/unity_checks/eval_ctx.h"
#include "models/keld/keld.h"
#include "models/results/results.h"
#include "models/unitychecks/quantity_source.h"

namespace keld::unity_checks {

// The displacement (dx, dy, dz, rx, ry, rz, warp) of one end of a member in
// global axes: the node's displacement, except for the components of that
// end released into a scissor group, which follow the member instead (its
// own local end displacement turned to global axes). Nothing when the node
// has no displacement in `combination`, or when a component is released and
// the member has no result there or a node of the member is missing. A
// member result without its local displacement blocks throws
// std::logic_error.
[[nodiscard]] std::optional<std::array<double, 7>> member_end_displacement(const Member& member, bool at_end,
                                                                           const Results& combination,
                                                                           const EvalCtx& ctx);

struct ChordDeflection {
  double value;  // m, or the signed projection for one axis
  double s;      // fraction along the chord, 0 at its first end
};

// The deflection of the chain `member_ids` relative to its chord in the
// chord's local y or z direction (or the magnitude of both), reduced over 21
// samples of every member's deflected shape (span loads included) by
// `aggregation`; a later sample replaces the current one only when strictly
// better, so ties stay with the earlier sample in list order.
//
// The chord runs between the two nodes that end only one member of the
// chain, ordered by id (a single member: its two nodes); when there are not
// exactly two (a loop, a branching set) between the two nodes of the chain
// farthest apart. Its axes are those of a member along it with the first
// listed member's roll angle. Members that are not in the model, have no
// result in `combination` or miss a node are left out. Nothing for an empty
// chain, chain ends closer than 1e-9 m, a missing end node or end
// displacement, or no sample at all.
//
// The second form takes the span loads of `combination` grouped once, for
// callers that evaluate many chains of the same combination.
[[nodiscard]] std::optional<ChordDeflection> member_set_deflection(std::span<const std::uint32_t> member_ids,
                                                                   const Results& combination, const EvalCtx& ctx,
                                                                   DeflectionComponent component,
                                                                   const Aggregation& aggregation);
[[nodiscard]] std::optional<ChordDeflection> member_set_deflection(std::span<const std::uint32_t> member_ids,
                                                                   const Results& combination, const EvalCtx& ctx,
                                                                   DeflectionComponent component,
                                                                   const Aggregation& aggregation,
                                                                   const results::MemberSpanLoads& span_loads);

}  // namespace keld::unity_checks
