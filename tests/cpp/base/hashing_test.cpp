// The engine's hashes: the stable SipHash-1-3 fingerprint against reference
// values, and the per-process seeded hash of the runtime containers.
#include "base/hashing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "models/members/hinge_secant_state.h"

namespace keld::base {
namespace hashing_test {

TEST(SipHasher13, MatchesTheReferenceAlgorithm) {
  // Reference values of SipHash-1-3 with both keys zero over the bytes 0, 1,
  // ..., n-1 (and "a"): short tails, exactly one block, a block and a byte.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t expected;
  };
  auto ramp = [](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
  };
  const std::vector<Case> cases = {
      {{}, 15130871412783076140ULL},
      {{'a'}, 4644417185603328019ULL},
      {ramp(7), 3389392686435873370ULL},
      {ramp(8), 16921169381604339434ULL},
      {ramp(9), 8471974163824919394ULL},
      {ramp(63), 4061470857350050649ULL},
  };
  for (const Case& c : cases) {
    SipHasher13 whole;
    whole.write(c.bytes);
    EXPECT_EQ(whole.finish(), c.expected) << c.bytes.size() << " bytes";
    // Fed in pieces, the stream hashes the same.
    SipHasher13 pieces;
    for (std::uint8_t b : c.bytes) pieces.write(std::span<const std::uint8_t>(&b, 1));
    EXPECT_EQ(pieces.finish(), c.expected) << c.bytes.size() << " bytes, one at a time";
  }
}

// Keys that differ only in one field pack to different bits, so the hinge
// state's containers never merge two hinge components; a copy of a hash
// keeps its seed, so a copied container still finds its keys.
TEST(SeededHash, HingeKeysStayApartAndCopiesKeepTheirSeed) {
  const SeededHash<HingeDofKey> hash;
  const HingeDofKey key{7, false, 3};
  for (const HingeDofKey other : {HingeDofKey{8, false, 3}, HingeDofKey{7, true, 3}, HingeDofKey{7, false, 4}}) {
    EXPECT_NE(hash_bits(other), hash_bits(key));
    EXPECT_NE(hash(other), hash(key));
  }
  const SeededHash<HingeDofKey> copy = hash;
  EXPECT_EQ(copy(key), hash(key));

  HingeSecantState state;
  state.secants[key] = 2.5e6;
  state.failed.insert(HingeDofKey{7, true, 5});
  const HingeSecantState copied = state;
  EXPECT_EQ(copied.secants.at(key), 2.5e6);
  EXPECT_TRUE(copied.failed.contains(HingeDofKey{7, true, 5}));
}

}  // namespace hashing_test
}  // namespace keld::base
