#pragma once
// What the plate meshers give: points in a surface's plane and elements as
// lists of indices into them.

#include <cstddef>
#include <optional>
#include <vector>

namespace keld::plate_mesh {

// The most points one surface's mesh may have, whichever mesher makes it.
// Memory and time grow with the mesh well past the meshing: a slab of
// 200,000 plate nodes (400,000 triangles, 1.2 million unknowns) adds about
// 130 million stiffness entries (3 GB while they are summed) and
// factorises on a machine of 24 GB, while a structured grid of a million
// quadrilaterals, allowed before, needed 14 GB for its entries alone. A
// grid of quadrilaterals adds about as many entries per point as triangles
// do (16 against 18 blocks of 6 × 6 per point), so one count of points
// bounds both meshers.
inline constexpr std::size_t kMaxMeshPoints = 200'000;

// A point in a surface's plane: coordinates u, v along its in-plane axes (m).
struct PlanePoint {
  double u = 0.0;
  double v = 0.0;

  bool operator==(const PlanePoint&) const = default;
};

// Three (triangle) or four (quadrilateral) indices into the mesh's points,
// counter-clockwise in the plane.
using MeshElement = std::vector<std::size_t>;

struct PlaneMesh {
  std::vector<PlanePoint> points;
  std::vector<MeshElement> elements;
  // For every point of the loops given to the mesher (the boundary, then
  // each opening, in loop order) the index of its point in `points`, so
  // that callers map loop points back to what they came from without
  // comparing coordinates.
  std::vector<std::size_t> loop_points;
  // Set when the point limit kept an unstructured mesh coarser than its
  // target size: the size its triangles reach instead (m; every triangle
  // has an area of at most half its square, as the target size asks of
  // the size given).
  std::optional<double> coarsened_size;
};

}  // namespace keld::plate_mesh
