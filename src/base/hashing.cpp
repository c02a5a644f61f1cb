/*
 * Hashes a byte stream with SipHash-1-3 and supplies a random seed per process. write gathers
 * bytes into 64-bit words and compress mixes in each full one; the typed writers reduce to write,
 * and finish folds in the rest.
 */
#include "base/hashing.h"

#include <array>
#include <bit>
#include <chrono>
#include <random>

namespace keld::base {

// Drawn once, on first use, and then constant, so hashes seeded with it agree within a process but
// not between runs.
std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    std::uint64_t s = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    // In case the device is deterministic on some platform.
    s ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return s;
  }();
  return seed;
}

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

void SipHasher13::compress(std::uint64_t m) {
  SipState s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  s.round();
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    // Bytes fill the word from the low end, and split writes give the same hash as one joined
    // write.
    tail_ |= static_cast<std::uint64_t>(b) << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
  length_ += bytes.size();
}

void SipHasher13::write_u32(std::uint32_t v) {
  const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  write(bytes);
}

void SipHasher13::write_u64(std::uint64_t v) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(bytes);
}

// Hashes the bit pattern, so 0.0 and -0.0 differ although they compare equal.
void SipHasher13::write_f64(double v) { write_u64(std::bit_cast<std::uint64_t>(v)); }

std::uint64_t SipHasher13::finish() const {
  SipState s{v0_, v1_, v2_, v3_};
  // The tail has at most 7 bytes, which leaves the top byte for the length modulo 256: bytes 01 02
  // 03 give 0x0300000000030201.
  const std::uint64_t last = ((length_ & 0xffULL) << 56) | tail_;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xffULL;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}


}  // namespace keld::base
