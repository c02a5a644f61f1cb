#pragma once
// Hashing for the engine's hash containers and for content fingerprints.
//
// `SeededHash` mixes in a random key drawn once per process, so the
// iteration order of the containers using it varies between runs; no result
// may depend on it (users look keys up, or sort). A key type other than an
// integer takes part by giving a `hash_bits(key)` function, found by
// argument-dependent lookup, that packs it into 64 bits.
//
// `SipHasher13` is the opposite: unseeded and stable, for fingerprints that
// must be equal for equal content within and across runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace keld::base {

// The random hash key of this process, drawn on first use.
std::uint64_t process_hash_seed();

// A 64-bit finaliser (splitmix64) that spreads every input bit over the
// output, so that nearby keys land in unrelated buckets.
constexpr std::uint64_t mix_hash(std::uint64_t v) {
  v += 0x9e3779b97f4a7c15ULL;
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
  return v ^ (v >> 31);
}

// Hash seeded per process. Each instance keeps the seed it was built with,
// so a copied container hashes as the original.
template <class T>
struct SeededHash {
  std::uint64_t seed = process_hash_seed();

  std::size_t operator()(const T& v) const noexcept {
    if constexpr (std::is_integral_v<T>) {
      return static_cast<std::size_t>(mix_hash(static_cast<std::uint64_t>(v) ^ seed));
    } else {
      return static_cast<std::size_t>(mix_hash(hash_bits(v) ^ seed));
    }
  }
};

// The streaming SipHash-1-3 (c = 1 compression round, d = 3 finalisation
// rounds) with both 64-bit keys zero. Integers are fed little-endian; a
// float as the integer of its bit pattern.
class SipHasher13 {
 public:
  void write(std::span<const std::uint8_t> bytes);
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v);
  void write_f64(double v);
  [[nodiscard]] std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;        // bytes not yet compressed, little-endian
  std::size_t tail_length_ = 0;   // 0 to 7
  std::uint64_t length_ = 0;      // bytes written in all
};

}  // namespace keld::base
