/*
 * Maps a regular grid onto four corners. Points are stored row by row, and the elements and corner
 * indices are computed from that order through n, so the point loops and n must change together.
 */
#include "functions/plate_mesh/structured_quad.h"

#include <algorithm>

#include <fmt/format.h>

namespace keld::plate_mesh {

namespace {

// The grid's point count, which reaches 2^64 for the largest divisions.
__extension__ using PointCount = unsigned __int128;

}  // namespace

std::expected<PlaneMesh, std::string> structured_quad_region(std::span<const PlanePoint> boundary, std::uint32_t u,
                                                             std::uint32_t v, std::uint32_t surface_id) {
  if (boundary.size() != 4) return std::unexpected(fmt::format(kStructuredCornerCount, surface_id, boundary.size()));
  // Zero divisions become one cell, and 64 bits keep nu + 1 from wrapping at the largest 32-bit
  // value.
  const std::uint64_t nu = std::max<std::uint32_t>(u, 1);
  const std::uint64_t nv = std::max<std::uint32_t>(v, 1);
  // Refused before anything is allocated: the assembly of a grid far
  // below what fits in memory here would still exhaust it.
  if (nu + 1 > kMaxMeshPoints / (nv + 1)) {
    // The test above divides the limit so that it cannot overflow: with nv + 1 = 3 the quotient is
    // 66,666, so nu + 1 = 66,667 is refused at 200,001 points. Only the message needs the product,
    // hence the wider type.
    const PointCount points = static_cast<PointCount>(nu + 1) * (nv + 1);
    return std::unexpected(fmt::format(kStructuredTooManyPoints, surface_id, u, v, points, kMaxMeshPoints));
  }
  const PlanePoint& p0 = boundary[0];
  const PlanePoint& p1 = boundary[1];
  const PlanePoint& p2 = boundary[2];
  const PlanePoint& p3 = boundary[3];

  PlaneMesh mesh;
  mesh.points.reserve((nu + 1) * (nv + 1));
  for (std::uint64_t j = 0; j <= nv; ++j) {
    // Dividing the index, not adding up steps, makes the last row and column exactly 1, so the
    // grid's corners equal the given ones.
    const double t = static_cast<double>(j) / static_cast<double>(nv);
    for (std::uint64_t i = 0; i <= nu; ++i) {
      const double s = static_cast<double>(i) / static_cast<double>(nu);
      // The four weights sum to 1: s = 0.5, t = 0.25 gives 0.375, 0.375, 0.125, 0.125.
      const double w0 = (1.0 - s) * (1.0 - t);
      const double w1 = s * (1.0 - t);
      const double w2 = s * t;
      const double w3 = (1.0 - s) * t;
      mesh.points.push_back({w0 * p0.u + w1 * p1.u + w2 * p2.u + w3 * p3.u,
                             w0 * p0.v + w1 * p1.v + w2 * p2.v + w3 * p3.v});
    }
  }
  const auto n = [nu](std::uint64_t i, std::uint64_t j) { return static_cast<std::size_t>(j * (nu + 1) + i); };
  mesh.elements.reserve(nu * nv);
  for (std::uint64_t j = 0; j < nv; ++j) {
    // With nu = 2 the first cell is [0, 1, 4, 3].
    for (std::uint64_t i = 0; i < nu; ++i) mesh.elements.push_back({n(i, j), n(i + 1, j), n(i + 1, j + 1), n(i, j + 1)});
  }
  // Listed in the order of `boundary`, which callers rely on to match corners to nodes; nu = 2, nv
  // = 1 gives 0, 2, 5, 3.
  mesh.loop_points = {n(0, 0), n(nu, 0), n(nu, nv), n(0, nv)};
  return mesh;
}

}  // namespace keld::plate_mesh
