#pragma once
// Unstructured meshing of one plate surface in its own plane: a constrained
// Delaunay triangulation of the boundary and opening loops, refined to a
// target size when one is given, the triangles of the region picked by
// their centroids, and optionally paired into convex quadrilaterals.
//
// Loops are closed polygons (the last point joins the first) of either
// orientation. Coordinates and sizes in metres.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/plate_mesh/plane_mesh.h"
#include "models/plates/plate_surface.h"

namespace keld::plate_mesh {

// Format strings (fmt::format) of the mesher's failures: the surface id,
// then (for kMeshingFailed) the triangulation's reason.
inline constexpr std::string_view kMeshingFailed = "PlateSurface {} meshing failed: {}";
inline constexpr std::string_view kNoElements = "PlateSurface {} produced no elements; check the boundary ordering.";

// Points that refinement to a target size h gives per h² of the region's
// area, with its loop edges divided to h: measured 1.54 to 1.71 on a
// square, a strip, a square with a square opening and an L-shape, meshed
// to 500 to 77,000 points (the larger meshes nearest 1.54). Foresees a
// mesh that the point limit would stop; a little high, so that the size
// chosen instead fits the limit.
inline constexpr double kPointsPerSquareTarget = 1.6;
// Refinement also removes triangles with an angle below this.
inline constexpr double kMinRefinementAngleDegrees = 30.0;

using Triangle = std::array<std::size_t, 3>;

// Meshes the region inside `boundary` and outside every opening.
// `target_size` > 0 refines until no triangle is larger than
// 0.5·target_size² (absent, zero, negative or NaN: no refinement), within
// kMaxMeshPoints points: when the region's area foretells more, the region
// is refined to the size that fits instead, and refinement stops at the
// limit in any case; a mesh coarser than the target size then reports the
// size it reached in `coarsened_size`. Refinement polls for a stop
// (base::Interrupted). The
// refinement adds points inside the region only, never on a loop edge: a
// caller that wants loop edges divided divides them before (a long edge
// left whole gives slender triangles beside it).
// `points` are every vertex of the triangulation: the distinct boundary
// points in loop order, the new opening points, then those added by
// refinement; `loop_points` gives the index of every loop point. Triangles
// are kept when their centroid lies inside the
// boundary and inside no opening; `Quad` pairs them (quadrilaterals first),
// `Auto` and `Triangle` keep them as they are. Fails with kMeshingFailed
// (a point the triangulation cannot hold, crossing loop edges, a refinement
// that cannot place a vertex) or kNoElements.
[[nodiscard]] std::expected<PlaneMesh, std::string> mesh_planar_region(std::span<const PlanePoint> boundary,
                                                                      std::span<const std::vector<PlanePoint>> openings,
                                                                      std::optional<double> target_size,
                                                                      PlateElementShape element_shape,
                                                                      std::uint32_t surface_id);

// Pairs triangles across shared edges into convex counter-clockwise
// quadrilaterals: edges shared by exactly two triangles are taken in
// ascending order of (smaller index, larger index), each triangle used at
// most once. The quadrilaterals come first, then the unpaired triangles in
// their given order.
[[nodiscard]] std::vector<MeshElement> pair_triangles_into_quads(std::span<const Triangle> triangles,
                                                                 std::span<const PlanePoint> points);

// The quadrilateral of two triangles sharing the edge (e0, e1), e0 < e1:
// [a, e0, b, e1], else [a, e1, b, e0], where a and b are the triangles'
// vertices off the edge; the first that is_convex_ccw accepts, or none.
[[nodiscard]] std::optional<std::array<std::size_t, 4>> merge_quad(const Triangle& first, const Triangle& second,
                                                                  std::size_t e0, std::size_t e1,
                                                                  std::span<const PlanePoint> points);

// Whether the four indexed points form a strictly convex quadrilateral in
// counter-clockwise order: every corner cross product at least 1e-9 (m²) in
// magnitude and all of one sign, positive.
[[nodiscard]] bool is_convex_ccw(std::span<const PlanePoint> points, const std::array<std::size_t, 4>& corners);

}  // namespace keld::plate_mesh
