/*
 * Helpers for cutting members at point loads: they judge and collect cut positions, find the node
 * a load goes to and re-cut line loads onto the pieces. Collecting and lookup share the exact bit
 * pattern of the position as key, so a lookup must use the very same double; a recomputed one that
 * differs in its last bit finds no node.
 */
#include "functions/results/split_pieces.h"

#include <bit>
#include <cmath>
#include <utility>

namespace keld::results {

namespace {

// The intensity of a linear load (q_a at a, q_b at b) at fraction x.
double intensity_at(const DistributedLoad& load, double x) {
  // Needs b different from a. The caller ensures it by skipping overlaps of 1e-9 or less, which a
  // load without length cannot exceed.
  const double a = load.start_frac;
  const double b = load.end_frac;
  return load.magnitude + (x - a) / (b - a) * (load.end_magnitude - load.magnitude);
}

}  // namespace

bool is_interior_position(double position) {
  return position > kEndPositionTolerance && position < 1.0 - kEndPositionTolerance;
}

std::uint64_t position_bits(double position) { return std::bit_cast<std::uint64_t>(position); }

void push_unique_position(CutPositions& positions, SeenPositions& seen, std::uint32_t member_id, double position) {
  if (seen[member_id].insert(position_bits(position)).second) positions[member_id].push_back(position);
}

std::optional<std::uint32_t> target_node_for_position(const Member& member, double position,
                                                      const SplitNodes& split_nodes) {
  // The ends are tested first, as they have no entry among the split nodes. NaN fails both
  // comparisons and falls through to the lookup.
  if (position <= kEndPositionTolerance) return member.start_node_id;
  if (position >= 1.0 - kEndPositionTolerance) return member.end_node_id;
  const auto by_member = split_nodes.find(member.id);
  if (by_member == split_nodes.end()) return std::nullopt;
  const auto node = by_member->second.find(position_bits(position));
  if (node == by_member->second.end()) return std::nullopt;
  return node->second;
}

void split_distributed_loads(std::vector<DistributedLoad>& loads, const SplitMap& split) {
  if (split.empty()) return;
  std::vector<DistributedLoad> out;
  out.reserve(loads.size());
  for (DistributedLoad& load : loads) {
    const auto pieces = split.find(load.member);
    if (pieces == split.end()) {
      out.push_back(std::move(load));
      continue;
    }
    for (const SplitPiece& piece : pieces->second) {
      const double s = piece.start_frac;
      const double e = piece.end_frac;
      // fmax / fmin: a bound that is not a number yields the other one.
      const double g = std::fmax(s, load.start_frac);
      const double f = std::fmin(e, load.end_frac);
      // Written as negated comparisons so that NaN is skipped too. The second one also keeps the
      // divisions by e - s below from a zero length.
      if (!(f - g > kEndPositionTolerance) || !(e - s > kEndPositionTolerance)) continue;
      DistributedLoad part = load;
      part.member = piece.member_id;
      // Intensities are read from the uncut load, not from the part being changed. A load from 10
      // at 0.2 to 20 at 0.6 on a piece from 0.5 to 1.0 gives g = 0.5 and f = 0.6, so 17.5 to 20
      // over the piece's fractions 0 to 0.2.
      part.magnitude = intensity_at(load, g);
      part.end_magnitude = intensity_at(load, f);
      part.start_frac = (g - s) / (e - s);
      part.end_frac = (f - s) / (e - s);
      out.push_back(part);
    }
  }
  loads = std::move(out);
}

}  // namespace keld::results
