#pragma once
// A constrained Delaunay triangulation of plane points with exact
// predicates and Delaunay refinement: the one triangulation the plate mesher
// works on.
//
// The implementation (and every header of the library behind it) stays in
// constrained_triangulation.cpp, compiled into its own small library with the
// floating-point settings that the exact predicates need; nothing here
// exposes its types.
//
// Vertex handles are indices in order of creation: the first distinct point
// inserted is 0, the next new one 1, and the vertices that refinement adds
// follow in the order it adds them. Failures are short texts, never
// exceptions: the library's own exceptions and failed checks are caught
// inside.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "functions/plate_mesh/plane_mesh.h"

namespace keld::plate_mesh {

// Reasons a triangulation operation fails.
inline constexpr std::string_view kReasonNotANumber = "NaN";
inline constexpr std::string_view kReasonInfinite = "Infinite";
inline constexpr std::string_view kReasonCrossingEdges = "boundary or opening edges cross";
inline constexpr std::string_view kReasonRefinementStuck = "refinement could not place a vertex";
inline constexpr std::string_view kReasonLibraryFailure = "triangulation failed";

struct RefinementLimits {
  double max_area = 0.0;                // m²; a triangle larger than this is refined
  double min_angle_degrees = 30.0;      // a triangle with a smaller angle is refined
  std::size_t max_added_vertices = 0;  // refinement stops after adding this many
};

// Vertices added between two calls of refine's poll: a few milliseconds of
// refinement.
inline constexpr std::size_t kRefinementPollInterval = 1024;

class ConstrainedTriangulation {
 public:
  using VertexHandle = std::size_t;

  ConstrainedTriangulation();
  ~ConstrainedTriangulation();
  ConstrainedTriangulation(const ConstrainedTriangulation&) = delete;
  ConstrainedTriangulation& operator=(const ConstrainedTriangulation&) = delete;

  // The handle of the vertex at `p`: a new one, or the vertex already at
  // that position (then nothing is added). Fails with kReasonNotANumber or
  // kReasonInfinite for a coordinate the triangulation cannot hold.
  [[nodiscard]] std::expected<VertexHandle, std::string> insert(PlanePoint p);

  // Makes the segment between two distinct vertices a constraint: it is
  // covered by triangulation edges and no triangle crosses it. Fails with
  // kReasonCrossingEdges when it crosses an earlier constraint away from a
  // vertex; the triangulation must then be dropped.
  [[nodiscard]] std::expected<void, std::string> add_constraint(VertexHandle a, VertexHandle b);

  // Adds vertices until every triangle of the region is within the area
  // limit, or until `max_added_vertices` have been added, whichever comes
  // first (reaching the cap is not a failure); triangles below the angle
  // limit are refined where that needs no split of a constraint edge. The
  // region is what lies inside an odd number of constraint loops counted
  // from outside: triangles outside the boundary or inside an opening are
  // never refined. Constraint edges are never split, no vertex is added on
  // them, so a loop edge is divided as the caller divided it. Fails with
  // kReasonRefinementStuck when a new vertex would fall on an existing one
  // (the floats cannot resolve the target size), with kReasonLibraryFailure
  // for any other failure of the library (which every operation may give).
  // `poll` runs every kRefinementPollInterval added vertices (a refinement
  // to the cap takes seconds): an exception it throws that is not a
  // std::exception ends the refinement and leaves this object fit only to
  // be destroyed.
  [[nodiscard]] std::expected<void, std::string> refine(const RefinementLimits& limits,
                                                        const std::function<void()>& poll = {});

  // The number of vertices.
  [[nodiscard]] std::size_t number_of_vertices() const;

  // Every vertex position, in handle order.
  [[nodiscard]] std::vector<PlanePoint> vertices() const;

  // Every finite triangle, its three vertex handles counter-clockwise.
  [[nodiscard]] std::vector<std::array<VertexHandle, 3>> inner_faces() const;

  // For each triangle of inner_faces(), in the same order, whether it lies
  // in the region: inside an odd number of constraint loops counted from
  // outside (found by the constraint edges crossed, not by positions).
  [[nodiscard]] std::vector<bool> faces_in_region() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keld::plate_mesh
