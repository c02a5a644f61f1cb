#pragma once
// Members cut at interior point loads: the record of the cuts, and the small
// steps of cutting that need no whole document.
//
// The solvers know no point load inside a span, so a member carrying one is
// cut into consecutive pieces joined at new nodes, and the load becomes a
// nodal load there. A `SplitMap` remembers, for each cut (parent) member, its
// pieces from start to end with the span each covers, as fractions of the
// parent measured between the parent's work points: the first piece starts at
// 0.0, the last ends at 1.0, and each starts where the previous one ends.
// After the solves the pieces' results are merged back onto the parent with
// it (functions/results/split_merge.h).

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/geometry/member_geometry.h"
#include "models/loads/distributed_load.h"
#include "models/members/member.h"

namespace keld::results {

// One piece of a cut member: its own member id and the span it covers.
struct SplitPiece {
  std::uint32_t member_id = 0;
  double start_frac = 0.0;
  double end_frac = 0.0;

  bool operator==(const SplitPiece&) const = default;
};

// Parent member id → its pieces in order from start to end. A member that was
// not cut has no key. Callers look parents up; none depends on the order of
// iteration.
using SplitMap = std::unordered_map<std::uint32_t, std::vector<SplitPiece>, base::SeededHash<std::uint32_t>>;

// Cut positions gathered per member (fractions, in the order first met) and
// the exact bit patterns already listed for each member.
using CutPositions = std::unordered_map<std::uint32_t, std::vector<double>, base::SeededHash<std::uint32_t>>;
using SeenPositions =
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint64_t, base::SeededHash<std::uint64_t>>,
                       base::SeededHash<std::uint32_t>>;
// Member id → (bit pattern of a cut fraction → id of the node made there).
using SplitNodes =
    std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, std::uint32_t, base::SeededHash<std::uint64_t>>,
                       base::SeededHash<std::uint32_t>>;

// Loads closer to an end than this (as a fraction) go to the end node and cut
// nothing.
inline constexpr double kEndPositionTolerance = 1e-9;

// Strictly inside the span: position > 1e-9 and position < 0.999999999. False
// for NaN.
[[nodiscard]] bool is_interior_position(double position);

// The exact 64-bit pattern of a fraction, the key cuts are told apart by: two
// positions that differ in any bit are two cuts.
[[nodiscard]] std::uint64_t position_bits(double position);

// Lists `position` for the member unless the same bit pattern is listed
// already.
void push_unique_position(CutPositions& positions, SeenPositions& seen, std::uint32_t member_id, double position);

// The node a point load at `position` on the (unsplit) member acts on: the
// start node at or before 1e-9, the end node at or after 0.999999999 (so a
// position below 0 or above 1 lands on that end), otherwise the node made at
// that exact position. None when no node was made there, which happens only
// for a position that is not a number.
[[nodiscard]] std::optional<std::uint32_t> target_node_for_position(const Member& member, double position,
                                                                    const SplitNodes& split_nodes);

// Re-cuts a list of line loads onto the pieces of the members they load, in
// place and in one pass. A load on a member that was not cut stays as it is;
// a load on a cut member is replaced, at its place, by one load per piece it
// overlaps by more than 1e-9 of the parent (piece order), with the intensity
// interpolated at the overlap's ends and its fractions taken relative to the
// piece. Id and direction are kept; a load whose own span is 1e-9 or shorter
// leaves a cut member without load.
void split_distributed_loads(std::vector<DistributedLoad>& loads, const SplitMap& split);

// A direction given in the member's local axes in global components: λᵀ d,
// with λ (rows: local axes) from the member's work points and roll angle. Not
// normalised. Coincident work points throw std::logic_error (validation
// refuses such members).
template <class NodeMap>
[[nodiscard]] std::array<double, 3> local_direction_to_global(const Member& member,
                                                              const std::array<double, 3>& direction,
                                                              const NodeMap& nodes) {
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions(
      member.work_point_start(nodes), member.work_point_end(nodes), member.rotation_angle);
  const Eigen::Vector3d global = lambda.transpose() * geometry::to_eigen(direction);
  return {global.x(), global.y(), global.z()};
}

}  // namespace keld::results
