#pragma once
// How sparse node ids may be. Node ids are positions: every id from 1 to the
// largest owns its seven DOFs in every global vector and matrix, so memory
// follows the largest id, not the number of nodes. Validation refuses ids
// sparser than this bound, and a table indexed by node id may rely on it.

#include <algorithm>
#include <cstdint>

namespace keld::dof_layout {

// The largest node id may be at most max(kNodeIdSpreadFactor · n,
// n + kNodeIdSpreadMargin) for a model of n nodes.
inline constexpr std::uint64_t kNodeIdSpreadFactor = 10;
inline constexpr std::uint64_t kNodeIdSpreadMargin = 10'000;

// Whether `largest_id` is dense enough for a model of `node_count` nodes,
// computed in 64 bits.
[[nodiscard]] constexpr bool node_ids_dense_enough(std::uint64_t largest_id, std::uint64_t node_count) {
  return largest_id <= std::max(kNodeIdSpreadFactor * node_count, node_count + kNodeIdSpreadMargin);
}

}  // namespace keld::dof_layout
