#pragma once
// The secant state of nonlinear hinge components, kept in the root
// document's runtime state while one calculation runs (never in JSON), and
// the seeded hash that every hash container of that runtime state uses.
//
// The hash mixes in a random key drawn once per process, so the iteration
// order of the containers varies between runs; no result may depend on it
// (users look keys up, or sort).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace keld {

// The random hash key of this process.
inline std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    std::uint64_t s = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    // In case the device is deterministic on some platform.
    s ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return s;
  }();
  return seed;
}

// A 64-bit finaliser (splitmix64) that spreads every input bit over the
// output, so that nearby keys land in unrelated buckets.
constexpr std::uint64_t mix_hash(std::uint64_t v) {
  v += 0x9e3779b97f4a7c15ULL;
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
  return v ^ (v >> 31);
}

// One component of one member-end hinge.
struct HingeDofKey {
  std::uint32_t member_id = 0;
  bool end = false;       // false: the member's start hinge; true: its end hinge
  std::size_t dof = 0;    // 0..5: vx, vy, vz, mx, my, mz in the hinge's axes

  bool operator==(const HingeDofKey&) const = default;
};

// Hash of the runtime state's keys, seeded per process. Each instance keeps
// the seed it was built with, so a copied container hashes as the original.
template <class T>
struct SeededHash {
  std::uint64_t seed = process_hash_seed();

  std::size_t operator()(const T& v) const noexcept
    requires std::is_integral_v<T>
  {
    return static_cast<std::size_t>(mix_hash(static_cast<std::uint64_t>(v) ^ seed));
  }
  std::size_t operator()(const T& k) const noexcept
    requires std::is_same_v<T, HingeDofKey>
  {
    const std::uint64_t packed = (static_cast<std::uint64_t>(k.member_id) << 32) |
                                 (static_cast<std::uint64_t>(k.end) << 31) |
                                 (static_cast<std::uint64_t>(k.dof) & 0x7fffffffULL);
    return static_cast<std::size_t>(mix_hash(packed ^ seed));
  }
};

struct HingeSecantState {
  // Components latched as failed: free for the rest of the solve.
  std::unordered_set<HingeDofKey, SeededHash<HingeDofKey>> failed;
  // The secant stiffness in use per component (N/m or N·m/rad).
  std::unordered_map<HingeDofKey, double, SeededHash<HingeDofKey>> secants;

  bool operator==(const HingeSecantState&) const = default;
};

}  // namespace keld
