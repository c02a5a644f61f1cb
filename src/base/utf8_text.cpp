#include "base/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace keld::base {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes of ASCII at `p`: the common case of engine output, which is
// numbers and keys, is taken a word at a time.
bool ascii_word(const unsigned char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0;
}

bool continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// The sequence starting at p[0] >= 0x80 with `left` bytes available: its
// length and code point, or 0 when it is malformed.
int decode_sequence(const unsigned char* p, std::size_t left, std::uint32_t& code_point) noexcept {
  const unsigned c = p[0];
  if (c < 0xC2) return 0;  // a stray continuation byte, or an overlong form
  if (c < 0xE0) {
    if (left < 2 || !continuation(p[1])) return 0;
    code_point = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c < 0xF0) {
    // After E0 the second byte starts at A0 (shorter forms), after ED it ends
    // at 9F (surrogates).
    const unsigned low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : 0xBF;
    if (left < 3 || p[1] < low || p[1] > high || !continuation(p[2])) return 0;
    code_point = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (c < 0xF5) {
    // After F0 the second byte starts at 90 (shorter forms), after F4 it ends
    // at 8F (beyond U+10FFFF).
    const unsigned low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xF4 ? 0x8F : 0xBF;
    if (left < 4 || p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3])) return 0;
    code_point = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

template <class Unit>
void decode_into(std::string_view text, Unit* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && ascii_word(p + i)) {
      out = std::copy(p + i, p + i + 8, out);
      i += 8;
    } else if (p[i] < 0x80) {
      *out++ = p[i++];
    } else {
      std::uint32_t code_point = 0;
      const int length = decode_sequence(p + i, n - i, code_point);
      if (length == 0) return;  // not well-formed: the precondition is broken
      *out++ = static_cast<Unit>(code_point);
      i += static_cast<std::size_t>(length);
    }
  }
}

}  // namespace

std::optional<Utf8Extent> utf8_extent(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  Utf8Extent extent;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && ascii_word(p + i)) {
      i += 8;
      extent.code_points += 8;
    } else if (p[i] < 0x80) {
      ++i;
      ++extent.code_points;
    } else {
      std::uint32_t code_point = 0;
      const int length = decode_sequence(p + i, n - i, code_point);
      if (length == 0) return std::nullopt;
      extent.max_code_point = std::max(extent.max_code_point, code_point);
      ++extent.code_points;
      i += static_cast<std::size_t>(length);
    }
  }
  return extent;
}

void decode_utf8(std::string_view text, std::uint8_t* out) noexcept { decode_into(text, out); }
void decode_utf8(std::string_view text, std::uint16_t* out) noexcept { decode_into(text, out); }
void decode_utf8(std::string_view text, std::uint32_t* out) noexcept { decode_into(text, out); }

}  // namespace keld::base
