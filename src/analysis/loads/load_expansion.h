#pragma once
// The member line loads a calculation derives from each load case rather
// than reads from it: its surface loads handed on to the members in their
// plane, and, in the one self-weight case, the weight of each member.
//
// Runs on the calculation's working copy (SI) before loads are assembled;
// each call recomputes every case's `expanded_distributed_loads` from
// scratch, so repeated calls never accumulate loads.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "functions/surface_loads/surface_load_expansion.h"
#include "models/keld/keld.h"

namespace keld::loads {

// Where a surface load acts. On the plates when its polygon covers the
// centroid of a plate element in its plane (each such element takes it
// whole). Otherwise on the members in its plane, as the line loads it
// expands to; and where it finds no members to expand to but lies over
// plate elements without covering a centroid, on the plates all the same,
// where it loads nothing (its cases are warned: surface_load_coverage.h).
enum class OnPlates : std::uint8_t { CoversCentroids, CoversNoCentroid };
using SurfaceLoadRoute = std::variant<OnPlates, std::vector<DistributedLoad>>;

// The route of one load on the document's present mesh and members. Errors:
// the plate matching's, and the member expansion's where the load lies over
// no plate element either.
[[nodiscard]] std::expected<SurfaceLoadRoute, std::string> surface_load_route(const SurfaceLoad& load,
                                                                             const KELD& doc,
                                                                             const surface_loads::NodeMap& nodes);

// Replaces the `expanded_distributed_loads` of every load case, in case
// order, with the expansion of its surface loads, then appends the
// self-weight loads. The first error ends the call with its text: the cases
// before the failing one keep their new lists, the failing case and those
// after it their old ones, and no self-weight load is appended. A surface
// load acts where surface_load_route sends it; its errors end the call. An
// error
// names its load case ("Load case {id} '{name}': " before the text).
[[nodiscard]] std::expected<void, std::string> refresh_surface_load_expansions(KELD& doc);

// Turns every surface load that acts on members into the member line loads
// it expands to on the document's present geometry: they join the case's
// `distributed_loads` and the surface load leaves `surface_loads`. For a
// copy whose geometry is about to be perturbed (an imperfection): the load
// then stays on the members it was given to, where a fresh expansion would
// no longer find the tilted members in the polygon's plane. Surface loads on
// plates stay as they are, and every case's `expanded_distributed_loads` is
// made anew from what is left. Errors as for the expansion.
[[nodiscard]] std::expected<void, std::string> freeze_member_surface_loads(KELD& doc);

// Appends one self-weight line load per member (in member order; not to
// Rigid or Cable members) to the first case whose id is
// `self_weight_load_case_id`, when self weight is enabled, `gravity_factor`
// is not 0, the gravity direction has a length of at least 1e-12 and a case
// id is given. Weight per length: the member's `weight` when not 0, else
// density × area × |gravity_factor| of its section and material (none when
// either is missing, or the weight is 0). Direction: the unit gravity
// direction; span 0 … 1; id 0. Without a matching case nothing is appended.
// (The plates' weight is a plate load: see plate_loads.h.)
void append_self_weight_loads(KELD& doc);

}  // namespace keld::loads
