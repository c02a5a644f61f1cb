#pragma once
// What the plate meshers give: points in a surface's plane and elements as
// lists of indices into them.

#include <cstddef>
#include <vector>

namespace keld::plate_mesh {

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
};

}  // namespace keld::plate_mesh
