#pragma once
// Structured meshing of a four-cornered plate surface: a regular grid of
// quadrilaterals by bilinear interpolation of the corners.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "functions/plate_mesh/plane_mesh.h"

namespace keld::plate_mesh {

// Format strings (fmt::format) of the mesher's failures.
inline constexpr std::string_view kStructuredCornerCount =
    "PlateSurface {} Structured meshing requires exactly 4 boundary nodes (got {}).";
// The surface id, u, v, the grid's point count (nu + 1)·(nv + 1) and
// kMaxMeshPoints.
inline constexpr std::string_view kStructuredTooManyPoints =
    "PlateSurface {} Structured meshing with divisions u {} and v {} needs {} nodes, more than the {} a plate "
    "surface's mesh may have; use fewer divisions.";

// The grid of nu × nv cells over the corners p0, p1, p2, p3 of `boundary`
// (nu = max(u, 1) cells from p0 to p1, nv = max(v, 1) from p0 to p3).
// Points row by row: point (i, j) = (1−s)(1−t)·p0 + s(1−t)·p1 + s·t·p2 +
// (1−s)·t·p3 with s = i/nu, t = j/nv, at index j·(nu+1) + i. Elements row
// by row: [n(i,j), n(i+1,j), n(i+1,j+1), n(i,j+1)], in the rotational sense
// of the boundary; `loop_points` are the corners' indices. The corners are
// not checked for convexity. Fails with
// kStructuredCornerCount unless there are exactly four corners, with
// kStructuredTooManyPoints above kMaxMeshPoints points (before anything is
// allocated).
[[nodiscard]] std::expected<PlaneMesh, std::string> structured_quad_region(std::span<const PlanePoint> boundary,
                                                                          std::uint32_t u, std::uint32_t v,
                                                                          std::uint32_t surface_id);

}  // namespace keld::plate_mesh
