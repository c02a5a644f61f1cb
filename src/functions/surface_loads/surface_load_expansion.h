#pragma once
// Surface loads handed on to the members that lie in their plane.
//
// A surface load is a load per area on a planar convex polygon. Every member
// piece inside the polygon that runs parallel to the load's distribution
// axis collects a strip of the polygon reaching half-way to the neighbouring
// parallel lines of members (to the polygon's extreme extent across the axis
// for the outermost lines), and receives a uniform line load of the surface
// load times the strip's width over the part of the member inside the
// polygon.
//
// Pieces on one line (a beam line made of several collinear members) share
// that line's strip: each receives the whole strip width over its own part
// of the line, so splitting a beam into members never changes the load it
// carries, and the load of the panel is kept whole. Where pieces of a line
// overlap (coincident members), they share the line load there equally, in
// separate line loads over the parts of different sharing.
//
// The strip of a line is constant along it: it does not follow the polygon's
// outline, so the outermost strips reach the polygon's extreme extent even
// where the polygon is narrower.
//
// Units: SI (metres, N/m², N/m), as on the calculation's working copy.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/loads/distributed_load.h"
#include "models/loads/surface_load.h"
#include "models/members/member.h"
#include "models/nodes/node.h"

namespace keld::surface_loads {

// Node id -> node.
using NodeMap = std::unordered_map<std::uint32_t, const Node*>;

// The member line loads of all `loads`, in their order and, for each, in the
// order of its lines across the distribution axis; or the text of the first
// error (the loads generated before it are dropped). Every member takes
// part, whatever its type. Pure. No surface loads give no line loads.
[[nodiscard]] std::expected<std::vector<DistributedLoad>, std::string> expand_surface_loads(
    std::span<const SurfaceLoad> loads, std::span<const Member> members, const NodeMap& nodes);

// The line loads of one surface load, or why it cannot be expanded. The
// errors of the polygon's plane (degenerate, no valid edge, not planar)
// name the load (kSurfaceLoadPolygonError); the others name it themselves.
[[nodiscard]] std::expected<std::vector<DistributedLoad>, std::string> expand_surface_load(
    const SurfaceLoad& load, std::span<const Member> members, const NodeMap& nodes);

}  // namespace keld::surface_loads
