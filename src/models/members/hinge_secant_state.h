#pragma once
// The secant state of nonlinear hinge components, carried from solve to
// solve in the solver state while one calculation runs (never in JSON).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/hashing.h"

namespace keld {

// One component of one member-end hinge.
struct HingeDofKey {
  std::uint32_t member_id = 0;
  bool end = false;       // false: the member's start hinge; true: its end hinge
  std::size_t dof = 0;    // 0..5: vx, vy, vz, mx, my, mz in the hinge's axes

  bool operator==(const HingeDofKey&) const = default;
};

// The key packed for base::SeededHash.
constexpr std::uint64_t hash_bits(const HingeDofKey& k) {
  return (static_cast<std::uint64_t>(k.member_id) << 32) | (static_cast<std::uint64_t>(k.end) << 31) |
         (static_cast<std::uint64_t>(k.dof) & 0x7fffffffULL);
}

struct HingeSecantState {
  // Components latched as failed: free for the rest of the solve.
  std::unordered_set<HingeDofKey, base::SeededHash<HingeDofKey>> failed;
  // The secant stiffness in use per component (N/m or N·m/rad).
  std::unordered_map<HingeDofKey, double, base::SeededHash<HingeDofKey>> secants;

  bool operator==(const HingeSecantState&) const = default;
};

}  // namespace keld
